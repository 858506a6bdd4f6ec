// ModifyLayerFrames from script calls: frames inserted into and removed from the anim behind
// an anim layer change that layer's own copy only, the layer keeps the frame it shows or
// shows frame 1 and repaints, refusals copy nothing, and the script's anim can be freed
// afterwards.
#include "display/adapter/installed_adapter.h"
#include "media/anim/anim_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/registry/object_types.h"
#include "objects/image_objects.h"
#include "objects/layer/layers_library.h"
#include "plugins/display_adapter.h"

#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;
using outputtest::Image;
using outputtest::PatternImage;

// The window blits of a display adapter that only counts them.
struct BlitLog {
    static inline std::vector<vxAdapterBlitRecord> blits;
    static int Blit(void *, void *, vxAdapterBlitRecord *record, uint32_t, int)
    {
        blits.push_back(*record);
        return 0;
    }
};

// An async draw that says it draws the layer in userData.
intptr_t DrawsLayer(int message, void *data, void *user)
{
    if (message == ADQ_LAYER) *static_cast<void **>(data) = user;
    return 0;
}
ErrorCode NoFrame(void *, int32_t *done)
{
    *done = 1;
    return 0;
}

class LayerFramesTest : public animtest::AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        MakeBrush(1, strip_, OPAQUE);
        MakeBrush(2, PatternImage(6, 6, 5), OPAQUE);
    }
    void TearDown() override
    {
        SetInstalledDisplayAdapter(nullptr);
        FreeClipPointerAsyncObjects(state);
        FreeAllLayers(state, bgpic, 1, 0);
        FreeLayersLibrary(state);
        AnimTest::TearDown();
    }

    // Anim 1 of four 8 x 8 frames cut from the strip, frame 3 shown by layer 1 at 10, 10 and
    // by layer 2 at 40, 20, and brush 2 as layer 3.
    void ShowAnim()
    {
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 4, 4}), 0);
        ASSERT_EQ(Call("DisplayAnimFrame", {1, 10, 10, 3}), 0);
        ASSERT_EQ(Call("DisplayAnimFrame", {1, 40, 20, 3}), 0);
        ASSERT_EQ(Call("DisplayBrush", {2, 70, 40}), 0);
    }

    // Frame n (1-based) of the strip; 0 the black of an inserted frame.
    Image Original(int n) const
    {
        if (n == 0) return Image{8, 8, std::vector<uint32_t>(64, 0xFF000000u)};
        return Crop(strip_, (n - 1) * 8, 0, 8, 8);
    }
    Image ShownAt(int x0, int y0, int size = 8)
    {
        Image out{size, size, std::vector<uint32_t>(size_t(size) * size)};
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                out.argb[size_t(y) * size + x] = 0xFF000000u | StorePixel(display, x0 + x, y0 + y);
        return out;
    }
    vxLayer *Layer(int n) { return GetLayerByIndex(bgpic, n); }
    // The anim record that a layer shows.
    static AnimRecord *Shown(const vxLayer *layer)
    {
        for (AnimRecord *a = FirstAnim(); a; a = NextAnim(a))
            if (a->header.id == layer->source.id && a->header.handle == layer->source.handle) return a;
        return nullptr;
    }
    // Which frames of the strip the anim holds, in order (0 for a black one, -1 for others).
    std::vector<int> FramesOf(AnimRecord *anim)
    {
        std::vector<int> out;
        for (int i = 0; anim && i < anim->frameCount; i++) {
            const Image frame = Frame(anim, i);
            int which = -1;
            for (int n = 0; n <= 4 && which < 0; n++)
                if (Same(frame, Original(n))) which = n;
            out.push_back(which);
        }
        return out;
    }
    double LayerAttribute(int layer, int attribute)
    {
        EXPECT_EQ(Call("GetAttribute", {ATTRKIND_LAYER, layer, attribute}), 0);
        return Number(1);
    }
    // The number of window blits while f runs; they are made again into the window after.
    template <class F> size_t Blits(F f)
    {
        PluginInfo adapter{};
        adapter.displayFlags = DISPADAPTER_DRAWHIDDEN;
        adapter.display.BltBitMap = reinterpret_cast<vxFunction>(BlitLog::Blit);
        BlitLog::blits.clear();
        SetInstalledDisplayAdapter(&adapter);
        f();
        SetInstalledDisplayAdapter(nullptr);
        for (const vxAdapterBlitRecord &r : BlitLog::blits)
            ShowDrawnRect(display->compositionBitMap, r.sourceX, r.sourceY, display, r.destX, r.destY,
                          r.width, r.height, 0);
        return BlitLog::blits.size();
    }

    const Image strip_ = PatternImage(32, 8, 11);
};

