// The shared piece routines in layer mode on a real display with layers: after every step of
// an effect the display shows exactly the composition of the layer's working images, whether
// pieces go straight to the display or through the layers, and the border fades with the
// steps.
#include "fx/engine/effect_pieces.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_fixture.h"

#include <gtest/gtest.h>

namespace
{

// Effect numbers as LookUpEffect takes them.
constexpr int HSTRIPES16 = 4, VSTRIPES8 = 10;

// Begin attaches working images to a layer and returns a matching request, and RunChecked or a
// test's own loop then plays the renderer on it. Borders and shadows must be set on the layer
// before Begin, which reads them. SceneWithout gives the picture to expect at the end.
class EffectLayerTest : public layertest::LayerTest
{
  protected:
    // Gives the layer the working images an effect draws into: cleared when showing, the
    // whole picture when hiding; and a request for them.
    EffectRequest Begin(vxLayer *layer, int effect, bool hiding)
    {
        LayerContent *content = layer->display;
        LayerPlanes planes{};
        // Fetches the layer's own image, the new picture of the request. EXPECT is used because
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(GetLayerBitMap(state, layer, content, 0, 0, -1, &planes), 0);
        const int w = content->width, h = content->height;
        content->drawnBitMap = NewBitMap(w, h, 0, nullptr);
        content->drawnMask = NewMask(nullptr, w, h, 1, nullptr, 0);
        if (hiding) {
            // Hiding starts from a fully visible layer and removes it piece by piece, so both the
            // pixels and the mask must be complete.
            CopyBitMapRect(planes.bitmap, 0, 0, content->drawnBitMap, 0, 0, w, h);
            FillMaskRect(content->drawnMask, 0, 0, w, h, MASKVISIBLE);
        }
        // The layer shows its working images from the start.
        FreeLayerShadowCache(layer);
        // Any cached shadow was made for the layer's former shape, so it is dropped before the
        // layer is drawn from its working images.
        RefreshLayer(state, layer, 0);
        EffectRequest request =
            fxtest::LayerModeRequest(state, layer, planes, bgpic->displayWidth, bgpic->displayHeight, effect,
                                     hiding, EFFECT_NORMALSPEED);
        // Taken once from the layer as it is now; a border, shadow or filter switched on later
        // would not be reflected in the request.
        request.layerHasEffects = layer->shadow.on || layer->border.on || AnyFilterOn(layer->filters);
        return request;
    }

    // Runs the effect, checking the display after every step; the steps run.
    int RunChecked(EffectRequest *request, const char *name)
    {
        EffectEntry entry{};
        EXPECT_TRUE(LookUpEffect(request->effect, &entry));
        // The setup call, with phase 0 and no done pointer, prepares the renderer's state and step
        // count. The calls in the loop run one step each.
        EXPECT_EQ(entry.renderer(request, nullptr), 0);
        request->phase = 1;
        int32_t done = 0;
        int steps = 0;
        // The limit ends the loop if a renderer never reports done.
        while (!done && steps < 1000) {
            EXPECT_EQ(entry.renderer(request, &done), 0);
            steps++;
            const std::string difference = FirstDifference();
            EXPECT_EQ(difference, "") << name << ", step " << steps;
            // Stops at the first bad step, since later ones would mostly repeat the same
            // difference. The caller's comparison of steps with count can then fail too.
            if (!difference.empty()) break;
        }
        MemFree(request->rendererState);
        request->rendererState = nullptr;
        return steps;
    }

    // The display as composed with the layer's own images, shown or hidden.
    std::vector<uint32_t> SceneWithout(vxLayer *layer, bool hidden)
    {
        LayerContent *content = layer->display;
        BitMap *bitmap = content->drawnBitMap, *mask = content->drawnMask;
        // Without working images the layer is composed from its own picture. The pointers are only
        // set aside, not disposed, and come back below.
        content->drawnBitMap = content->drawnMask = nullptr;
        const int wasHidden = layer->hidden;
        layer->hidden = hidden;
        FreeLayerShadowCache(layer);
        std::vector<uint32_t> scene = FullRedraw();
        layer->hidden = wasHidden;
        // The redraw may have cached a shadow for the layer's own picture, which would be wrong
        // once the working images are back.
        FreeLayerShadowCache(layer);
        content->drawnBitMap = bitmap;
        content->drawnMask = mask;
        return scene;
    }
};

} // namespace

