// Layer mode: the working images a layer shows during an effect, the layer given back, the
// pictures behind an effect area and of an emulated picture.
#include "objects/layer/layer_fixture.h"

#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"

#include "common/memory.h"
#include "gfx/planes/planes.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_repaint.h"

#include <gtest/gtest.h>

namespace
{

using layertest::Pixels;

// One bit (0 or 1) per pixel of a mask.
std::vector<int> MaskBits(BitMap *mask, int width, int height)
{
    // The leftmost pixel of a byte sits in its top bit: x = 10 reads byte 1 and shifts it right by
    // 5. Rows start bpr bytes apart, so padding at the end of a row never reaches the result.
    std::vector<int> out;
    const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.push_back(data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1);
    return out;
}

// The tests share one request, filled through Start or by hand. Working images are attached to the
// layer, drawn into and shown with RefreshLayer, and RestoreEffectLayer then gives the layer back
// its own picture. TearDown releases what the request still holds, so a test that disposes a plane
// itself must also clear the pointer.
class LayerModeTest : public layertest::LayerTest
{
  protected:
    void TearDown() override
    {
        // The new picture can belong to the layer's brush, so it is disposed only when the request
        // owns it. The two copies have no such flag and are passed on unconditionally, so a
        // pointer left behind after a manual dispose would be freed twice.
        if (request.ownsNewBitMap) DisposeBitMap(request.newBitMap);
        if (request.ownsNewMask) DisposeMask(request.newMask);
        if (request.ownsNewAlpha) DisposeAlphaChannel(request.newAlpha);
        DisposeMask(request.maskCopy);
        DisposeAlphaChannel(request.alphaCopy);
        LayerTest::TearDown();
    }

    // A layer-mode request on the layer with its pictures taken.
    void Start(vxLayer *layer, int effect = 0, int reverse = 0, int async = 0)
    {
        // Wipes pointers and flags of an earlier Start without disposing anything, so a test that
        // starts again must first release what the old request owned.
        request = EffectRequest{};
        request.async = async;
        request.vm = state;
        request.layer = layer;
        request.kind = reverse ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER;
        request.effect = effect;
        request.reverse = reverse;
        request.layerMode = 1;
        request.x = layer->display->left;
        request.y = layer->display->top;
        // The picture, its size and the ownership flags must be in the request before
        // PrepareEffectLayer, which is given nothing else to work from. A failing ASSERT leaves
        // this helper but not the calling test.
        ASSERT_EQ(GetEffectLayerImage(&request, layer, &request.newBitMap, &request.newMask,
                                      &request.newAlpha, &request.width, &request.height,
                                      &request.ownsNewBitMap, &request.ownsNewMask, &request.ownsNewAlpha),
                  0);
        ASSERT_EQ(PrepareEffectLayer(&request), 0);
        // Records that the layer now carries working images; RestoreEffectLayer sets this back to
        // 0.
        request.layerSwapped = 1;
    }

    // Puts the whole scene on the display, as the layers added so far compose it.
    void ShowScene() { RedrawArea(state, 0, 0, kWidth, kHeight, 0); }

    // The scene as composed with the layer hidden.
    std::vector<uint32_t> WithoutLayer(vxLayer *layer)
    {
        // The old value is put back after the redraw, so a layer that was already hidden stays
        // hidden.
        const int hidden = layer->hidden;
        layer->hidden = 1;
        std::vector<uint32_t> out = FullRedraw();
        layer->hidden = hidden;
        return out;
    }

    // Draws the whole new picture into the working images, as the last step of a showing does.
    void DrawAll(vxLayer *layer)
    {
        LayerContent *c = layer->display;
        CopyBitMapRect(request.newBitMap, 0, 0, c->drawnBitMap, 0, 0, request.width, request.height);
        // The mask decides what is visible, so copying the pixels alone would leave the layer
        // invisible. An alpha plane is not touched, which makes this helper suitable for opaque
        // layers.
        if (c->drawnMask) FillMaskRect(c->drawnMask, 0, 0, request.width, request.height, MASKVISIBLE);
    }