TEST_F(LayerFramesTest, FramesChangeOnlyInTheLayersOwnCopy)
{
    const struct {
        int count, position;
        std::vector<int> frames; // of the strip, 0 inserted (black)
        int shown;               // 1-based frame the layer shows afterwards
        bool repaint;            // the frame shown went, so frame 1 is shown
    } cases[] = {
        {2, 0, {1, 2, 3, 4, 0, 0}, 3, false},
        {1, 1, {0, 1, 2, 3, 4}, 4, false},
        {2, 3, {1, 2, 0, 0, 3, 4}, 5, false},
        {1, 5, {1, 2, 3, 4, 0}, 3, false},
        {-1, 0, {1, 2, 3}, 3, false},
        {-1, 1, {2, 3, 4}, 2, false},
        {-2, 1, {3, 4}, 1, false},
        {-1, 3, {1, 2, 4}, 1, true},
        {-2, 0, {1, 2}, 1, true},
        {-3, 2, {1}, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " position " + std::to_string(c.position));
        ShowAnim();
        const size_t blits = Blits([&] {
            ASSERT_EQ(Call("ModifyLayerFrames", {1, c.count, c.position}), 0);
        });
        EXPECT_EQ(blits > 0, c.repaint);
        const int count = int(c.frames.size());
        EXPECT_EQ(LayerAttribute(1, ATTRNUMFRAMES), count);
        EXPECT_EQ(LayerAttribute(1, ATTRCURFRAME), c.shown);
        AnimRecord *copy = Shown(Layer(1));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, Anim(1));
        EXPECT_EQ(copy->detached, 1);
        EXPECT_EQ(FramesOf(copy), c.frames);
        EXPECT_TRUE(Same(ShownAt(10, 10), Original(c.frames[size_t(c.shown - 1)])));

        // The script's anim and the other layer that shows it keep their four frames.
        EXPECT_EQ(FramesOf(Anim(1)), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(Shown(Layer(2)), Anim(1));
        EXPECT_EQ(LayerAttribute(2, ATTRNUMFRAMES), 4);
        EXPECT_EQ(LayerAttribute(2, ATTRCURFRAME), 3);
        EXPECT_TRUE(Same(ShownAt(40, 20), Original(3)));
        EXPECT_EQ(FirstDifference(), "");

        // Stepping walks the new frame list, and the script's anim goes once nothing shows it.
        ASSERT_EQ(Call("NextFrame", {1}), 0);
        const int next = c.shown % count + 1;
        EXPECT_EQ(LayerAttribute(1, ATTRCURFRAME), next);
        EXPECT_TRUE(Same(ShownAt(10, 10), Original(c.frames[size_t(next - 1)])));
        ASSERT_EQ(Call("FreeAnim", {1}), 0);
        ASSERT_EQ(Call("RemoveLayer", {2}), 0);
        EXPECT_EQ(CountAnims(), 1);
        EXPECT_EQ(FirstAnim(), copy);
        ASSERT_EQ(Call("NextFrame", {1, 12, 12}), 0);
        EXPECT_EQ(FirstDifference(), "");
    }
}

