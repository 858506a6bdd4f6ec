// The flow, stretch and zoom, and strange push effects in layer mode: a jump to any step
// draws the same layer image as running the steps one by one, and hiding ends with the
// layer image fully transparent.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "gfx/planes/planes.h"
#include "objects/layer/layer_records.h"

#include <gtest/gtest.h>

#include <string>

using namespace fxtest;

namespace
{

// A layer whose display content holds the working images an effect draws into.
struct WorkingLayer {
    vxLayer layer{};
    // Value-initialised, so the plane that the constructor does not make stays null. Image() tells
    // a masked layer from one with alpha by that null pointer.
    LayerContent content{};
    WorkingLayer(int width, int height, bool alpha)
    {
        // The layer points into this same object, so an effect that draws through request.layer
        // reaches the bitmaps owned here.
        layer.display = &content;
        content.width = width;
        content.height = height;
        content.drawnBitMap = NewBitMap(width, height, 0, nullptr);
        FillBitMapRect(content.drawnBitMap, 0, 0, width, height, 0);
        if (alpha)
            content.drawnAlpha = NewAlphaChannel(width, height, 1, nullptr, 0);
        else
            content.drawnMask = NewMask(content.drawnBitMap, width, height, 1, nullptr, 0);
    }
    ~WorkingLayer()
    {
        // One of the two plane pointers is null here, because the constructor makes either a mask
        // or an alpha channel.
        DisposeBitMap(content.drawnBitMap);
        DisposeMask(content.drawnMask);
        DisposeAlphaChannel(content.drawnAlpha);
    }
    // A copy would keep layer.display pointing at the first object's content, and both destructors
    // would dispose of the same bitmaps.
    WorkingLayer(const WorkingLayer &) = delete;
    WorkingLayer &operator=(const WorkingLayer &) = delete;

