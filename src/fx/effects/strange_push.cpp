// The strange push effects: the new picture comes in as two interleaved combs, its odd rows
// from one side and its even rows from the other, until they meet over the whole area.
// Hiding moves the combs back out.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

constexpr int VSTRANGEPUSH = 100;

struct StrangePushState {
    int32_t position; // p: how far each comb has come in
    BitMap *frame;    // outside layer mode: the frame, over a copy of the old picture
    // Comb A keeps the odd rows of the new picture's coverage, comb B the even rows.
    BitMap *maskA, *maskB;
    BitMap *alphaA, *alphaB;
};

// Rows of the plane's data with the given parity set to zero.
void ClearRows(BitMap *plane, bool isMask, int parity, int height)
{
    auto *data =
        reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, isMask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    const auto bytesPerRow =
        static_cast<size_t>(QueryBitMapAttr(plane, isMask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    if (!data) return;
    for (int row = parity; row < height; row += 2)
        std::memset(data + static_cast<size_t>(row) * bytesPerRow, 0, bytesPerRow);
}

bool Fits(const BitMap *plane, int width, int height)
{
    return plane && plane->width == width && plane->height == height;
}

// Fills one comb plane (made on first use, kept while its size holds) from the new picture's
// coverage, with the rows of clearedParity made transparent.
ErrorCode FillComb(EffectRequest *request, BitMap **mask, BitMap **alpha, int clearedParity)
{
    const int w = request->width, h = request->height;
    if (request->newAlpha) {
        if (!Fits(*alpha, w, h)) {
            DisposeAlphaChannel(*alpha);
            *alpha = NewAlphaChannel(w, h, 1, nullptr, 0);
            if (!*alpha) return ERR_ALLOCALPHA;
        }
        FillAlphaRect(*alpha, 0, 0, w, h, 0);
        BltAlphaRectClipped(request->newAlpha, 0, 0, *alpha, 0, 0, w, h, request->newAlpha->width,
                            request->newAlpha->height, w, h, 0, 0);
        ClearRows(*alpha, false, clearedParity, h);
        return 0;
    }
    if (!Fits(*mask, w, h)) {
        DisposeMask(*mask);
        *mask = NewMask(nullptr, w, h, 1, nullptr, 0);
        if (!*mask) return ERR_ALLOCMASK;
    }
    if (request->newMask) {
        FillMaskRect(*mask, 0, 0, w, h, MASKINVISIBLE);
        CombineMasks(request->newMask, 0, 0, *mask, 0, 0, std::min(w, request->newMask->width),
                     std::min(h, request->newMask->height), MASKVANILLACOPY, nullptr, 0);
    } else {
        FillMaskRect(*mask, 0, 0, w, h, MASKVISIBLE);
    }
    ClearRows(*mask, true, clearedParity, h);
    return 0;
}

ErrorCode BuildCombPlanes(EffectRequest *request, StrangePushState *state)
{
    if (ErrorCode code = FillComb(request, &state->maskA, &state->alphaA, 0)) return code;
    return FillComb(request, &state->maskB, &state->alphaB, 1);
}

ErrorCode SetUpStrangePush(EffectRequest *request, int length)
{
    if (ErrorCode code = AllocEffectState(request, sizeof(StrangePushState))) return code;
    auto *state = static_cast<StrangePushState *>(request->rendererState);
    // A step beyond the area ends the effect in one step as well, and cannot overflow.
    int step = std::min(EffectStepFromSpeed(request->speed, length, 60, 30, 120), std::max(length, 1));
    if (step % 2) step++;
    request->speed = step;
    if (!request->layerMode) {
        state->frame = TakeEffectBitMap(std::max(request->width, 1), std::max(request->height, 1));
        if (!state->frame) return ERR_BITMAP;
        CopyBitMapRectClipped(request->oldBitMap, 0, 0, state->frame, 0, 0, request->width, request->height,
                              request->width, request->height, request->width, request->height);
    }
    if (ErrorCode code = BuildCombPlanes(request, state)) return code;
    state->position = request->reverse ? length - step : step;
    request->count = EffectStepCount(length - step, step, 0);
    return 0;
}

// One comb: the rectangle (sx, sy) of the new picture drawn at (dx, dy) through its plane.
void DrawComb(EffectRequest *request, StrangePushState *state, BitMap *mask, BitMap *alpha, int sx, int sy,
              int dx, int dy, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    const int w = request->width, h = request->height;
    ReportEffectPiece(request, dx, dy, width, height, request->layerMode ? PIECE_MERGE : 0);
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (!image.bitmap) return;
        // Merged, so that the two combs add up where they overlap.
        const int flags = PIECE_MERGE | PIECE_THROUGH | PIECE_NOSHOW | PIECE_KEEPCOPIES;
        if (!alpha) {
            BlitEffectPiece(request->newBitMap, sx, sy, image.bitmap, image.mask, image.alpha, dx, dy, width,
                            height, w, h, image.width, image.height, mask, nullptr, request, flags);
            return;
        }
        // Colour blended through the alpha would mix in whatever the layer image held before;
        // the comb's own rows are copied instead, and the alpha merged alone.
        BlitEffectPiece(nullptr, sx, sy, image.bitmap, image.mask, image.alpha, dx, dy, width, height, w, h,
                        image.width, image.height, nullptr, alpha, request, flags);
        const int keptParity = alpha == state->alphaA ? 1 : 0;
        width = std::min({width, image.width - dx, w - sx});
        for (int row = 0; row < height && sy + row < h && dy + row < image.height; row++)
            if ((sy + row) % 2 == keptParity)
                CopyBitMapRect(request->newBitMap, sx, sy + row, image.bitmap, dx, dy + row, width, 1);
        return;
    }
    SafeBlt(request->vm, request->newBitMap, sx, sy, state->frame, dx, dy, width, height, w, h, w, h,
            SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, mask, alpha, nullptr);
}

} // namespace

