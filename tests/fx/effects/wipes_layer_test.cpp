// The slat and bar wipes drawing into a layer's working images: after every step the
// pixels and the coverage are the new picture over exactly the pieces reported so far
// (when showing), or the coverage is cleared over exactly them (when hiding), whether the
// pieces are shown one by one or with the step.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "objects/layer/layer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

// Checks slat and bar wipes in layer mode by keeping an independent record of the pixels they
// should have touched. Each combination of effect, direction, coverage kind and display mode
// starts with a fresh layer whose working images hold a known colour and uniform coverage. The
// renderer is called once in phase 0 to set up and then in phase 1 until it reports done. After
// each step the new pieces are added to the record, and each pixel and its coverage are compared
// with what the record predicts.
class WipeLayerTest : public layertest::LayerTest
{
};

// Brings both kinds of coverage to the same scale, 0 to 255. A mask holds one bit per pixel with
// the leftmost pixel in the highest bit: x = 10 is in byte 1, shifted right by 5. An alpha channel
// holds one byte per pixel.
int CoverageAt(BitMap *plane, bool mask, int x, int y)
{
    const auto *data = reinterpret_cast<const uint8_t *>(
        QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    // Rows are stepped by the bitmap's own bytes per row, since they may be longer than the pixels
    // need.
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    return mask ? (data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1) * 255 : data[y * bpr + x];
}

} // namespace

TEST_F(WipeLayerTest, EveryStepCoversExactlyThePiecesReported)
{
    enum : int { VBLINDS8 = 19, VBLINDS16 = 20, BARS = 28 };
    constexpr uint32_t kBefore = 0x123456;
    for (const int effect : {VBLINDS8, VBLINDS16, BARS})
        for (const bool hide : {false, true})
            for (const bool mask : {true, false})
                for (const bool withStep : {true, false}) {
                    const std::string name = std::to_string(effect) + (hide ? " hiding" : " showing") +
                                             (mask ? " a mask" : " an alpha channel") +
                                             (withStep ? ", shown with the step" : ", shown piece by piece");
                    // Clears the layer of the previous combination, so no working image or
                    // coverage carries over.
                    FreeAllLayers(state, bgpic, 1, 0);
                    vxLayer *layer = AddImage(10, 8, 41, 29, 7);
                    ASSERT_NE(layer, nullptr);
                    LayerContent *content = layer->display;
                    LayerPlanes planes{};
                    ASSERT_EQ(GetLayerBitMap(state, layer, content, 0, 0, -1, &planes), 0);
                    const int w = content->width, h = content->height;
                    content->drawnBitMap = NewBitMap(w, h, 0, nullptr);
                    FillBitMapRect(content->drawnBitMap, 0, 0, w, h, 0xFF000000u | kBefore);
                    BitMap *coverage = nullptr;
                    // Coverage starts as the opposite of the end state: all visible when hiding,
                    // all invisible when showing. Any pixel the wipe misses therefore stands out.
                    if (mask) {
                        coverage = content->drawnMask = NewMask(nullptr, w, h, 1, nullptr, 0);
                        FillMaskRect(coverage, 0, 0, w, h, hide ? MASKVISIBLE : MASKINVISIBLE);
                    } else {
                        coverage = content->drawnAlpha = NewAlphaChannel(w, h, 1, nullptr, 0);
                        FillAlphaRect(coverage, 0, 0, w, h, hide ? 255 : 0);
                    }

                    EffectRequest request =
                        fxtest::LayerModeRequest(state, layer, planes, bgpic->displayWidth,
                                                 bgpic->displayHeight, effect, hide, EFFECT_NORMALSPEED);
                    // Selects whether the pieces appear together with the step or one by one; the
                    // expected images are the same for both.
                    request.layerHasEffects = withStep;
                    EffectEntry entry{};
                    ASSERT_TRUE(LookUpEffect(effect, &entry)) << name;
                    request.phase = 0;
                    ASSERT_EQ(entry.renderer(&request, nullptr), 0) << name;
                    request.phase = 1;

                    // This record lives across the steps, while the PieceLog inside the loop is
                    // new each time and holds one step's pieces only.
                    std::vector<bool> covered(size_t(w) * h, false);
                    int32_t done = 0;
                    // Allows count + 1 calls, so a renderer that never reports done still leaves
                    // the loop and fails the check on done below.
                    for (int step = 0; !done && step <= request.count; step++) {
                        fxtest::PieceLog log;
                        ASSERT_EQ(entry.renderer(&request, &done), 0) << name;
                        for (const fxtest::Piece &p : log.pieces) {
                            // A piece that starts left of or above the area is skipped whole by
                            // the blits, so it must not count as covered. Pieces that run over the
                            // right or bottom edge are clipped instead.
                            if (p.x < 0 || p.y < 0) continue;
                            for (int y = p.y; y < std::min(h, p.y + p.height); y++)
                                for (int x = p.x; x < std::min(w, p.x + p.width); x++)
                                    covered[size_t(y) * w + x] = true;
                        }
                        int wrong = 0;
                        for (int y = 0; y < h; y++)
                            for (int x = 0; x < w; x++) {
                                const bool in = covered[size_t(y) * w + x];
                                // Hiding changes the coverage only, so the old colour is expected
                                // everywhere, even under the pieces.
                                const uint32_t want = in && !hide
                                                          ? ReadBitMapPixel(planes.bitmap, x, y, 0) & 0xFFFFFF
                                                          : kBefore;
                                // One comparison serves both directions: when showing, covered
                                // pixels become 255 and the rest stay 0; when hiding, covered
                                // pixels become 0 and the rest stay 255.
                                const int wantCoverage = in != hide ? 255 : 0;
                                const uint32_t got =
                                    ReadBitMapPixel(content->drawnBitMap, x, y, 0) & 0xFFFFFF;
                                const int gotCoverage = CoverageAt(coverage, mask, x, y);
                                // The counter only advances on a mismatch, and just the first
                                // three of a step are printed; the assertion after the loops then
                                // stops the test.
                                if ((got != want || gotCoverage != wantCoverage) && wrong++ < 3)
                                    ADD_FAILURE() << name << ", step " << step << " at " << x << "," << y
                                                  << ": " << std::hex << got << "/" << gotCoverage << " not "
                                                  << want << "/" << wantCoverage;
                            }
                        ASSERT_EQ(wrong, 0) << name;
                    }
                    EXPECT_TRUE(done) << name;
                    // Reporting done is not enough: the pieces together must have reached every
                    // pixel of the layer.
                    EXPECT_EQ(std::count(covered.begin(), covered.end(), true), w * h) << name;
                    MemFree(request.rendererState);
                    request.rendererState = nullptr;
                }
}
