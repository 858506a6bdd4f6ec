// Roll and wallpaper: the new picture unrolled from the top or the left edge, a curl band
// wrapped around a cylinder ahead of the flat part; hiding rolls it up again (ids 84-87).
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/kernels/geometric_kernels.h"
#include "objects/bgpic/bgpic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int kNone = ROLL_NO_LINE;

struct RollState {
    BitMap *curl;    // receives the curl band each step
    BitMap *compose; // outside layer mode: the band composed over the old picture
    BitMap *curlMask, *curlAlpha;
    double *table; // C entries: asin(x) + pi/2 as x falls from 1 by 2 / C
    RollJob job;
    int32_t length;       // L: rows, or columns for the LEFT effects
    int32_t position;     // the curl's last line
    int32_t previousBand; // first line of the last band drawn, or kNone
    int32_t bandLength;   // lines of the last band
    int32_t flatFront;    // first line of the new picture not drawn flat yet
};

RollState *StateOf(EffectRequest *request)
{
    return static_cast<RollState *>(request->rendererState);
}

bool Columns(const EffectRequest *request)
{
    return request->effect == 85 || request->effect == 87;
}

// Lines first .. first + count - 1 as a rectangle of the area, cut to the lines that exist.
bool LineRect(const EffectRequest *request, const RollState *state, int first, int64_t count, int *x, int *y,
              int *width, int *height)
{
    const int64_t start = std::max(first, 0);
    const int64_t end = std::min<int64_t>(int64_t{first} + count, state->length);
    if (end <= start) return false;
    const bool columns = state->job.columns != 0;
    *x = columns ? static_cast<int>(start) : 0;
    *y = columns ? 0 : static_cast<int>(start);
    *width = columns ? static_cast<int>(end - start) : request->width;
    *height = columns ? request->height : static_cast<int>(end - start);
    return true;
}

// One piece of a picture into the layer image at its own place.
void LayerPiece(EffectRequest *request, BitMap *picture, BitMap *mask, BitMap *alpha, int x, int y, int width,
                int height, int flags)
{
    ReportEffectPiece(request, x, y, width, height, flags);
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (!image.bitmap) return;
    BlitEffectPiece(picture, x, y, image.bitmap, image.mask, image.alpha, x, y, width, height, request->width,
                    request->height, image.width, image.height, mask, alpha, request, flags);
}

// A piece of a picture straight to the target outside layer mode.
void DirectPiece(EffectRequest *request, BitMap *picture, BitMap *mask, BitMap *alpha, int x, int y,
                 int width, int height)
{
    ReportEffectPiece(request, x, y, width, height, 0);
    SafeBlt(request->vm, picture, x, y, request->destBitMap, request->x + x, request->y + y, width, height,
            request->width, request->height, request->areaWidth, request->areaHeight, request->blitFlags,
            mask, alpha, ActiveEffectClipRegion());
}

// Lines of the new picture drawn flat at their own place; with a mask or alpha channel over
// the old picture.
void DrawFlat(EffectRequest *request, RollState *state, int first, int64_t count, int layerFlags)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (!LineRect(request, state, first, count, &x, &y, &w, &h)) return;
    if (request->newMask || request->newAlpha) {
        ComposeEffectPiece(request->newBitMap, x, y, request->destBitMap, request->x + x, request->y + y, w,
                           h, request->width, request->height, request->areaWidth, request->areaHeight,
                           request->blitFlags, PIECE_KEEPCOPIES | layerFlags, request->oldBitMap,
                           request->newMask, state->compose, request->newAlpha, request);
    } else if (request->layerMode) {
        LayerPiece(request, request->newBitMap, nullptr, nullptr, x, y, w, h, layerFlags);
    } else {
        DirectPiece(request, request->newBitMap, nullptr, nullptr, x, y, w, h);
    }
}

