// The dissolve effect: every pixel gets a fixed random noise byte when the effect starts and
// shows once a threshold that rises each step has passed it. Outside layer mode the noise
// test goes into a work mask through which the new picture is composed over the old one;
// in layer mode it goes straight into the layer image's mask or alpha channel.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/random.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/kernels/geometric_kernels.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cstdint>

namespace
{

// One past the largest byte value, so the last step can be told from a partial one: below 256
// DissolvePixels tests the noise, at 256 ApplyThreshold skips that test and finishes the picture.
constexpr int kFullThreshold = 256;

// Lives in request->rendererState from SetUp until cleanup. It owns work, workMask and noise; the
// pointers inside job are only borrowed from these or from the request's planes.
struct DissolveState {
    BitMap *work;     // outside layer mode
    BitMap *workMask; // outside layer mode: the noise test
    // Worked out afresh from request->step before each use, so no step relies on the value the
    // previous one left.
    int32_t threshold;
    uint8_t *noise; // one byte per pixel, row by row
    // Noise, size and invert are fixed by SetUp; in layer mode ApplyThreshold looks up the plane
    // pointers again on each call.
    DissolveJob job;
};

// Returns the plane's data pointer and stores its row stride in *bytesPerRow. The alpha flag must
// match the kind of plane, as masks and alpha channels are queried through different attributes.
uint8_t *PlaneData(BitMap *plane, bool alpha, int32_t *bytesPerRow)
{
    *bytesPerRow = static_cast<int32_t>(QueryBitMapAttr(plane, alpha ? BMATTR_ALPHA_BPR : BMATTR_MASK_BPR));
    return reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, alpha ? BMATTR_ALPHA_DATA : BMATTR_MASK_DATA));
}

ErrorCode SetUp(EffectRequest *request)
{
    if (ErrorCode code = AllocEffectState(request, sizeof(DissolveState))) return code;
    auto *state = static_cast<DissolveState *>(request->rendererState);
    const int d = EffectStepFromTable(request->speed, 4, 8, 2, 8);
    // From here on speed holds the threshold step d, which the later phases read back in place of
    // the caller's speed setting.
    request->speed = d;
    const int width = std::max(request->width, 0), height = std::max(request->height, 0);
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        CopyBitMapRectClipped(request->newBitMap, 0, 0, image.bitmap, 0, 0, width, height, width, height,
                              width, height);
    } else {
        // An empty area still gets 1 x 1 bitmaps, while job.width and job.height below keep the
        // true zero.
        state->work = TakeEffectBitMap(std::max(width, 1), std::max(height, 1));
        if (!state->work) return ERR_BITMAP;
        state->workMask = NewMask(request->newBitMap, std::max(width, 1), std::max(height, 1), 1, nullptr, 0);
        if (!state->workMask) return ERR_ALLOCMASK;
        // The work mask stays the same for the whole run, so its address is looked up once and
        // must not outlive the mask.
        state->job.destination = PlaneData(state->workMask, false, &state->job.destinationBytesPerRow);
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // At least one byte is asked for, because a null noise pointer means failure here and makes
    // RenderDissolve draw nothing.
    state->noise = static_cast<uint8_t *>(MemAlloc(std::max<size_t>(pixels, 1), 0));
    if (!state->noise) return ERR_MEM;
    // Drawn row by row, so that a seeded run repeats the order in which pixels appear.
    FillRandomBytesModulo255(state->noise, pixels);
    state->job.noise = state->noise;
    state->job.width = width;
    state->job.height = height;
    state->job.invert = request->layerMode && request->reverse;
    // With d = 8 the thresholds run 8, 16 and so on; the step with index 31 reaches 32 x 8 = 256
    // and is the last.
    request->count = EffectStepCount(kFullThreshold, d, 1);
    return 0;
}