TEST_F(LayerFramesTest, ACopyIsMadeOnlyWhileAnotherLayerOrTheScriptHoldsTheAnim)
{
    ShowAnim();
    ASSERT_EQ(Call("ModifyLayerFrames", {1, 1}), 0);
    AnimRecord *copy = Shown(Layer(1));
    EXPECT_EQ(CountAnims(), 2);
    // The layer's copy is its own: changed again in place.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, -2, 1}), 0);
    EXPECT_EQ(Shown(Layer(1)), copy);
    EXPECT_EQ(CountAnims(), 2);
    EXPECT_EQ(FramesOf(copy), (std::vector<int>{3, 4, 0}));
    EXPECT_EQ(LayerAttribute(1, ATTRCURFRAME), 1);

    // Freed by the script while layer 2 shows it, the anim lives on detached for that layer;
    // a third layer showing the same detached anim gets its own copy before the change.
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 60, 5, 2}), 0);
    ASSERT_EQ(Call("FreeAnim", {1}), 0);
    AnimRecord *detached = Shown(Layer(2));
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->detached, 1);
    EXPECT_EQ(Shown(Layer(4)), detached);
    ASSERT_EQ(Call("ModifyLayerFrames", {2, -1, 1}), 0);
    EXPECT_NE(Shown(Layer(2)), detached);
    EXPECT_EQ(Shown(Layer(4)), detached);
    EXPECT_EQ(FramesOf(Shown(Layer(2))), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(FramesOf(detached), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(CountAnims(), 3);
    // Alone with it now, layer 4 changes the detached anim itself.
    ASSERT_EQ(Call("ModifyLayerFrames", {4, -1, 4}), 0);
    EXPECT_EQ(Shown(Layer(4)), detached);
    EXPECT_EQ(FramesOf(detached), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Same(ShownAt(60, 5), Original(2)));
    EXPECT_EQ(FirstDifference(), "");
    ASSERT_EQ(Call("RemoveLayer", {4}), 0);
    EXPECT_EQ(CountAnims(), 2);
}

TEST_F(LayerFramesTest, AScaledLayerWhoseFrameGoesShowsTheNewFirstFrameScaled)
{
    ShowAnim();
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 20, 30, 1, Fields({{"scalex", 2}, {"scaley", 2}})}), 0);
    ASSERT_EQ(Call("ModifyLayerFrames", {4, -1, 1}), 0);
    EXPECT_EQ(LayerAttribute(4, ATTRCURFRAME), 1);
    EXPECT_EQ(LayerAttribute(4, ATTRNUMFRAMES), 3);
    // The layer's scaled picture is made again from what is frame 1 now.
    Image doubled{16, 16, std::vector<uint32_t>(256)};
    const Image first = Original(2);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            doubled.argb[size_t(y) * 16 + x] = first.At(x / 2, y / 2);
    EXPECT_TRUE(Same(ShownAt(20, 30, 16), doubled));
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(LayerFramesTest, RefusalsChangeAndCopyNothing)
{
    const std::string gif = Path("a.gif");
    auto made =
        playertest::RunProgram({"/bin/sh", "-c", "convert -size 8x8 xc:red xc:blue -loop 0 '" + gif + "'"});
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(Call("LoadAnim", {2, gif, Fields({{"fromdisk", 1}})}), 0);
    ShowAnim();
    ASSERT_EQ(Call("DisplayAnimFrame", {2, 60, 5, 1}), 0);
    const struct {
        std::vector<Arg> args;
        ErrorCode code;
    } cases[] = {
        {{3, 1}, ERR_NOANMLAYER},     {{9, 1}, ERR_LAYERRANGE},     {{"none", 1}, ERR_FINDLAYER},
        {{4, 1}, ERR_ANIMDISK},       {{4, -1, 1}, ERR_ANIMDISK},   {{1, 0}, ERR_WRONGUSAGE},
        {{1, -4}, ERR_WRONGUSAGE},    {{1, -5, 1}, ERR_WRONGUSAGE}, {{1, -1, -1}, ERR_WRONGUSAGE},
        {{1, 1, -1}, ERR_WRONGUSAGE}, {{1, -2, 4}, ERR_WRONGUSAGE}, {{1, 1, 6}, ERR_WRONGUSAGE},
        {{1}, ERR_MISSINGPARAMTR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Call("ModifyLayerFrames", c.args), c.code);
        EXPECT_EQ(Shown(Layer(1)), Anim(1));
        EXPECT_EQ(CountAnims(), 2);
        EXPECT_EQ(LayerAttribute(1, ATTRNUMFRAMES), 4);
    }

    // While a brush is the output the guard refuses first.
    ASSERT_EQ(Call("SelectBrush", {2}), 0);
    EXPECT_EQ(Call("ModifyLayerFrames", {1, 1}), ERR_SELECTBRUSH);
    ASSERT_EQ(Call("EndSelect"), 0);

    // An async draw holds the frames of the layer it draws.
    AsyncDraw *draw = nullptr;
    ASSERT_EQ(NewAsyncDraw(ADF_FX, NoFrame, 0, nullptr, nullptr, DrawsLayer, Layer(1), &draw), 0);
    EXPECT_EQ(Call("ModifyLayerFrames", {1, -1, 3}), ERR_RENDERADLAYER);
    EXPECT_EQ(Shown(Layer(1)), Anim(1));
    EXPECT_EQ(CountAnims(), 2);
    EXPECT_EQ(Call("ModifyLayerFrames", {2, -1, 3}), 0);
    EXPECT_EQ(LayerAttribute(2, ATTRNUMFRAMES), 3);
}

} // namespace