    EffectRequest request{};
};

// The layer covers columns 20 to 52 and rows 12 to 32, the image below it columns 10 to 49 and
// rows 8 to 37. Three columns therefore lie over the bare background and the rest over another
// layer, and both backdrops have to reappear while the layer is invisible.
TEST_F(LayerModeTest, AShownLayerStartsInvisibleAndEndsAsItWas)
{
    vxLayer *below = AddImage(10, 8, 40, 30, 7);
    vxLayer *layer = AddImage(20, 12, 33, 21, 99);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(layer, nullptr);
    const std::vector<uint32_t> with = FullRedraw(), without = WithoutLayer(layer);
    // If the two scenes were equal, the comparisons below would hold even when a refresh changed
    // nothing.
    ASSERT_NE(with, without);
    ShowScene();

    Start(layer);
    EXPECT_EQ(request.ownsNewBitMap, 0); // a whole brush is shown as it is
    EXPECT_EQ(request.width, 33);
    EXPECT_EQ(request.height, 21);
    LayerContent *c = layer->display;
    ASSERT_NE(c->drawnBitMap, nullptr);
    ASSERT_NE(c->drawnMask, nullptr);
    EXPECT_EQ(c->drawnAlpha, nullptr);
    // The display still holds the scene with the layer, so this refresh with an empty mask must
    // really take the layer's pixels off.
    RefreshLayer(state, layer, 0);
    EXPECT_EQ(Shown(), without);

    DrawAll(layer);
    RefreshLayer(state, layer, 0);
    EXPECT_EQ(Shown(), with);

    RestoreEffectLayer(&request);
    EXPECT_EQ(request.layerSwapped, 0);
    EXPECT_EQ(c->drawnBitMap, nullptr);
    EXPECT_EQ(c->drawnMask, nullptr);
    // The working images are gone by now, so this redraw composes from the layer's own picture and
    // shows that it came through unchanged.
    EXPECT_EQ(FullRedraw(), with);
}

// An opaque picture works with a mask and an alpha picture with an alpha plane. Effect 115 gives
// even an opaque picture an alpha plane, and effect 78 gets neither. The alpha copy is expected
// where a working alpha plane and async come together.
TEST_F(LayerModeTest, WorkingPlanesFollowTheEffectAndThePicture)
{
    struct Case {
        const char *name;
        bool alpha;
        int effect, reverse, async;
        bool mask, workAlpha, alphaCopy;
    };
    const Case cases[] = {
        {"opaque, object effect", false, 0, 0, 0, true, false, false},
        {"opaque, object effect, async", false, 0, 0, 1, true, false, false},
        {"alpha picture", true, 0, 0, 0, false, true, false},
        {"alpha picture, async", true, 0, 0, 1, false, true, true},
        {"crossfade", false, 115, 0, 1, false, true, true},
        {"push (no object effect)", false, 78, 0, 0, false, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // At 17 pixels a mask row needs a third byte of which one bit is used, so the checks also
        // cover a partly filled byte.
        vxLayer *layer = AddImage(4, 4, 17, 9, 3, k.alpha);
        Start(layer, k.effect, k.reverse, k.async);
        LayerContent *c = layer->display;
        EXPECT_NE(c->drawnBitMap, nullptr);
        EXPECT_EQ(c->drawnMask != nullptr, k.mask);
        EXPECT_EQ(c->drawnAlpha != nullptr, k.workAlpha);
        EXPECT_EQ(request.alphaCopy != nullptr, k.alphaCopy);
        EXPECT_EQ(request.maskCopy, nullptr); // only for a masked picture
        if (c->drawnMask) {
            EXPECT_EQ(MaskBits(c->drawnMask, 17, 9), std::vector<int>(17 * 9, 0));
        }
        // Cleared, so that nothing stale can show through a later blend.
        EXPECT_EQ(Pixels(c->drawnBitMap, 17, 9), std::vector<uint32_t>(17 * 9, 0));
        // The copies survive RestoreEffectLayer and are disposed by hand, because the next Start
        // overwrites the request. Clearing the pointers keeps TearDown from disposing the last
        // pair again.
        RestoreEffectLayer(&request);
        DisposeMask(request.maskCopy);
        DisposeAlphaChannel(request.alphaCopy);
        request.maskCopy = request.alphaCopy = nullptr;
    }
}

TEST_F(LayerModeTest, APartIsCopiedAndItsOffsetComesBack)
{
    const int sw = 50, sh = 40, w = 20, h = 15, px = 11, py = 7;
    BitMap *bitmap = NewBitMap(sw, sh, 0, nullptr);
    dbtest::Pattern(bitmap, sw, sh, 17);
    // The expected pixels, columns 11 to 30 and rows 7 to 21, are read directly from the source,
    // independent of the code that cuts out the part.
    std::vector<uint32_t> part;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            part.push_back(dbtest::PixelOf(bitmap, px + x, py + y));
    ObjectId brush{901, nullptr};
    ASSERT_EQ(
        NewBrushRecord(&brush, 0, sw, sh, sw, 0, nullptr, bitmap, -1, nullptr, nullptr, nullptr, nullptr), 0);
    vxLayer *layer = nullptr;
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSHPART, &brush, px, py, 30, 20, w, h, nullptr, nullptr, nullptr,
                            nullptr, nullptr, -1, 0, &layer),
              0);
    const std::vector<uint32_t> with = FullRedraw();
    ShowScene();