// Applies the threshold: into the work mask, or into the layer image's coverage. Returns
// the mask to compose through outside layer mode.
BitMap *ApplyThreshold(EffectRequest *request, DissolveState *state, int32_t *done)
{
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    DissolveJob &job = state->job;
    if (request->layerMode) {
        // The new picture's alpha channel takes precedence over its mask, and the layer plane of
        // the same kind is the destination, or null if the layer has none.
        job.alpha = request->newAlpha != nullptr;
        if (job.alpha) {
            job.source = PlaneData(request->newAlpha, true, &job.sourceBytesPerRow);
            job.destination =
                image.alpha ? PlaneData(image.alpha, true, &job.destinationBytesPerRow) : nullptr;
        } else {
            job.source =
                request->newMask ? PlaneData(request->newMask, false, &job.sourceBytesPerRow) : nullptr;
            job.destination =
                image.mask ? PlaneData(image.mask, false, &job.destinationBytesPerRow) : nullptr;
        }
    }
    const int width = request->width, height = request->height;
    if (state->threshold < kFullThreshold) {
        DissolvePixels(&job, state->threshold);
        // Null in layer mode, where Compose returns before looking at it.
        return state->workMask;
    }
    *done = 1;
    // The last frame goes through the picture's own mask instead of the noise mask, so it no
    // longer depends on the noise.
    if (!request->layerMode) return request->newMask;
    if (request->reverse) {
        BlitEffectPiece(nullptr, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, width, height, width,
                        height, width, height, nullptr, nullptr, request, PIECE_FILL | PIECE_NOSHOW);
    } else if (request->newAlpha && image.alpha) {
        BltAlphaRectClipped(request->newAlpha, 0, 0, image.alpha, 0, 0, width, height,
                            request->newAlpha->width, request->newAlpha->height, image.alpha->width,
                            image.alpha->height, 0, 0);
    } else if (request->newMask && image.mask) {
        CombineMasks(request->newMask, 0, 0, image.mask, 0, 0, std::min(width, image.mask->width),
                     std::min(height, image.mask->height), MASKVISIBLE, nullptr, 0);
    } else if (image.mask) {
        // A picture with neither mask nor alpha covers its whole rectangle, so the layer mask is
        // made visible there, cut to the mask's own size.
        FillMaskRect(image.mask, 0, 0, std::min(width, image.mask->width),
                     std::min(height, image.mask->height), MASKVISIBLE);
    }
    return nullptr;
}

// Draws the whole area from the old and new pictures each time, so a frame does not build on the
// one before. In layer mode ApplyThreshold has already changed the layer image itself.
void Compose(EffectRequest *request, DissolveState *state, BitMap *mask)
{
    if (request->layerMode) return;
    ComposeEffectPiece(request->newBitMap, 0, 0, request->destBitMap, request->x, request->y, request->width,
                       request->height, request->width, request->height, request->areaWidth,
                       request->areaHeight, request->blitFlags, 0, request->oldBitMap, mask, state->work,
                       nullptr, request);
}

} // namespace

ErrorCode RenderDissolve(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) return SetUp(request);
    auto *state = static_cast<DissolveState *>(request->rendererState);
    // Noise is the last thing SetUp allocates, so this test also covers a set-up that stopped
    // early.
    if (!state || !state->noise) return 0;
    const int64_t d = request->speed;
    if (request->phase == 2) {
        // The threshold of step k, over the picture as it was before the first step.
        state->threshold = static_cast<int32_t>(std::min<int64_t>(request->step * d, kFullThreshold));
        if (request->layerMode) {
            const EffectWorkingImage image = GetEffectWorkingImage(request);
            const int width = request->width, height = request->height;
            CopyBitMapRectClipped(request->newBitMap, 0, 0, image.bitmap, 0, 0, width, height, width, height,
                                  width, height);
            // Hiding starts from the full coverage of the new picture, so the coverage left in the
            // layer by earlier steps is replaced before the threshold is applied.
            if (request->reverse && request->newMask && image.mask)
                CombineMasks(request->newMask, 0, 0, image.mask, 0, 0, std::min(width, image.mask->width),
                             std::min(height, image.mask->height), MASKVANILLACOPY, nullptr, 0);
            else if (request->reverse && request->newAlpha && image.alpha)
                BltAlphaRectClipped(request->newAlpha, 0, 0, image.alpha, 0, 0, width, height,
                                    request->newAlpha->width, request->newAlpha->height, image.alpha->width,
                                    image.alpha->height, 0, 0);
        }
        // In this phase done may be null, yet ApplyThreshold writes through it at the full
        // threshold.
        int32_t ignored = 0;
        Compose(request, state, ApplyThreshold(request, state, done ? done : &ignored));
        return 0;
    }
    RevealEffectLayer(request);
    // The product is formed in 64 bits and capped before narrowing, so a large step count cannot
    // overflow.
    state->threshold =
        static_cast<int32_t>(std::min<int64_t>((int64_t{request->step} + 1) * d, kFullThreshold));
    Compose(request, state, ApplyThreshold(request, state, done));
    request->step++;
    PresentEffectStep(request, EffectPresent::AlwaysLayer);
    return 0;
}

void DissolveCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<DissolveState *>(request->rendererState);
    if (!state) return;
    MemFree(state->noise);
    DisposeMask(state->workMask);
    ReturnEffectBitMap(state->work);
    // Cleared pointers keep a second cleanup from freeing twice, and the null noise turns later
    // drawing calls into no-ops until SetUp runs again.
    state->noise = nullptr;
    state->workMask = state->work = nullptr;
}
