// The dissolve, pixel zoom, clock wipe, sun and star in layer mode: a jump to any step draws
// the layer image that running that many steps draws, and hiding ends with the layer image
// fully transparent.
#include "objects/layer/layer_fixture.h"

#include "common/memory.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"
#include "gfx/planes/planes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The layer image as the layer engine sees it: coverage per pixel (mask bit as 255, or
// alpha) and the colour where something covers.
struct LayerImage {
    // One entry per pixel, row by row, so pixel x,y sits at index y * width + x in both vectors.
    std::vector<int> coverage;
    // Kept at 0 where coverage is 0, so colours left under transparent pixels do not make two
    // images unequal.
    std::vector<uint32_t> colour;
    bool operator==(const LayerImage &) const = default;
};

// Alpha wins over a mask when the layer content has both. The width and height must be those of
// the drawn image, as they drive the indexing into its pixels and plane.
LayerImage Snapshot(const LayerContent *content, int width, int height)
{
    LayerImage image;
    const std::vector<uint32_t> pixels = layertest::Pixels(content->drawnBitMap, width, height);
    BitMap *plane = content->drawnAlpha ? content->drawnAlpha : content->drawnMask;
    const bool alpha = content->drawnAlpha != nullptr;
    // A layer image with neither plane is opaque.
    if (!plane) {
        image.coverage.assign(pixels.size(), 255);
        image.colour = pixels;
        return image;
    }
    const auto *data = reinterpret_cast<const uint8_t *>(
        QueryBitMapAttr(plane, alpha ? BMATTR_ALPHA_DATA : BMATTR_MASK_DATA));
    // Rows are stepped by the plane's own bytes per row, since a row may take more bytes than its
    // pixels need.
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(plane, alpha ? BMATTR_ALPHA_BPR : BMATTR_MASK_BPR));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Mask pixels are packed eight to a byte, leftmost in the highest bit: x = 10 is in
            // byte 1, shifted down by 5. Times 255 puts a set bit on the same scale as full alpha.
            const int c = alpha ? data[y * bpr + x] : (data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1) * 255;
            image.coverage.push_back(c);
            image.colour.push_back(c ? pixels[size_t(y) * size_t(width) + size_t(x)] : 0);
        }
    return image;
}

// Gives the differing pixels as "x,y": index 50 at width 41 is "9,1". The loop ends with the
// shorter image, so both must be taken at the same size.
std::vector<std::string> Differences(const LayerImage &got, const LayerImage &want, int width)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < got.coverage.size() && i < want.coverage.size(); i++)
        if (got.coverage[i] != want.coverage[i] || got.colour[i] != want.colour[i])
            out.push_back(std::to_string(i % size_t(width)) + "," + std::to_string(i / size_t(width)));
    return out;
}

class PixelEffectsLayerTest : public layertest::LayerTest
{
  protected:
    void TearDown() override
    {
        // The request still points at the fixture's state and layer, so it is released before the
        // base class takes those down.
        Dispose();
        LayerTest::TearDown();
    }

    void Dispose()
    {
        // The cleanup is handed the request with its renderer state in place, so it has to run
        // before MemFree. Before the first Start the zeroed entry has no cleanup and this is
        // skipped.
        if (entry.cleanup && request.rendererState) entry.cleanup(&request, 1);
        MemFree(request.rendererState);
        request.rendererState = nullptr;
        // Pieces not flagged as owned belong to someone else and are left alone.
        if (request.ownsNewBitMap) DisposeBitMap(request.newBitMap);
        if (request.ownsNewMask) DisposeMask(request.newMask);
        if (request.ownsNewAlpha) DisposeAlphaChannel(request.newAlpha);
        DisposeMask(request.maskCopy);
        DisposeAlphaChannel(request.alphaCopy);
        // Drops the freed pointers, since Dispose runs again at the next Start or in TearDown.
        request = EffectRequest{};
    }

    // A layer-mode request on the layer, set up by the effect's renderer.
    void Start(vxLayer *layer, int effect, int reverse, int speed)
    {
        Dispose();
        request.vm = state;
        request.layer = layer;
        request.kind = reverse ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER;
        request.effect = effect;
        request.reverse = reverse;
        request.layerMode = 1;
        request.async = 1;
        request.x = layer->display->left;
        request.y = layer->display->top;
        request.areaWidth = bgpic->displayWidth;
        request.areaHeight = bgpic->displayHeight;
        request.speed = request.givenSpeed = speed;
        request.parameter = EFFECT_RANDOM_PARAMETER;
        ASSERT_EQ(GetEffectLayerImage(&request, layer, &request.newBitMap, &request.newMask,
                                      &request.newAlpha, &request.width, &request.height,
                                      &request.ownsNewBitMap, &request.ownsNewMask, &request.ownsNewAlpha),
                  0);
        ASSERT_EQ(PrepareEffectLayer(&request), 0);
        request.layerSwapped = 1;
        ASSERT_TRUE(LookUpEffect(effect, &entry));
        // Phase 0 sets the renderer up and draws no step, hence no done flag. Phase 1 then draws
        // one step per call, and phase 2 jumps to request.step.
        request.phase = 0;
        ASSERT_EQ(entry.renderer(&request, nullptr), 0);
        request.phase = 1;
    }