    Start(layer);
    EXPECT_EQ(request.ownsNewBitMap, 1);
    EXPECT_EQ(request.width, w);
    EXPECT_EQ(request.height, h);
    EXPECT_EQ(Pixels(request.newBitMap, w, h), part);
    auto *image = reinterpret_cast<ImageLayerContent *>(layer->display);
    // The request's picture holds nothing but the part, so its first pixel is already the right
    // one. Applying the offset of 11, 7 as well would shift the image, hence zero until
    // RestoreEffectLayer brings the offset back.
    EXPECT_EQ(image->partX, 0);
    EXPECT_EQ(image->partY, 0);
    DrawAll(layer);
    RefreshLayer(state, layer, 0);
    EXPECT_EQ(Shown(), with);

    RestoreEffectLayer(&request);
    EXPECT_EQ(image->partX, px);
    EXPECT_EQ(image->partY, py);
    EXPECT_EQ(FullRedraw(), with);
    // The layer refers to the brush, so it has to go before the brush is freed.
    FreeAllLayers(state, bgpic, 1, 0);
    EXPECT_EQ(FreeBrushById(state, brush), 0);
}

TEST_F(LayerModeTest, RestoreRemovesOrRebuildsTheLayer)
{
    struct Case {
        int kind, remove, refresh, hiddenAfter, layersAfter;
    };
    const Case cases[] = {
        {EFFECT_KIND_LAYER, 0, 1, 1, 2},
        {EFFECT_KIND_HIDELAYER, 0, 1, 0, 2},
        {EFFECT_KIND_LAYER, 1, 0, 0, 1},
        {EFFECT_KIND_LAYER, 0, 0, 0, 2},
    };
    for (const Case &k : cases) {
        // Packs the row into one number: remove is the tens digit and refresh the units digit,
        // with the kind in front.
        SCOPED_TRACE(k.kind * 100 + k.remove * 10 + k.refresh);
        FreeAllLayers(state, bgpic, 1, 0);
        AddImage(0, 0, 30, 30, 1);
        vxLayer *layer = AddImage(5, 6, 12, 10, 2);
        ShowScene();
        Start(layer);
        // Set after Start, so that every row begins with the same prepared layer and differs only
        // in what RestoreEffectLayer is told to do.
        request.kind = k.kind;
        request.removeLayerAtEnd = k.remove;
        request.refreshLayerAtEnd = k.refresh;
        RestoreEffectLayer(&request);
        EXPECT_EQ(CountLayers(bgpic), k.layersAfter);
        if (k.remove) {
            // The layer no longer exists here, so the checks below, which read through the layer
            // pointer, must be skipped.
            EXPECT_EQ(request.layer, nullptr);
            continue;
        }
        EXPECT_EQ(layer->hidden, k.hiddenAfter);
        EXPECT_EQ(layer->display->drawnBitMap, nullptr);
        EXPECT_EQ(FirstDifference(), "");
    }
}

