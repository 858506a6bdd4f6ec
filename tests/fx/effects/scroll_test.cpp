// The scroll effects through the engine: where each id starts and ends, the pixels per step
// of the speeds, the move curve of the parameter, no step count, and a hidden layer kept
// hidden at its own place.
#include "fx/engine/layer_scene_fixture.h"

#include "objects/move/move_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace fxtest
{
namespace
{

class ScrollTest : public LayerSceneTest
{
  protected:
    static std::pair<int, int> At(vxLayer *layer) { return {layer->base->x, layer->base->y}; }

    // The layer's place after each frame until the effect is done.
    std::vector<std::pair<int, int>> Path(AsyncDraw *record, vxLayer *layer)
    {
        std::vector<std::pair<int, int>> path;
        for (int guard = 0; !record->done && guard < 1000; guard++) {
            EXPECT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
            path.push_back(At(layer));
        }
        return path;
    }
};

} // namespace

// Showing starts outside the display on the id's side and ends at the layer's place; hiding
// runs the same way back and ends out there. The async draw object counts no steps.
TEST_F(ScrollTest, EachIdComesInFromItsSideAndHidingGoesBackOut)
{
    const int width = 20, height = 12, x = 30, y = 20;
    struct Case {
        int effect;
        std::pair<int, int> outside;
    };
    // LEFTOUT and TOPOUT put the layer just before the picture, RIGHTOUT and BOTTOMOUT
    // just after it (96 x 64).
    const Case cases[] = {
        {47, {-width, y}},   {48, {96, y}},  {49, {x, -height}}, {50, {x, 64}},
        {51, {96, -height}}, {52, {96, 64}}, {53, {-width, 64}}, {54, {-width, -height}},
    };
    for (const Case &c : cases)
        for (const int reverse : {0, 1}) {
            SCOPED_TRACE("id " + std::to_string(c.effect) + (reverse ? " hiding" : " showing"));
            vxLayer *layer = Scene(OutputTest::MASK, false, false, !reverse, width, height);
            ASSERT_NE(layer, nullptr);
            const std::vector<uint32_t> with = Composed(layer, 0), without = Composed(layer, 1);
            AsyncDraw *record = StartAsync(reverse ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER, c.effect,
                                           EFFECT_NORMALSPEED, reverse);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->query(ADQ_FRAMECOUNT, nullptr, record->userData), 0);
            EXPECT_EQ(Of(record)->count, 0);
            const std::pair<int, int> home{x, y};
            EXPECT_EQ(At(layer), reverse ? home : c.outside);
            const std::vector<std::pair<int, int>> path = Path(record, layer);
            ASSERT_TRUE(record->done);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.back(), reverse ? c.outside : home);
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
            // A hidden layer is back at its place, hidden.
            EXPECT_EQ(At(layer), home);
            EXPECT_EQ(layer->hidden, reverse);
            EXPECT_EQ(Shown(), reverse ? without : with);
        }
}

// NORMALSPEED moves 10 pixels a step, FASTSPEED 15 and SLOWSPEED 5; a random parameter is the
// linear move, and a parameter naming a curve is the move's own curve.
TEST_F(ScrollTest, SpeedsAndTheParameterGoToTheMove)
{
    struct Case {
        const char *name;
        int speed, parameter, stride;
    };
    const Case cases[] = {
        {"normal, random parameter", EFFECT_NORMALSPEED, EFFECT_RANDOM_PARAMETER, 10},
        {"fast, linear", EFFECT_FASTSPEED, MOVEFX_LINEAR, 15},
        {"slow", EFFECT_SLOWSPEED, EFFECT_RANDOM_PARAMETER, 5},
        {"7 pixels", 7, EFFECT_RANDOM_PARAMETER, 7},
        {"smooth out", EFFECT_NORMALSPEED, MOVEFX_SMOOTHOUT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vxLayer *layer = Scene(OutputTest::ALPHA, false, false, true, 30, 12);
        ASSERT_NE(layer, nullptr);
        AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 47, c.speed, 0, 0, c.parameter);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Of(record)->parameter,
                  c.parameter == EFFECT_RANDOM_PARAMETER ? MOVEFX_LINEAR : c.parameter);
        std::vector<std::pair<int, int>> path{At(layer)};
        for (const auto &place : Path(record, layer))
            path.push_back(place);
        ASSERT_EQ(path.back(), std::make_pair(30, 20));
        std::vector<int> strides;
        for (size_t i = 1; i < path.size(); i++) {
            EXPECT_EQ(path[i].second, 20);
            strides.push_back(path[i].first - path[i - 1].first);
        }
        // Every step but the last (cut at the place) is the stride.
        if (c.stride) {
            for (size_t i = 0; i + 1 < strides.size(); i++)
                EXPECT_EQ(strides[i], c.stride) << i;
            EXPECT_LE(strides.back(), c.stride);
        } else {
            // The curve brakes: its steps are not all the linear move's.
            EXPECT_LT(*std::min_element(strides.begin(), strides.end() - 1), 10);
        }
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    }
}

// A speed below 1 that names no speed is refused, and nothing is left running.
TEST_F(ScrollTest, AnUnnamedSpeedBelowOneIsRefused)
{
    vxLayer *layer = Scene(OutputTest::OPAQUE, false, false, false, 20, 12);
    ASSERT_NE(layer, nullptr);
    const std::vector<uint32_t> before = Shown();
    EffectRequest request = Request(EFFECT_KIND_HIDELAYER, CountLayers(bgpic), 47, 0);
    request.reverse = 1;
    EXPECT_EQ(Run(request), ERR_WRONGUSAGE);
    EXPECT_EQ(At(layer), std::make_pair(30, 20));
    EXPECT_EQ(layer->hidden, 0);
    EXPECT_FALSE(IsLayerAsyncDrawn(layer));
    EXPECT_EQ(Shown(), before);
}

// A picture change scrolls the new picture in over the old one step by step, on a display
// with layers or without, and ends with the new picture everywhere.
TEST_F(ScrollTest, APictureChangeScrollsTheNewPictureIn)
{
    for (const int layers : {1, 0}) {
        SCOPED_TRACE(layers ? "with layers" : "without layers");
        FreeAllLayers(state, bgpic, 1, 0);
        display->layersOn = layers;
        const int number = 20 + layers;
        MakePicture(number, 0);
        ClockReadings = 0;
        ASSERT_EQ(Run(Request(EFFECT_KIND_BGPIC, number, 49, 16)), 0);
        // From 64 rows above the display to its top at 16 rows a step: one wait per step.
        EXPECT_EQ(ClockReadings, 4);
        ASSERT_EQ(display->bgpic->header.id, number);
        const std::vector<uint32_t> want = layertest::Pixels(display->bgpic->displayBitMap, kWidth, kHeight);
        EXPECT_EQ(Shown(), want);
        EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight), want);
        // The pictures moved are the effect's own: no layer is made for them.
        EXPECT_EQ(CountLayers(display->bgpic), 0);
        EXPECT_EQ(CountLayers(bgpic), 0);
        ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr);
    }
}

} // namespace fxtest