ErrorCode RenderStrangePush(EffectRequest *request, int32_t *done)
{
    const bool vertical = request->effect == VSTRANGEPUSH;
    const int w = request->width, h = request->height, length = vertical ? h : w;
    if (request->phase == 0) return SetUpStrangePush(request, length);
    auto *state = static_cast<StrangePushState *>(request->rendererState);
    if (!state) return 0;
    const int step = request->speed;
    const bool direct = request->phase == 2;
    int64_t p = state->position;
    if (direct) {
        // The planes are filled again in place: the new picture may have changed.
        if (ErrorCode code = BuildCombPlanes(request, state)) return code;
        const int64_t moved = int64_t{request->step} * step;
        p = request->reverse ? length - moved : moved;
    } else {
        RevealEffectLayer(request);
    }
    if (!request->reverse && p >= length) {
        p = length;
        *done = 1;
    } else if (request->reverse && p <= 0) {
        p = 0;
        *done = 1;
    }
    p = std::clamp<int64_t>(p, 0, length);
    const int q = static_cast<int>(p);

    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (image.mask) FillMaskRect(image.mask, 0, 0, image.mask->width, image.mask->height, MASKINVISIBLE);
        if (image.alpha) FillAlphaRect(image.alpha, 0, 0, image.alpha->width, image.alpha->height, 0);
    } else if (request->newMask || request->newAlpha) {
        // The rows that a comb leaves out show the old picture.
        CopyBitMapRectClipped(request->oldBitMap, 0, 0, state->frame, 0, 0, w, h, w, h, w, h);
    }
    if (vertical) {
        DrawComb(request, state, state->maskA, state->alphaA, 0, h - q, 0, 0, w, q);
        DrawComb(request, state, state->maskB, state->alphaB, 0, 0, 0, h - q, w, q);
    } else {
        DrawComb(request, state, state->maskA, state->alphaA, w - q, 0, 0, 0, q, h);
        DrawComb(request, state, state->maskB, state->alphaB, 0, 0, w - q, 0, q, h);
    }
    // A jump draws the frame only; nothing outside the effect's pictures changes.
    if (!request->layerMode && !direct)
        SafeBlt(request->vm, state->frame, 0, 0, request->destBitMap, request->x, request->y, w, h, w, h,
                request->areaWidth, request->areaHeight, request->blitFlags, nullptr, nullptr, nullptr);
    state->position = static_cast<int32_t>(request->reverse ? p - step : p + step);
    if (direct) return 0;
    request->step++;
    PresentEffectStep(request, EffectPresent::AlwaysLayer);
    return 0;
}

void StrangePushCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<StrangePushState *>(request->rendererState);
    if (!state) return;
    DisposeMask(state->maskA);
    DisposeMask(state->maskB);
    DisposeAlphaChannel(state->alphaA);
    DisposeAlphaChannel(state->alphaB);
    ReturnEffectBitMap(state->frame);
    *state = StrangePushState{};
}