// The curl band of this step (lines b .. b + n - 1 of the curl bitmap) at its place. With a
// mask or alpha channel the flat new picture lies under the curl, and outside layer mode
// both go over the old picture.
void DrawBand(EffectRequest *request, RollState *state, int quiet)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (!LineRect(request, state, state->job.firstLineCopied, state->job.linesCopied, &x, &y, &w, &h)) return;
    const bool planes = request->newMask || request->newAlpha;
    if (request->layerMode) {
        if (planes)
            LayerPiece(request, request->newBitMap, request->newMask, request->newAlpha, x, y, w, h,
                       PIECE_NOSHOW);
        const int flags = (planes ? PIECE_MERGE | PIECE_THROUGH : 0) | (quiet ? PIECE_NOSHOW : 0);
        LayerPiece(request, state->curl, state->curlMask, state->curlAlpha, x, y, w, h, flags);
        return;
    }
    if (!planes) {
        DirectPiece(request, state->curl, nullptr, nullptr, x, y, w, h);
        return;
    }
    ReportEffectPiece(request, x, y, w, h, 0);
    const int flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    BitMap *compose = state->compose;
    SafeBlt(request->vm, request->oldBitMap, x, y, compose, 0, 0, w, h, request->width, request->height, w, h,
            flags, nullptr, nullptr, nullptr);
    SafeBlt(request->vm, request->newBitMap, x, y, compose, 0, 0, w, h, request->width, request->height, w, h,
            flags, request->newMask, request->newAlpha, nullptr);
    SafeBlt(request->vm, state->curl, x, y, compose, 0, 0, w, h, request->width, request->height, w, h, flags,
            state->curlMask, state->curlAlpha, nullptr);
    SafeBlt(request->vm, compose, 0, 0, request->destBitMap, request->x + x, request->y + y, w, h, w, h,
            request->areaWidth, request->areaHeight, request->blitFlags, nullptr, nullptr,
            ActiveEffectClipRegion());
}

// Lines of the layer image made transparent (first, count), or all of it.
void ClearLines(EffectRequest *request, RollState *state, int first, int64_t count, int flags)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (!LineRect(request, state, first, count, &x, &y, &w, &h)) return;
    LayerPiece(request, nullptr, nullptr, nullptr, x, y, w, h, PIECE_FILL | flags);
}

// Runs the curl kernel at the current position into the curl bitmap and its planes. When a
// picture cannot be locked (or does not cover the area) no band is made, and the step draws
// the flat part only.
void DrawRollCurl(EffectRequest *request, RollState *state)
{
    RollJob &job = state->job;
    job.linesCopied = 0;
    job.firstLineCopied = kNone;
    job.position = state->position;
    BitMap *mask = request->newMask, *alpha = request->newAlpha;
    if ((mask && (mask->width < request->width || mask->height < request->height)) ||
        (alpha && (alpha->width < request->width || alpha->height < request->height)))
        return;
    job.sourceMask =
        mask ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA)) : nullptr;
    job.sourceMaskBytesPerRow = mask ? static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR)) : 0;
    job.sourceAlpha =
        alpha ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)) : nullptr;
    job.sourceAlphaBytesPerRow = alpha ? static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR)) : 0;
    BitMapLock source{}, curl{};
    if (!LockBitMapPixels(request->newBitMap, BMLOCK_READ, &source)) return;
    if (!LockBitMapPixels(state->curl, 0, &curl)) {
        UnlockBitMapPixels(&source);
        return;
    }
    if (source.bytesPerPixel == curl.bytesPerPixel && source.width >= request->width &&
        source.height >= request->height && curl.width >= request->width && curl.height >= request->height) {
        job.source = source.pixels;
        job.destination = curl.pixels;
        job.sourceRowLength = source.rowLength;
        job.destinationRowLength = curl.rowLength;
        job.bytesPerPixel = source.bytesPerPixel;
        RollCurlPixels(&job);
    }
    UnlockBitMapPixels(&curl);
    UnlockBitMapPixels(&source);
}