    // Coverage per pixel (mask bit or alpha), and the colour where something shows.
    std::vector<uint32_t> Image() const
    {
        const bool mask = content.drawnMask != nullptr;
        BitMap *plane = mask ? content.drawnMask : content.drawnAlpha;
        const auto *data = reinterpret_cast<const uint8_t *>(
            QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
        // Rows are stepped by the plane's own bytes per row, not by the width: a mask packs eight
        // pixels into a byte, so 101 columns need at least 13 bytes.
        const auto bpr =
            static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
        const std::vector<uint32_t> colours =
            Pixels(content.drawnBitMap, 0, 0, content.width, content.height);
        std::vector<uint32_t> out;
        for (int y = 0; y < content.height; y++)
            for (int x = 0; x < content.width; x++) {
                // Mask bits run from the highest bit of each byte down: x = 10 reads byte 1, bit
                // 5. Multiplying by 255 puts a mask on the same 0 to 255 scale as alpha.
                const uint32_t cover =
                    mask ? (data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1) * 255 : data[y * bpr + x];
                // A pixel without coverage counts as 0 whatever colour lies under it, so images
                // that differ just in hidden colours compare equal.
                out.push_back(cover ? (cover << 24 | colours[size_t(y) * size_t(content.width) + size_t(x)])
                                    : 0);
            }
        return out;
    }
    // The picture as a layer being hidden starts: whole and opaque where it is.
    void ShowWhole(EffectRequest *request)
    {
        BlitEffectPiece(request->newBitMap, 0, 0, content.drawnBitMap, content.drawnMask, content.drawnAlpha,
                        0, 0, content.width, content.height, content.width, content.height, content.width,
                        content.height, request->newMask, request->newAlpha, request, PIECE_NOSHOW);
    }
};

// Owns the test picture and at most one plane for it. Requests take raw pointers from here, so
// this must outlive them.
struct Planes {
    BitMapPtr picture, mask, alpha;
};

// A patterned picture with a mask (holes in a grid) or a ramp of alpha, or opaque.
Planes MakePlanes(int width, int height, bool alpha, bool opaque = false)
{
    Planes planes;
    planes.picture = MakePattern(width, height);
    if (opaque) return planes;
    if (alpha) {
        // The ramp fills just the top byte. At width 64, x = 63 and y = 10 give 251 + 10 = 261,
        // which wraps to 5, so nearly clear pixels lie beside nearly opaque ones.
        std::vector<uint32_t> argb;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                argb.push_back(uint32_t((x * 255 / width + y) % 256) << 24);
        planes.alpha.reset(NewAlphaChannelFromARGB(argb.data(), width, height, width));
    } else {
        planes.mask.reset(NewMask(planes.picture.get(), width, height, 1, nullptr, 0));
        FillMaskRect(planes.mask.get(), 0, 0, width, height, MASKVISIBLE);
        // The holes are two columns wide and start every five: 1-2, 6-7, 11-12. At width 53 the
        // last pair, 51-52, reaches the right edge.
        for (int x = 1; x < width; x += 5)
            FillMaskRect(planes.mask.get(), x, 0, 2, height, MASKINVISIBLE);
        FillMaskRect(planes.mask.get(), 0, height / 2, width, 1, MASKINVISIBLE);
    }
    return planes;
}

// The picture and the area both take the layer's size. The count is not set here; the renderer's
// set-up call fills it in.
EffectRequest LayerRequest(int effect, const Planes &planes, WorkingLayer *layer, int speed, bool hiding)
{
    EffectRequest request{};
    request.effect = effect;
    request.layer = &layer->layer;
    request.layerMode = 1;
    request.newBitMap = planes.picture.get();
    request.newMask = planes.mask.get();
    request.newAlpha = planes.alpha.get();
    request.width = layer->content.width;
    request.height = layer->content.height;
    request.areaWidth = request.width;
    request.areaHeight = request.height;
    request.speed = request.givenSpeed = speed;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    request.reverse = hiding;
    return request;
}

// Phase 0 is the set-up call, which gets no done flag. The phase is left at 1 afterwards, so each
// further renderer call makes one step.
int StartEffect(EffectRequest *request, EffectEntry *entry)
{
    EXPECT_TRUE(LookUpEffect(request->effect, entry));
    request->phase = 0;
    EXPECT_EQ(entry->renderer(request, nullptr), 0);
    request->phase = 1;
    return request->count;
}

void Dispose(EffectRequest *request, const EffectEntry &entry)
{
    // The cleanup gets the request while rendererState still exists, so it has to come before
    // MemFree.
    if (entry.cleanup && request->rendererState) entry.cleanup(request, 1);
    MemFree(request->rendererState);
    request->rendererState = nullptr;
}

std::vector<int> Ids()
{
    std::vector<int> ids;
    for (int id = 55; id <= 73; id++)
        ids.push_back(id);
    ids.push_back(99);
    ids.push_back(100);
    return ids;
}

struct Size {
    int width, height;
};

class PaintEffectJumps : public ::testing::TestWithParam<int>
{
};

TEST_P(PaintEffectJumps, AJumpToAnyStepDrawsWhatTheStepsDraw)
{
    const int id = GetParam();
    for (const Size size : {Size{64, 48}, Size{101, 67}})
        for (const bool hiding : {false, true}) {
            // Each id meets masks, alpha channels and opaque pictures over the sizes.
            const int kind = (id + size.width) % 3;
            // For id 55, (55 + 64) % 3 = 2 gives an opaque picture at 64x48, and (55 + 101) % 3 =
            // 0 a mask at 101x67. An opaque picture goes into a layer with a mask, since alpha is
            // false then.
            const bool alpha = kind == 1, opaque = kind == 2;
            const std::string name = std::to_string(id) + " " + std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + (hiding ? " hiding" : " showing") +
                                     (alpha    ? " alpha"
                                      : opaque ? " opaque"
                                               : " mask");
            SCOPED_TRACE(name);
            const Planes planes = MakePlanes(size.width, size.height, alpha, opaque);
            const int speed = EFFECT_NORMALSPEED - (id % 2);
            // The layer image after each step, one by one.
            std::vector<std::vector<uint32_t>> stepped;
            WorkingLayer steps(size.width, size.height, alpha);
            EffectRequest request = LayerRequest(id, planes, &steps, speed, hiding);
            // Hiding removes a picture that is already there, so it must be in the working images
            // before the set-up. Showing starts from the empty layer.
            if (hiding) steps.ShowWhole(&request);
            EffectEntry entry{};
            const int count = StartEffect(&request, &entry);
            ASSERT_GE(count, 1);
            // Entry 0 is the image after the set-up with no step made, so stepped[k] is the image
            // after k steps and the vector ends with count + 1 entries.
            stepped.push_back(steps.Image());
            int32_t done = 0;
            for (int k = 1; k <= count; k++) {
                entry.renderer(&request, &done);
                stepped.push_back(steps.Image());
                ASSERT_EQ(done != 0, k == count) << "step " << k;
            }
            Dispose(&request, entry);

            // Jumps, from the end backwards and then forwards from the middle, each followed
            // by the next step, on a layer whose image starts where the effect starts.
            WorkingLayer jumps(size.width, size.height, alpha);
            EffectRequest jumper = LayerRequest(id, planes, &jumps, speed, hiding);
            if (hiding) jumps.ShowWhole(&jumper);
            StartEffect(&jumper, &entry);
            std::vector<int> targets;
            // With a count of 4 the targets are 4, 3, 2, 1, 0, 2, 3, 4. Going backwards shows
            // whether something drawn by a later step stays behind in an earlier image.
            for (int k = count; k >= 0; k--)
                targets.push_back(k);
            for (int k = count / 2; k <= count; k++)
                targets.push_back(k);
            for (const int k : targets) {
                jumper.step = k;
                // Phase 2 draws the image of request.step at once. Back in phase 1, the next call
                // must continue from that step, which the check below the jump proves.
                jumper.phase = 2;
                done = 0;
                ASSERT_EQ(entry.renderer(&jumper, &done), 0);
                jumper.phase = 1;
                ASSERT_EQ(jumps.Image(), stepped[size_t(k)]) << "jump to " << k;
                if (k < count) {
                    ASSERT_EQ(entry.renderer(&jumper, &done), 0);
                    ASSERT_EQ(jumps.Image(), stepped[size_t(k) + 1]) << "step after a jump to " << k;
                }
            }
            Dispose(&jumper, entry);
        }
}

INSTANTIATE_TEST_SUITE_P(Ids, PaintEffectJumps, ::testing::ValuesIn(Ids()));

TEST(PaintEffectsInLayers, HidingLeavesTheLayerImageTransparent)
{
    const Size size{53, 31};
    for (const int id : Ids())
        for (const bool alpha : {false, true})
            for (const int speed : {int{EFFECT_FASTSPEED}, 3, INT32_MAX}) {
                SCOPED_TRACE(std::to_string(id) + (alpha ? " alpha" : " mask") + " speed " +
                             std::to_string(speed));
                const Planes planes = MakePlanes(size.width, size.height, alpha);
                WorkingLayer layer(size.width, size.height, alpha);
                EffectRequest request = LayerRequest(id, planes, &layer, speed, true);
                layer.ShowWhole(&request);
                // The count is compared with the steps really run, also at INT32_MAX, where adding
                // the speed to a position without a limit would overflow.
                EXPECT_EQ(RunToEnd(&request, 100000), request.count);
                // Image() gives 0 just for uncovered pixels, so all zeros means that each mask bit
                // or alpha value was cleared, even if colours remain in the bitmap.
                EXPECT_EQ(layer.Image(), std::vector<uint32_t>(size_t(size.width) * size.height, 0));
            }
}

} // namespace