// RunChecked compares the display after each step, and the end result is then compared with a
// scene composed without working images. The rows vary the conditions that affect how a step
// reaches the display: direction, a covering layer, border and shadow.
TEST_F(EffectLayerTest, DisplayFollowsTheWorkingImagesAtEveryStep)
{
    struct Case {
        const char *name;
        int effect;
        bool hiding, covered, border, shadow;
    };
    const Case cases[] = {
        {"a plain uncovered layer goes straight to the display", HSTRIPES16, false, false, false, false},
        {"a covered layer is composed through the layers", VSTRIPES8, false, true, false, false},
        {"hiding clears the layer in the same pattern", HSTRIPES16, true, false, false, false},
        {"a bordered layer is shown whole every step", VSTRIPES8, false, false, true, false},
        {"a layer with a shadow", HSTRIPES16, false, false, false, true},
        {"hiding a bordered, covered layer", VSTRIPES8, true, true, true, false},
        // One of each wipe family on a bordered layer.
        {"VBLINDS16 on a bordered layer", 20, false, false, true, false},
        {"HOPENCURTAIN on a bordered layer", 26, false, false, true, false},
        {"hiding VCLOSECURTAIN from a bordered, covered layer", 25, true, true, true, false},
        {"BARS on a bordered layer", 28, false, false, true, false},
        {"QUARTERS on a covered layer", 29, false, true, false, false},
        {"VLINES2 on a bordered layer", 34, false, false, true, false},
        {"hiding REVEALRIGHT from a bordered layer", 31, true, false, true, false},
        {"RECTCENTER on a bordered, covered layer", 38, false, true, true, false},
        {"hiding RECTBACKNORTH from a bordered layer", 89, true, false, true, false},
    };
    for (const Case &c : cases) {
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        vxLayer *layer = AddImage(10, 8, 40, 30, 7);
        ASSERT_NE(layer, nullptr);
        // The cover spans columns 30 to 49 and rows 20 to 39, so it hides the lower right part of
        // the layer, which reaches to column 49 and row 37. Pieces drawn there must stay beneath
        // it.
        if (c.covered) AddImage(30, 20, 20, 20, 9);
        if (c.border) {
            layer->border.on = 1;
            layer->border.size = 2;
        }
        if (c.shadow) {
            layer->shadow.on = 1;
            layer->shadow.size = 3;
            layer->shadow.direction = 3;
        }
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        // Taken before Begin attaches the working images. A showing must end with the layer
        // visible and a hiding with it gone, so c.hiding serves as the hidden flag.
        const std::vector<uint32_t> final = SceneWithout(layer, c.hiding);
        EffectRequest request = Begin(layer, c.effect, c.hiding);
        const int steps = RunChecked(&request, c.name);
        EXPECT_EQ(steps, request.count) << c.name;
        // The working images are still attached, so equality means they ended as the whole
        // picture, or as nothing when hiding.
        EXPECT_EQ(FullRedraw(), final) << c.name;
    }
}

// The steps are run here rather than through RunChecked because the fade level has to be read
// after each of them.
TEST_F(EffectLayerTest, BorderFadeFollowsTheSteps)
{
    struct Case {
        const char *name;
        bool hiding, noFade;
    };
    const Case cases[] = {{"showing", false, false}, {"hiding", true, false}, {"noborderfade", false, true}};
    for (const Case &c : cases) {
        FreeAllLayers(state, bgpic, 1, 0);
        vxLayer *layer = AddImage(4, 4, 30, 20, 3);
        layer->border.on = 1;
        layer->border.size = 1;
        EffectRequest request = Begin(layer, HSTRIPES16, c.hiding);
        // Begin returns a fresh request, so the switch is set afterwards, but before the renderer
        // is set up.
        request.noBorderFade = c.noFade;
        EffectEntry entry{};
        ASSERT_TRUE(LookUpEffect(request.effect, &entry));
        ASSERT_EQ(entry.renderer(&request, nullptr), 0);
        request.phase = 1;
        for (int32_t done = 0; !done;) {
            ASSERT_EQ(entry.renderer(&request, &done), 0);
            // The share of steps done, scaled to 0 to 255 and cut to a whole number: halfway gives
            // 127.
            const int level = static_cast<int>(static_cast<double>(request.step) / request.count * 255.0);
            // Fade values are stored one higher, which leaves 0 to mean no fade. Halfway, 127
            // becomes 128 when showing and 255 - 127 + 1 = 129 when hiding; the last step gives
            // 256 and 1.
            const int expected = c.noFade ? 0 : (c.hiding ? 255 - level : level) + 1;
            ASSERT_EQ(layer->borderFade, expected) << c.name << ", step " << request.step;
        }
        MemFree(request.rendererState);
    }
}

