// The roll and wallpaper effects on a layer through the engine: a jump to any step draws
// what running to it draws, showing ends on the layer, and hiding (with the scroll ids too)
// on the scene without it.
#include "fx/engine/layer_scene_fixture.h"

#include "gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace fxtest
{
namespace
{

std::vector<int> PlaneValues(BitMap *plane, bool mask, int width, int height)
{
    std::vector<int> out;
    if (!plane) return out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.push_back(mask ? Bit(plane, x, y) : AlphaAt(plane, x, y));
    return out;
}

// The layer's working images: colours where they show, and the coverage.
struct Working {
    std::vector<uint32_t> colours;
    std::vector<int> coverage; // mask bits or alpha values
    int width = 0;

    // Colour (0 where nothing shows) and coverage of every pixel off the skipped line.
    std::vector<uint64_t> Values(bool columns, int skipped) const
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < colours.size(); i++) {
            const int line = columns ? int(i % size_t(width)) : int(i / size_t(width));
            if (line == skipped) continue;
            const int cover = coverage.empty() ? 1 : coverage[i];
            out.push_back(uint64_t(cover) << 32 | (cover ? colours[i] : 0));
        }
        return out;
    }
};

Working WorkingOf(vxLayer *layer)
{
    LayerContent *c = layer->display;
    Working w{layertest::Pixels(c->drawnBitMap, c->width, c->height), {}, c->width};
    if (c->drawnAlpha)
        w.coverage = PlaneValues(c->drawnAlpha, false, c->width, c->height);
    else if (c->drawnMask)
        w.coverage = PlaneValues(c->drawnMask, true, c->width, c->height);
    return w;
}

// Whether the curl at a position copies nothing: its last line reaches past the area.
bool CurlEmpty(int length, int curve, int position)
{
    double x = 1.0;
    for (int i = 0; i < curve - 1; i++)
        x -= 2.0 / curve;
    const double angle = std::asin(x) + 1.5707963267948966;
    return position + int(std::trunc(angle / (6.283185307179586 / curve))) >= length;
}

class RollLayerTest : public LayerSceneTest
{
};

} // namespace

// For every roll id and both sizes, showing and hiding: the layer image after a jump to step
// k equals the one after k steps. The one exception is the renderer's rule: a showing step
// whose curl copies nothing lays the new picture flat up to and including line pos, where a
// jump lays it up to line pos - 1; that line is left out of the comparison.
TEST_F(RollLayerTest, AJumpToAStepDrawsWhatTheStepsDraw)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{64, 48}, {101, 67}};
    const OutputTest::Planes planes[] = {OutputTest::MASK, OutputTest::ALPHA, OutputTest::OPAQUE};
    const int speeds[] = {EFFECT_FASTSPEED, EFFECT_NORMALSPEED, 40};
    int run = 0;
    for (int effect = 84; effect <= 87; effect++)
        for (const Size size : sizes)
            for (const int reverse : {0, 1}) {
                const OutputTest::Planes plane = planes[run % 3];
                const int speed = speeds[(run / 3 + run) % 3];
                run++;
                SCOPED_TRACE("id " + std::to_string(effect) + ", " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + (reverse ? ", hiding" : ", showing") +
                             ", planes " + std::to_string(plane) + ", speed " + std::to_string(speed));
                vxLayer *layer = Scene(plane, false, false, !reverse, size.width, size.height);
                ASSERT_NE(layer, nullptr);
                const std::vector<uint32_t> with = Composed(layer, 0), without = Composed(layer, 1);
                AsyncDraw *record =
                    StartAsync(reverse ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER, effect, speed, reverse);
                ASSERT_NE(record, nullptr);
                EffectRequest *r = Of(record);
                ASSERT_EQ(r->layerMode, 1);
                const bool columns = effect == 85 || effect == 87;
                const int length = columns ? size.width : size.height;
                const int curve = std::max(length / (effect >= 86 ? 2 : 12), 20);
                const int step = r->speed, count = r->count;
                ASSERT_EQ(count, (length + step - 1) / step);
                std::vector<Working> states{WorkingOf(layer)};
                for (int k = 1; k <= count; k++) {
                    ASSERT_FALSE(record->done) << k;
                    ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
                    states.push_back(WorkingOf(layer));
                }
                EXPECT_TRUE(record->done);
                // Hiding leaves the layer image fully transparent.
                if (reverse) {
                    for (const int cover : states.back().coverage)
                        ASSERT_EQ(cover, 0);
                }
                for (int k = count; k >= 0; k--) {
                    SCOPED_TRACE("step " + std::to_string(k));
                    ASSERT_EQ(record->query(ADQ_JUMP, reinterpret_cast<void *>(intptr_t{k}), r), 0);
                    const int position = k * step;
                    const int skipped =
                        !reverse && position < length && CurlEmpty(length, curve, position) ? position : -1;
                    ASSERT_EQ(WorkingOf(layer).Values(columns, skipped),
                              states[size_t(k)].Values(columns, skipped));
                }
                ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
                EXPECT_EQ(Shown(), reverse ? without : with);
            }
}