    // An image layer whose mask hides a checker of 3 x 3 squares.
    vxLayer *AddMasked(int x, int y, int width, int height)
    {
        BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
        BitMap *mask = NewMask(bitmap, width, height, 1, nullptr, 0);
        if (!bitmap || !mask) return nullptr;
        dbtest::Pattern(bitmap, width, height, 11);
        // Every second band starts 3 pixels in, and squares are cut at the edges: at 41 x 29 the
        // one at 39,27 is 2 x 2.
        for (int py = 0; py < height; py += 3)
            for (int px = (py / 3 % 2) * 3; px < width; px += 6)
                FillMaskRect(mask, px, py, std::min(3, width - px), std::min(3, height - py), MASKVISIBLE);
        vxLayer *layer = nullptr;
        // ASSERT_EQ cannot be used in a function that returns a value; the caller's check for a
        // null layer stops the test instead.
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, x, y, width, height, nullptr, nullptr,
                                bitmap, mask, nullptr, -1, 0, &layer),
                  0);
        return layer;
    }

    EffectRequest request{};
    // Filled by Start and kept, because the test steps through its renderer and Dispose needs its
    // cleanup.
    EffectEntry entry{};
};

// The ids are those named in pixel_effects_test.cpp: 97 clock wipe, 98 star, 114 sun, 132 first
// pixel zoom, 139 dissolve.
struct Case {
    int effect, speed;
};
// PIXELZOOM2 reaches layer mode only with an emulated picture; without one it runs as
// PIXELZOOM1.
constexpr Case kCases[] = {{97, 5}, {98, 7}, {114, 3}, {132, EFFECT_NORMALSPEED}, {139, EFFECT_FASTSPEED}};

// The order matters: the test uses the value as an index into its kinds array.
enum class Planes { Opaque, Masked, Alpha };

TEST_F(PixelEffectsLayerTest, AJumpDrawsWhatTheStepsDrawAndHidingEndsTransparent)
{
    for (const Case c : kCases)
        for (const Planes planes : {Planes::Opaque, Planes::Masked, Planes::Alpha})
            for (const int reverse : {0, 1}) {
                const char *kinds[] = {" opaque", " masked", " alpha"};
                const std::string name = "effect " + std::to_string(c.effect) + kinds[int(planes)] +
                                         (reverse ? " hiding" : " showing");
                SCOPED_TRACE(name);
                // Must come before FreeAllLayers, as the old request still refers to the layer
                // about to be freed.
                Dispose();
                FreeAllLayers(state, bgpic, 1, 0);
                vxLayer *layer = planes == Planes::Masked
                                     ? AddMasked(9, 6, 41, 29)
                                     : AddImage(9, 6, 41, 29, 5, planes == Planes::Alpha);
                ASSERT_NE(layer, nullptr);
                Start(layer, c.effect, reverse, c.speed);
                const int w = request.width, h = request.height;
                LayerContent *content = layer->display;
                // Entry 0 is the image after set-up, so after[k] is the image after k steps.
                std::vector<LayerImage> after{Snapshot(content, w, h)};
                int32_t done = 0;
                // The limit ends the loop if a renderer never reports that it is done.
                while (!done && request.step < 10000) {
                    ASSERT_EQ(entry.renderer(&request, &done), 0);
                    after.push_back(Snapshot(content, w, h));
                }
                // Also ensures that after holds count + 1 images, so that each jump target below
                // is a valid index.
                ASSERT_EQ(request.step, request.count);
                const LayerImage &last = after.back();
                if (reverse)
                    EXPECT_EQ(last.coverage, std::vector<int>(size_t(w) * size_t(h), 0));
                else
                    EXPECT_NE(last.coverage, std::vector<int>(size_t(w) * size_t(h), 0));

                // Jumps back and forth, from wherever the previous one left the image.
                for (int k = request.count; k >= 0; k -= 3)
                    for (const int target : {k, request.count - k}) {
                        // With a count of 10 the targets are 10, 0, 7, 3, 4, 6, 1, 9, which mixes
                        // long and short jumps in both directions.
                        request.step = target;
                        request.phase = 2;
                        ASSERT_EQ(entry.renderer(&request, &done), 0);
                        request.phase = 1;
                        const std::vector<std::string> wrong =
                            Differences(Snapshot(content, w, h), after[size_t(target)], w);
                        // The message is built only on failure, so front() is not called on an
                        // empty list.
                        EXPECT_TRUE(wrong.empty()) << "step " << target << ": " << wrong.size()
                                                   << " pixels differ, first " << wrong.front();
                    }
            }
}

} // namespace
