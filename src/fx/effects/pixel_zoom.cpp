// The pixel zoom effects: the picture as a grid of single-colour blocks whose size changes
// every frame. PIXELZOOM1 refines the new picture from blocks of 24 pixels down to single
// pixels; PIXELZOOM2 first coarsens the old picture from 2 to 24, then refines the new one
// from 25 down to 1; hiding coarsens the layer's picture from 2 to 25 and then removes it.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/kernels/geometric_kernels.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr int PIXELZOOM2 = 133;
constexpr int kZoom1Frames = 24; // block sizes 24 .. 1
constexpr int kZoom2Frames = 48; // 2 .. 24 on the old picture, 25 .. 1 on the new one

struct PixelZoomState {
    BitMap *work;
    BitMap *workMask;  // when the new picture has a mask
    BitMap *workAlpha; // when it has an alpha channel
    BitMap *compose;   // outside layer mode with either
    PixelateJob job;
    int32_t frame;
};

// In layer mode without an emulated picture there is no old picture to coarsen.
bool CoarsensOldPicture(const EffectRequest *request)
{
    return request->effect == PIXELZOOM2 && !request->reverse && (!request->layerMode || request->bgpicEmu);
}

int LastFrame(const EffectRequest *request)
{
    return CoarsensOldPicture(request) ? kZoom2Frames : kZoom1Frames;
}

uint8_t *PlaneData(BitMap *plane, bool alpha, int32_t *bytesPerRow)
{
    if (!plane) {
        *bytesPerRow = 0;
        return nullptr;
    }
    *bytesPerRow = static_cast<int32_t>(QueryBitMapAttr(plane, alpha ? BMATTR_ALPHA_BPR : BMATTR_MASK_BPR));
    return reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, alpha ? BMATTR_ALPHA_DATA : BMATTR_MASK_DATA));
}

ErrorCode SetUp(EffectRequest *request)
{
    if (ErrorCode code = AllocEffectState(request, sizeof(PixelZoomState))) return code;
    auto *state = static_cast<PixelZoomState *>(request->rendererState);
    const int width = std::max(request->width, 1), height = std::max(request->height, 1);
    // Cleared, so that a frame whose lock fails shows nothing stale.
    state->work = NewFilledEffectBitMap(width, height, 0);
    if (!state->work) return ERR_BITMAP;
    if (request->newMask || request->newAlpha) {
        state->compose = TakeEffectBitMap(width, height);
        if (!state->compose) return ERR_BITMAP;
    }
    if (request->newMask && !(state->workMask = NewMask(state->work, width, height, 1, nullptr, 0)))
        return ERR_ALLOCMASK;
    if (request->newAlpha && !(state->workAlpha = NewAlphaChannel(width, height, 1, nullptr, 0)))
        return ERR_ALLOCALPHA;
    PixelateJob &job = state->job;
    job.destinationMask = PlaneData(state->workMask, false, &job.destinationMaskBytesPerRow);
    job.destinationAlpha = PlaneData(state->workAlpha, true, &job.destinationAlphaBytesPerRow);
    job.width = std::max(request->width, 0);
    job.height = std::max(request->height, 0);
    request->count = EffectStepCount(request->reverse ? kZoom1Frames : LastFrame(request), 1, 1) + 1;
    return 0;
}

// Blocks of the source into the work planes; the work bitmap stays as it was when a lock
// fails.
void Pixelate(EffectRequest *request, PixelZoomState *state, BitMap *source, bool withPlanes, int block)
{
    PixelateJob &job = state->job;
    job.sourceMask = withPlanes ? PlaneData(request->newMask, false, &job.sourceMaskBytesPerRow) : nullptr;
    job.sourceAlpha = withPlanes ? PlaneData(request->newAlpha, true, &job.sourceAlphaBytesPerRow) : nullptr;
    job.blockSize = block;
    BitMapLock in{}, out{};
    if (!LockBitMapPixels(source, BMLOCK_READ, &in)) return;
    if (LockBitMapPixels(state->work, 0, &out)) {
        job.source = in.pixels;
        job.sourceRowLength = in.rowLength;
        job.destination = out.pixels;
        job.destinationRowLength = out.rowLength;
        // Without a source alpha the kernel gives every block the work alpha 255, so the
        // coarsened old picture shows through the work alpha of an alpha picture.
        if (in.bytesPerPixel == 4 && out.bytesPerPixel == 4)
            PixelatePixels32(&job);
        else if (in.bytesPerPixel == 2 && out.bytesPerPixel == 2)
            PixelatePixels16(&job);
        UnlockBitMapPixels(&out);
    }
    UnlockBitMapPixels(&in);
}