// The scene behind an area as the engine composes it for the old picture and flattening.
TEST_F(LayerModeTest, RenderBGPicAreaGivesTheSceneAndBlackOffThePicture)
{
    AddImage(10, 8, 40, 30, 7);
    AddImage(60, 30, 30, 30, 12, true);
    const std::vector<uint32_t> scene = FullRedraw();
    BitMap *composition = display->compositionBitMap;
    const std::vector<uint32_t> before = Pixels(composition, kWidth, kHeight);
    struct Case {
        int x, y, w, h;
    };
    // The areas lie inside the picture, across its edges, around it and beside it. For {-6, -4,
    // 20, 20} bitmap pixel (6, 4) is picture pixel (0, 0), and what lies left of or above it must
    // be black. {-3, 10, 3, 5} ends at column -1 and is black throughout.
    const Case cases[] = {
        {0, 0, 30, 20},       {5, 7, 60, 40},  {-6, -4, 20, 20}, {80, 50, 40, 30},
        {-10, -10, 200, 100}, {100, 70, 9, 9}, {95, 63, 1, 1},   {-3, 10, 3, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " " << k.w << "x" << k.h);
        BitMap *bitmap = NewBitMap(k.w, k.h, 0, nullptr);
        // Any pixel that is not written keeps 0xABCDEF and fails the comparison, including those
        // off the picture that have to be set to 0.
        FillBitMapRect(bitmap, 0, 0, k.w, k.h, 0xFFABCDEFu); // stale contents
        EXPECT_EQ(RenderBGPicArea(&request, bitmap, k.x, k.y, k.w, k.h), 0);
        const std::vector<uint32_t> got = Pixels(bitmap, k.w, k.h);
        int wrong = 0;
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++) {
                const int px = k.x + x, py = k.y + y;
                const bool on = px >= 0 && py >= 0 && px < kWidth && py < kHeight;
                const uint32_t want = on ? scene[size_t(py) * kWidth + px] : 0;
                // The counter advances on mismatches alone, so an area that is wrong everywhere
                // reports three pixels instead of thousands.
                if (got[size_t(y) * k.w + x] != want && wrong++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got[size_t(y) * k.w + x]
                                  << " not " << want;
            }
        DisposeBitMap(bitmap);
        // The display's own composition is left as it was.
        EXPECT_EQ(Pixels(composition, kWidth, kHeight), before);
    }
}

