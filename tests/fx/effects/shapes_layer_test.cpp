// The clock wipe, sun and star on a layer through the engine: a jump of the draw object to
// step k shows the layer image and the display that k single steps show, also where the
// growing shapes' rounded outlines do not nest.
#include "fx/engine/layer_scene_fixture.h"

#include "gfx/graphics/graphics_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace fxtest
{
namespace
{

using libtest::Arg;

// The layer's working images: the colour where a pixel shows, and its coverage.
std::vector<uint64_t> WorkingOf(vxLayer *layer)
{
    LayerContent *c = layer->display;
    const std::vector<uint32_t> colours = layertest::Pixels(c->drawnBitMap, c->width, c->height);
    std::vector<int> coverage;
    if (c->drawnAlpha)
        coverage = PlaneValues(c->drawnAlpha, false, c->width, c->height);
    else if (c->drawnMask)
        coverage = PlaneValues(c->drawnMask, true, c->width, c->height);
    std::vector<uint64_t> out;
    for (size_t i = 0; i < colours.size(); i++) {
        const int cover = coverage.empty() ? 1 : coverage[i];
        out.push_back(uint64_t(cover) << 32 | (cover ? colours[i] : 0));
    }
    return out;
}

class ShapeLayerTest : public LayerSceneTest
{
  protected:
    void SetUp() override
    {
        LayerSceneTest::SetUp();
        lua_pushstring(state, "asyncdrawframe");
        VmPushCClosure(state, AsyncDrawFrameCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    // AsyncDrawFrame(handle) for the next frame, or AsyncDrawFrame(handle, frame).
    void Frame(AsyncDraw *record, int frame = 0)
    {
        if (frame)
            ASSERT_EQ(Call("AsyncDrawFrame", {Arg::LightArg(record), frame}), 0) << "frame " << frame;
        else
            ASSERT_EQ(Call("AsyncDrawFrame", {Arg::LightArg(record)}), 0);
    }
};

} // namespace

TEST_F(ShapeLayerTest, AJumpShowsWhatTheStepsToItShow)
{
    enum : int { CLOCKWIPE = 97, STAR = 98, SUN = 114 };
    struct Case {
        int effect, width, height, speed;
        OutputTest::Planes planes;
        bool hiding;
    };
    // Areas wide and tall, small and large steps, pictures with and without planes.
    const Case cases[] = {
        {STAR, 60, 30, EFFECT_SLOWSPEED, OutputTest::OPAQUE, false},
        {STAR, 30, 60, EFFECT_SLOWSPEED, OutputTest::ALPHA, true},
        {STAR, 33, 17, EFFECT_NORMALSPEED, OutputTest::MASK, false},
        {STAR, 40, 90, 3, OutputTest::OPAQUE, true},
        {SUN, 64, 48, EFFECT_SLOWSPEED, OutputTest::MASK, false},
        {SUN, 48, 64, EFFECT_SLOWSPEED, OutputTest::ALPHA, true},
        {SUN, 120, 30, 3, OutputTest::OPAQUE, false},
        {CLOCKWIPE, 64, 48, EFFECT_FASTSPEED, OutputTest::MASK, false},
        {CLOCKWIPE, 33, 17, 3, OutputTest::ALPHA, true},
    };
    for (const Case &c : cases) {
        static const char *const kPlanes[] = {"opaque", "alpha", "mask"};
        SCOPED_TRACE("id " + std::to_string(c.effect) + ", " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ", speed " + std::to_string(c.speed) + ", " +
                     kPlanes[c.planes] + (c.hiding ? ", hiding" : ", showing"));
        vxLayer *layer = Scene(c.planes, false, false, !c.hiding, c.width, c.height);
        ASSERT_NE(layer, nullptr);
        AsyncDraw *record = StartAsync(c.hiding ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER, c.effect,
                                       c.speed, c.hiding ? 1 : 0);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(Of(record)->layerMode, 1);
        const int count = Of(record)->count;
        ASSERT_GT(count, 2);
        std::vector<std::vector<uint64_t>> working{WorkingOf(layer)};
        std::vector<std::vector<uint32_t>> shown{Shown()};
        for (int k = 1; k <= count; k++) {
            Frame(record);
            working.push_back(WorkingOf(layer));
            shown.push_back(Shown());
        }
        ASSERT_TRUE(record->done);
        // Back from the end, each jump from the step after it.
        for (int k = count - 1; k >= 1; k--) {
            Frame(record, k);
            const bool sameImage = WorkingOf(layer) == working[size_t(k)],
                       sameShown = Shown() == shown[size_t(k)];
            EXPECT_TRUE(sameImage) << "layer image after a jump to " << k;
            EXPECT_TRUE(sameShown) << "display after a jump to " << k;
            if (!sameImage || !sameShown) break;
        }
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    }
}

} // namespace fxtest