TEST_F(EffectLayerTest, FillInLayerModeIsShownUnlessDeferred)
{
    vxLayer *layer = AddImage(6, 5, 20, 10, 11);
    EffectRequest request = Begin(layer, HSTRIPES16, false);
    // Only the top half of the layer image is visible.
    FillMaskRect(layer->display->drawnMask, 0, 0, 20, 5, MASKVISIBLE);
    // Brings the display in line with the half-visible layer, so that a later difference can come
    // only from the fill.
    PresentEffectStep(&request, EffectPresent::AlwaysLayer);
    ASSERT_EQ(FirstDifference(), "");
    // The fill reaches past the 20-pixel-wide image and is cut at its right edge. It covers
    // columns 2 to 19 and rows 3 to 6, so (19, 6) is its last pixel.
    FillEffectRect(&request, 2, 3, 50, 4, 0xFF0000FF, PIECE_NOSHOW);
    EXPECT_EQ(fxtest::Pixel(layer->display->drawnBitMap, 19, 6), 0x0000FFu);
    EXPECT_NE(FirstDifference(), "");
    // Shown, the fill appears only where the layer image is visible.
    FillEffectRect(&request, 2, 3, 50, 4, 0xFF0000FF, 0);
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(EffectLayerTest, ComposedPiecesInLayerModeWaitWhileSilentOrBuffered)
{
    struct Case {
        const char *name;
        int silent, bufferedSteps;
        bool shownAtOnce;
    };
    const Case cases[] = {{"shown at once", 0, 0, true}, {"silent", 1, 0, false}, {"buffered", 0, 1, false}};
    for (const Case &c : cases) {
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        vxLayer *layer = AddImage(12, 9, 24, 16, 5);
        EffectRequest request = Begin(layer, HSTRIPES16, false);
        request.silent = c.silent;
        request.bufferedSteps = c.bufferedSteps;
        fxtest::PieceLog log;
        // Display coordinates: the piece lands at (3, 2) of the layer image.
        ComposeEffectPiece(request.newBitMap, 3, 2, nullptr, request.x + 3, request.y + 2, 6, 5, 24, 16, 0, 0,
                           0, 0, nullptr, nullptr, nullptr, nullptr, &request);
        ASSERT_EQ(log.pieces.size(), 1u) << c.name;
        // A silent or buffered request adds PIECE_NOSHOW to the logged piece; position and size
        // stay the same.
        EXPECT_EQ(log.pieces[0], (fxtest::Piece{0, 3, 2, 6, 5, c.shownAtOnce ? 0 : PIECE_NOSHOW})) << c.name;
        // Pixel (4, 3) lies inside the piece, and it must be in the working bitmap even when
        // nothing is shown yet.
        EXPECT_EQ(fxtest::Pixel(layer->display->drawnBitMap, 4, 3), fxtest::Pixel(request.newBitMap, 4, 3))
            << c.name;
        // Checked both ways: a piece shown at once leaves no difference, and a deferred one must
        // leave one, or it was shown too early.
        EXPECT_EQ(FirstDifference() == "", c.shownAtOnce) << c.name;
    }
}

// Outside layer mode a buffered step is drawn into a bitmap of the display first and shown
// from there at the step's end: the area from the background bitmap, or the whole
// composition bitmap of an auto-scaled display.
TEST_F(EffectLayerTest, BufferedStepsAreShownAtTheEnd)
{
    struct Case {
        const char *name;
        bool toBackBuffer;
    };
    const Case cases[] = {{"background bitmap", false}, {"composition bitmap", true}};
    for (const Case &c : cases) {
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        // The two rows use different patterns, so pixels left over from the first cannot satisfy
        // the second.
        BitMapPtr picture = fxtest::MakePattern(30, 20, c.toBackBuffer ? 77 : 78);
        BitMap *buffer = c.toBackBuffer ? display->compositionBitMap : display->backgroundBitMap;
        ASSERT_NE(buffer, nullptr);
        EffectRequest request = fxtest::DirectRequest(HSTRIPES16, picture.get(), buffer, 40, 30);
        request.vm = state;
        // Exactly one of the two ways of deferring is on in each row, together with the buffer
        // that belongs to it.
        request.bufferedSteps = !c.toBackBuffer;
        request.toBackBuffer = c.toBackBuffer;
        DrawEffectPiece(&request, 0, 0, 30, 20);
        // The picture is placed at (40, 30), so its pixel (5, 5) belongs at (45, 35) on the
        // display, and it must not be there yet.
        EXPECT_NE(StorePixel(display, 45, 35), fxtest::Pixel(picture.get(), 5, 5)) << c.name;
        // Presenting a silent step must leave the display alone; the same step is then shown once
        // silent is cleared.
        request.silent = 1;
        PresentEffectStep(&request);
        EXPECT_NE(StorePixel(display, 45, 35), fxtest::Pixel(picture.get(), 5, 5)) << c.name;
        request.silent = 0;
        PresentEffectStep(&request);
        // Every third pixel in both directions is enough to catch a missing or shifted area.
        for (int y = 0; y < 20; y += 3)
            for (int x = 0; x < 30; x += 3)
                ASSERT_EQ(StorePixel(display, 40 + x, 30 + y), fxtest::Pixel(picture.get(), x, y)) << c.name;
    }
}