TEST_F(LayerModeTest, AnEmulatedPictureIsRedrawnOnlyWhenChangedAndNeverIntoItsSource)
{
    BGPicRecord *emulated = nullptr;
    BitMap *own = NewBitMap(40, 30, 0, nullptr);
    FillBitMapRect(own, 0, 0, 40, 30, 0xFF102030u);
    // The picture has no number and is identified by this variable's address, which the final free
    // uses again.
    static int handle;
    ASSERT_EQ(NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, 40, 30, 40, nullptr, own, nullptr, -1,
                             nullptr, nullptr, nullptr, &emulated),
              0);
    const std::vector<uint32_t> source = Pixels(own, 40, 30);
    // A layer of the emulated picture, drawn over its background.
    BitMap *patch = NewBitMap(10, 10, 0, nullptr);
    dbtest::Pattern(patch, 10, 10, 5);
    BGPicRecord *shown = display->bgpic;
    // AddImageLayer is given no picture and works on the display's current one, so the emulated
    // picture takes that place for the length of the call.
    display->bgpic = emulated;
    vxLayer *layer = nullptr;
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 5, 5, 10, 10, nullptr, nullptr, patch, nullptr,
                            nullptr, -1, 0, &layer),
              0);
    display->bgpic = shown;

    request = EffectRequest{};
    request.vm = state;
    request.bgpicEmu = 1;
    request.emuBGPic = emulated;
    request.newBitMap = own; // the picture's own, not the request's
    request.width = 40;
    request.height = 30;
    // Adding the layer may have set this flag, so it is cleared to test the unchanged case first.
    emulated->layersChanged = 0;
    EXPECT_EQ(RefreshEffectPictures(&request, 2), 0);
    EXPECT_EQ(request.newBitMap, own);

    emulated->layersChanged = 1;
    // The changed picture is rendered into a new bitmap that the request owns. Drawing the layer
    // into the source would leave it there for good, and later redraws would start from a spoiled
    // background.
    EXPECT_EQ(RefreshEffectPictures(&request, 2), 2);
    EXPECT_EQ(emulated->layersChanged, 0);
    EXPECT_EQ(Pixels(own, 40, 30), source);
    ASSERT_NE(request.newBitMap, own);
    EXPECT_EQ(request.ownsNewBitMap, 1);
    EXPECT_EQ(dbtest::PixelOf(request.newBitMap, 0, 0), 0x102030u);
    // The layer stands at (5, 5), so pixel (7, 9) of the picture is pixel (2, 4) of the patch,
    // while (0, 0) above is bare background.
    EXPECT_EQ(dbtest::PixelOf(request.newBitMap, 7, 9), dbtest::PixelOf(patch, 2, 4));
    FreeAllLayers(state, emulated, 1, 0);
    FreeBGPicIfUnused(state, ObjectId{0, &handle}, 0);
}

} // namespace

// A jump far into the longest wipe replays it on fresh working images: VLINES on 1920
// columns at step 1900 shows every even column and the odd ones down to column 43.
TEST_F(LayerModeTest, ReplayJumpsVLinesTo1900)
{
    constexpr int VLINES = 37, kColumns = 1920, kStep = 1900;
    vxLayer *layer = AddImage(0, 0, kColumns, 2, 5);
    ASSERT_NE(layer, nullptr);
    Start(layer, VLINES, 0, 1);
    EffectEntry entry{};
    ASSERT_TRUE(LookUpEffect(VLINES, &entry));
    // ReplayEffectSteps receives just the request, so the renderer has to be stored in it.
    request.renderer = entry.renderer;
    request.speed = request.givenSpeed = -1;
    // The call without a done pointer, made while phase is still 0, sets the renderer up and fills
    // in count; with phase 1 each call draws a step.
    ASSERT_EQ(request.renderer(&request, nullptr), 0);
    ASSERT_EQ(request.count, kColumns + 1);
    request.phase = 1;
    // Something stale in the working mask, which the replay must start without.
    FillMaskRect(layer->display->drawnMask, 0, 0, kColumns, 2, MASKVISIBLE);
    ASSERT_EQ(ReplayEffectSteps(&request, kStep, 0), 0);
    EXPECT_EQ(request.step, kStep);
    EXPECT_EQ(request.silent, 0);
    std::vector<int> expected;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < kColumns; x++)
            expected.push_back(x % 2 == 0 || x >= 43 ? 1 : 0);
    EXPECT_EQ(MaskBits(layer->display->drawnMask, kColumns, 2), expected);
    // It goes on from there to the whole layer.
    int32_t done = 0;
    int more = 0;
    while (!done && more < 100) {
        ASSERT_EQ(request.renderer(&request, &done), 0);
        more++;
    }
    // At step 1900 the odd columns 1 to 41 are still missing. These are 21 columns, matching the
    // 1921 - 1900 = 21 steps that remain.
    EXPECT_EQ(more, request.count - kStep);
    EXPECT_EQ(MaskBits(layer->display->drawnMask, kColumns, 2), std::vector<int>(2 * kColumns, 1));
    // Neither Start nor TearDown deals with the renderer's state, so the test that ran the
    // renderer frees it.
    MemFree(request.rendererState);
    request.rendererState = nullptr;
    RestoreEffectLayer(&request);
}