// Outside layer mode, without mask or alpha, the band's lines can go from the new picture
// straight to where the band's blit would copy them, instead of through the curl bitmap,
// when that blit would only copy (Fills the band's extent into the job and the target;
// false: the step goes through the curl bitmap, which gives the same pixels.)
bool BandGoesStraight(EffectRequest *request, RollState *state, DirectBltTarget *target)
{
    if (request->layerMode || request->newMask || request->newAlpha || !request->newBitMap) return false;
    RollJob &job = state->job;
    job.position = state->position;
    int32_t first = kNone, lines = 0;
    RollCurlLines(&job, &first, &lines);
    int x = 0, y = 0, w = 0, h = 0;
    if (lines <= 0 || !LineRect(request, state, first, lines, &x, &y, &w, &h)) return false;
    const int64_t dx = int64_t{request->x} + x, dy = int64_t{request->y} + y;
    if (dx < 0 || dy < 0 || dx > INT32_MAX || dy > INT32_MAX) return false;
    if (!FindDirectBltTarget(request->destBitMap, static_cast<int>(dx), static_cast<int>(dy), w, h,
                             request->areaWidth, request->areaHeight, request->blitFlags,
                             ActiveEffectClipRegion(), target))
        return false;
    // Lines of the new picture must not be overwritten before they are read.
    if (target->bitmap == request->newBitMap || target->bitmap->handle == request->newBitMap->handle)
        return false;
    // The pixels must be those the curl bitmap would carry over unchanged.
    BitMapLock source{}, curl{}, to{};
    bool same = false;
    if (LockBitMapPixels(request->newBitMap, BMLOCK_READ, &source)) {
        if (LockBitMapPixels(state->curl, BMLOCK_READ, &curl)) {
            if (LockBitMapPixels(target->bitmap, BMLOCK_READ, &to)) {
                same = source.bytesPerPixel == curl.bytesPerPixel && curl.bytesPerPixel == to.bytesPerPixel &&
                       (source.bytesPerPixel == 2 || source.bytesPerPixel == 4) &&
                       source.width >= request->width && source.height >= request->height;
                UnlockBitMapPixels(&to);
            }
            UnlockBitMapPixels(&curl);
        }
        UnlockBitMapPixels(&source);
    }
    if (!same) return false;
    job.firstLineCopied = first;
    job.linesCopied = lines;
    return true;
}

// The band of this step from the new picture straight into the target found above.
void DrawBandStraight(EffectRequest *request, RollState *state, const DirectBltTarget *target)
{
    RollJob &job = state->job;
    int x = 0, y = 0, w = 0, h = 0;
    if (!LineRect(request, state, job.firstLineCopied, job.linesCopied, &x, &y, &w, &h)) return;
    ReportEffectPiece(request, x, y, w, h, 0);
    BitMapLock source{}, to{};
    if (!LockBitMapPixels(request->newBitMap, BMLOCK_READ, &source)) return;
    if (!LockBitMapPixels(target->bitmap, 0, &to)) {
        UnlockBitMapPixels(&source);
        return;
    }
    const int dx = request->x + x, dy = request->y + y;
    RollJob straight = job;
    straight.source = source.pixels;
    straight.sourceRowLength = source.rowLength;
    // The area's top-left in the target: the kernel places lines relative to it.
    straight.destination = static_cast<uint8_t *>(to.pixels) +
                           (int64_t{request->x} + int64_t{request->y} * to.rowLength) * to.bytesPerPixel;
    straight.destinationRowLength = to.rowLength;
    straight.bytesPerPixel = source.bytesPerPixel;
    RollCurlPixels(&straight);
    UnlockBitMapPixels(&to);
    UnlockBitMapPixels(&source);
    ShowDirectBlt(target, dx, dy, w, h);
}