// The frame's picture with its coverage on the target.
void Output(EffectRequest *request, PixelZoomState *state, BitMap *picture, BitMap *mask, BitMap *alpha,
            int flags)
{
    const int width = request->width, height = request->height;
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (request->silent || request->bufferedSteps) flags |= PIECE_NOSHOW;
        if (image.bitmap)
            BlitEffectPiece(picture, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, width, height, width,
                            height, image.width, image.height, mask, alpha, request, flags);
        return;
    }
    if (state->compose) {
        ComposeEffectPiece(picture, 0, 0, request->destBitMap, request->x, request->y, width, height, width,
                           height, request->areaWidth, request->areaHeight, request->blitFlags, flags,
                           request->oldBitMap, mask, state->compose, alpha, request);
        return;
    }
    BlitEffectPicture(request, picture, nullptr, nullptr);
}

// Draws frame f; false when the frame only ends the effect.
bool DrawFrame(EffectRequest *request, PixelZoomState *state, int frame, int deferred, int32_t *done)
{
    const int width = request->width, height = request->height;
    int block = 0;
    bool old = false;
    if (request->reverse) {
        if (frame > kZoom1Frames) {
            *done = 1;
            if (request->layerMode) {
                int flags = PIECE_FILL | deferred;
                if (request->silent || request->bufferedSteps) flags |= PIECE_NOSHOW;
                const EffectWorkingImage image = GetEffectWorkingImage(request);
                BlitEffectPiece(nullptr, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, width, height,
                                width, height, image.width, image.height, nullptr, nullptr, request, flags);
            } else {
                BlitEffectPicture(request, request->oldBitMap, nullptr, nullptr);
            }
            return false;
        }
        block = frame;
    } else if (CoarsensOldPicture(request)) {
        if (frame > kZoom2Frames) {
            *done = 1;
            return false;
        }
        old = frame < kZoom1Frames;
        block = old ? frame : kZoom2Frames - frame;
    } else {
        if (frame > kZoom1Frames) {
            *done = 1;
            return false;
        }
        block = kZoom1Frames - frame;
    }
    RefreshEffectPictures(request, old ? 3 : 2);
    const int size = block + 1;
    BitMap *mask = state->workMask, *alpha = state->workAlpha;
    if (size > 1) {
        Pixelate(request, state, old ? request->oldBitMap : request->newBitMap, !old, size);
    } else if (request->newMask || request->newAlpha) {
        Output(request, state, request->newBitMap, request->newMask, request->newAlpha, deferred);
        return true;
    } else {
        CopyBitMapRectClipped(request->newBitMap, 0, 0, state->work, 0, 0, width, height, width, height,
                              state->work->width, state->work->height);
    }
    Output(request, state, state->work, mask, alpha, deferred);
    return true;
}

} // namespace

ErrorCode RenderPixelZoom(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) return SetUp(request);
    auto *state = static_cast<PixelZoomState *>(request->rendererState);
    if (!state || !state->work) return 0;
    if (request->phase == 2) {
        int32_t ignored = 0;
        if (!done) done = &ignored;
        // Step 0 is the state before the first frame; the steps after the last frame only
        // end the effect, so they show that frame.
        const int frame = request->reverse ? request->step : std::min(request->step, LastFrame(request));
        if (frame <= 0)
            DrawEffectStart(request);
        else
            DrawFrame(request, state, frame, PIECE_NOSHOW, done);
        state->frame = request->step;
        return 0;
    }
    RevealEffectLayer(request);
    state->frame = request->step + 1;
    DrawFrame(request, state, state->frame, 0, done);
    request->step++;
    PresentEffectStep(request, EffectPresent::BufferedOnly);
    return 0;
}

void PixelZoomCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<PixelZoomState *>(request->rendererState);
    if (!state) return;
    ReturnEffectBitMap(state->compose);
    DisposeMask(state->workMask);
    DisposeAlphaChannel(state->workAlpha);
    ReturnEffectBitMap(state->work);
    state->compose = state->work = state->workMask = state->workAlpha = nullptr;
}