// Hiding and removing a layer with the roll and the scroll ids end on the scene without it;
// a hidden layer stays at its own place.
TEST_F(RollLayerTest, HidingAndRemovingEndOnTheSceneWithoutTheLayer)
{
    const int ids[] = {47, 48, 49, 50, 51, 52, 53, 54, 84, 85, 86, 87};
    for (const int effect : ids)
        for (const int kind : {EFFECT_KIND_HIDELAYER, EFFECT_KIND_REMOVELAYER}) {
            SCOPED_TRACE("id " + std::to_string(effect) +
                         (kind == EFFECT_KIND_HIDELAYER ? " hidden" : " removed"));
            vxLayer *layer =
                Scene(effect % 2 ? OutputTest::ALPHA : OutputTest::MASK, false, false, false, 40, 30);
            ASSERT_NE(layer, nullptr);
            const std::vector<uint32_t> without = Composed(layer, 1);
            const int layers = CountLayers(bgpic);
            EffectRequest request = Request(kind, layers, effect, EFFECT_FASTSPEED);
            request.reverse = 1;
            ClockReadings = 0;
            ASSERT_EQ(Run(request), 0);
            EXPECT_GT(ClockReadings, 1) << "one wait per step";
            EXPECT_EQ(Shown(), without);
            if (kind == EFFECT_KIND_REMOVELAYER) {
                EXPECT_EQ(CountLayers(bgpic), layers - 1);
                continue;
            }
            EXPECT_EQ(layer->hidden, 1);
            EXPECT_EQ(layer->base->x, 30);
            EXPECT_EQ(layer->base->y, 20);
        }
}

// Outside layer mode nothing can be drawn again from the start: a jump of an asynchronous roll
// leaves the display as it is, and the roll goes on from there to its end.
TEST_F(RollLayerTest, AJumpOutsideLayerModeDrawsNothingAndTheRollGoesOn)
{
    display->layersOn = 0;
    MakeBrush(1, PatternImage(40, 30, 1), OutputTest::OPAQUE);
    EffectRequest request = Request(EFFECT_KIND_BRUSH, 1, 84, EFFECT_FASTSPEED);
    request.async = 1;
    lua_settop(state, 0);
    ASSERT_EQ(RunTransitionEffect(&request), 1);
    auto *record = static_cast<AsyncDraw *>(VmToUserdata(state, 1));
    ASSERT_NE(record, nullptr);
    EffectRequest *r = Of(record);
    EXPECT_EQ(r->layerMode, 0);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
    const std::vector<uint32_t> before = Shown();
    ASSERT_EQ(record->query(ADQ_JUMP, reinterpret_cast<void *>(intptr_t{1}), r), 0);
    EXPECT_EQ(Shown(), before);
    int frames = 0;
    while (!record->done && frames++ < r->count)
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
    EXPECT_TRUE(record->done);
    ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    EXPECT_NE(Shown(), before);
}

} // namespace fxtest