ErrorCode SetUp(EffectRequest *request)
{
    if (ErrorCode error = AllocEffectState(request, sizeof(RollState))) return error;
    RollState *state = StateOf(request);
    const bool columns = Columns(request);
    const bool wallpaper = request->effect >= 86;
    const int length = columns ? request->width : request->height;
    const int curlLength = std::max(length / (wallpaper ? 2 : 12), 20);
    int step = 0;
    switch (request->speed) {
    case EFFECT_FASTSPEED:
        step = 5;
        break;
    case EFFECT_NORMALSPEED:
        step = 2;
        break;
    case EFFECT_SLOWSPEED:
        step = 1;
        break;
    default:
        step = std::clamp(request->speed / 5, 1, 8);
    }
    request->speed = step;
    state->curl = TakeEffectBitMap(request->width, request->height);
    state->compose = TakeEffectBitMap(request->width, request->height);
    if (!state->curl || !state->compose) return ERR_BITMAP;
    if (request->newMask) {
        state->curlMask = NewMask(state->curl, request->width, request->height, 1, nullptr, 0);
        if (!state->curlMask) return ERR_ALLOCMASK;
    }
    if (request->newAlpha) {
        state->curlAlpha = NewAlphaChannel(request->width, request->height, 1, nullptr, 0);
        if (!state->curlAlpha) return ERR_ALLOCALPHA;
    }
    state->length = length;
    state->previousBand = kNone;
    if (request->reverse) {
        state->position = length;
        state->previousBand = length - 1;
    }
    state->table = static_cast<double *>(MemAlloc(sizeof(double) * static_cast<size_t>(curlLength), 0));
    if (!state->table) return ERR_MEM;
    double x = 1.0;
    for (int i = 0; i < curlLength; i++) {
        state->table[i] = std::asin(x) + 1.5707963267948966;
        x -= 2.0 / curlLength;
    }
    RollJob &job = state->job;
    job.curve = state->table;
    job.curveLength = curlLength;
    job.width = request->width;
    job.height = request->height;
    job.columns = columns ? 1 : 0;
    if (state->curlMask) {
        job.destinationMask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(state->curlMask, BMATTR_MASK_DATA));
        job.destinationMaskBytesPerRow =
            static_cast<int32_t>(QueryBitMapAttr(state->curlMask, BMATTR_MASK_BPR));
    }
    if (state->curlAlpha) {
        job.destinationAlpha =
            reinterpret_cast<uint8_t *>(QueryBitMapAttr(state->curlAlpha, BMATTR_ALPHA_DATA));
        job.destinationAlphaBytesPerRow =
            static_cast<int32_t>(QueryBitMapAttr(state->curlAlpha, BMATTR_ALPHA_BPR));
    }
    request->count = EffectStepCount(length, step, 1);
    return 0;
}

void ShowStep(EffectRequest *request, RollState *state, int32_t *done)
{
    const int length = state->length;
    state->position += request->speed;
    if (state->position >= length) {
        // The rest lies flat, the last band included: the final frame is the new picture.
        const int front = request->step == 0 ? 0 : state->flatFront;
        int x = 0, y = 0, w = 0, h = 0;
        if (LineRect(request, state, front, int64_t{length} - front, &x, &y, &w, &h))
            ComposeEffectPiece(
                request->newBitMap, x, y, request->destBitMap, request->x + x, request->y + y, w, h,
                request->width, request->height, request->areaWidth, request->areaHeight, request->blitFlags,
                PIECE_KEEPCOPIES | (request->layerHasEffects ? PIECE_NOSHOW : 0), request->oldBitMap,
                request->newMask, state->compose, request->newAlpha, request);
        *done = 1;
        return;
    }
    const int quiet = request->silent || request->layerHasEffects || request->bufferedSteps;
    DirectBltTarget target{};
    const bool straight = BandGoesStraight(request, state, &target);
    if (!straight) DrawRollCurl(request, state);
    const int first = state->job.firstLineCopied, lines = state->job.linesCopied;
    if (lines > 0) {
        if (state->previousBand != kNone)
            DrawFlat(request, state, state->previousBand, int64_t{first} - state->previousBand + 1,
                     quiet ? PIECE_NOSHOW : 0);
        if (straight)
            DrawBandStraight(request, state, &target);
        else
            DrawBand(request, state, quiet);
        state->flatFront = first;
    } else if (state->flatFront >= 0 && state->flatFront < length) {
        DrawFlat(request, state, state->flatFront, int64_t{state->position} - state->flatFront + 1,
                 quiet ? PIECE_NOSHOW : 0);
        state->flatFront = state->position;
    }
    state->previousBand = lines > 0 ? first : kNone;
    state->bandLength = lines;
}

void HideStep(EffectRequest *request, RollState *state, int32_t *done)
{
    const int length = state->length;
    const int step = request->speed;
    state->position -= step;
    const int quiet = request->silent || request->layerHasEffects || request->bufferedSteps;
    if (state->position < 1) {
        ClearLines(request, state, 0, length, request->silent || request->bufferedSteps ? PIECE_NOSHOW : 0);
        *done = 1;
        return;
    }
    DrawRollCurl(request, state);
    const int first = state->job.firstLineCopied, lines = state->job.linesCopied;
    if (lines > 0) {
        DrawBand(request, state, quiet);
        if (state->previousBand == kNone) state->previousBand = length - 1;
        // Everything from the band's end to where the last band ended goes, however far
        // the band is cut at the near edge.
        const int64_t cleared = std::max<int64_t>(int64_t{state->previousBand} - first + 2, step);
        ClearLines(request, state, first + lines, cleared, quiet ? PIECE_NOSHOW : 0);
    }
    state->previousBand = lines > 0 ? first : kNone;
    state->bandLength = lines;
}

// The state after `step` steps drawn at once into the layer image, shown by the caller.
void DrawStepDirectly(EffectRequest *request, RollState *state, int32_t *done)
{
    const int length = state->length;
    const int64_t travelled = int64_t{request->step} * request->speed;
    const int64_t position = request->reverse ? length - travelled : travelled;
    state->position = static_cast<int>(std::clamp<int64_t>(position, -1, int64_t{length} + 8));
    if (!request->replaying) ClearLines(request, state, 0, length, PIECE_NOSHOW);
    if (!request->reverse && request->step == 0) {
        // Back at the start nothing is shown yet: the curl at position 0 would put up line 0.
        state->previousBand = kNone;
        state->bandLength = state->flatFront = 0;
        return;
    }
    const bool ended = request->reverse ? state->position < 1 : state->position >= length;
    if (ended) {
        if (!request->reverse) {
            int x = 0, y = 0, w = 0, h = 0;
            if (LineRect(request, state, 0, length, &x, &y, &w, &h))
                LayerPiece(request, request->newBitMap, request->newMask, request->newAlpha, x, y, w, h,
                           PIECE_NOSHOW);
        } else if (request->replaying) {
            ClearLines(request, state, 0, length, PIECE_NOSHOW);
        }
        state->previousBand = kNone;
        state->bandLength = 0;
        if (done) *done = 1;
        return;
    }
    DrawRollCurl(request, state);
    const int first = state->job.firstLineCopied, lines = state->job.linesCopied;
    int x = 0, y = 0, w = 0, h = 0;
    int64_t flat = 0;
    if (!request->reverse)
        flat = lines > 0 ? int64_t{first} + lines : state->position;
    else
        flat = lines > 0 ? first : length;
    if (LineRect(request, state, 0, flat, &x, &y, &w, &h))
        LayerPiece(request, request->newBitMap, request->newMask, request->newAlpha, x, y, w, h,
                   PIECE_NOSHOW);
    if (lines > 0) {
        DrawBand(request, state, 1);
        if (request->reverse) ClearLines(request, state, first + lines, length, PIECE_NOSHOW);
    }
    if (!request->reverse) state->flatFront = lines > 0 ? first : state->position;
    state->previousBand = lines > 0 ? first : kNone;
    state->bandLength = lines;
}

} // namespace

ErrorCode RenderRoll(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) return SetUp(request);
    RollState *state = StateOf(request);
    if (!state) return 0;
    if (request->phase == 2) {
        // Only the layer image can be drawn again from nothing; outside layer mode the roll
        // goes on from what the target shows.
        if (request->layerMode) DrawStepDirectly(request, state, done);
        return 0;
    }
    RevealEffectLayer(request);
    if (request->reverse)
        HideStep(request, state, done);
    else
        ShowStep(request, state, done);
    PresentEffectStep(request);
    request->step++;
    return 0;
}

void RollCleanup(EffectRequest *request, int)
{
    RollState *state = StateOf(request);
    if (!state) return;
    ReturnEffectBitMap(state->curl);
    ReturnEffectBitMap(state->compose);
    DisposeMask(state->curlMask);
    DisposeAlphaChannel(state->curlAlpha);
    MemFree(state->table);
    state->curl = state->compose = state->curlMask = state->curlAlpha = nullptr;
    state->table = nullptr;
}
