// The stretch and zoom effects: the new picture, with its mask and alpha, is scaled from
// nothing to its full size, anchored at an edge, a corner or the centre of the area; the
// stretches scale one side, the zooms both in proportion. Hiding shrinks it to nothing.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "display/adapter/display_backend.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Ids 55 to 69 in order.
enum Kind {
    STRETCH_LEFT,
    STRETCH_RIGHT,
    STRETCH_TOP,
    STRETCH_BOTTOM,
    STRETCH_HCENTER,
    STRETCH_VCENTER,
    ZOOM_CENTER,
    ZOOM_NORTH,
    ZOOM_NORTHEAST,
    ZOOM_EAST,
    ZOOM_SOUTHEAST,
    ZOOM_SOUTH,
    ZOOM_SOUTHWEST,
    ZOOM_WEST,
    ZOOM_NORTHWEST,
};

struct StretchState {
    int32_t progress; // f
    // The picture drawn in the previous step, relative to the area.
    int32_t previousX, previousY, previousWidth, previousHeight;
    // Made at the set-up in the area's size, so that no step allocates or faults in a frame:
    // the scaled picture with its mask or alpha, and outside layer mode the picture with a
    // mask or alpha flattened over the old one.
    BitMap *scratch, *scratchMask, *scratchAlpha, *blend;
};

Kind KindOf(const EffectRequest *request)
{
    return static_cast<Kind>(std::clamp(request->effect - 55, 0, 14));
}

bool IsZoom(Kind kind)
{
    return kind >= ZOOM_CENTER;
}

// The length the speed is measured on.
int SpeedLength(const EffectRequest *request, Kind kind)
{
    if (IsZoom(kind)) return std::max(request->width, request->height);
    if (kind == STRETCH_LEFT || kind == STRETCH_RIGHT || kind == STRETCH_VCENTER) return request->width;
    return request->height;
}

// Whether f grows from step to step.
bool Rising(const EffectRequest *request, Kind kind)
{
    const bool shrinksWhenShowing = kind == STRETCH_RIGHT || kind == STRETCH_BOTTOM;
    return shrinksWhenShowing == (request->reverse != 0);
}

// f after n steps.
int64_t StretchValueAtStep(const EffectRequest *request, Kind kind, int n)
{
    const int64_t d = int64_t{n} * request->speed;
    return Rising(request, kind) ? d : SpeedLength(request, kind) - d;
}

struct Placed {
    int x, y, width, height; // relative to the area
    bool done;
};

// Where the picture lies at progress f, and whether this is the last step.
Placed PlaceAt(const EffectRequest *request, Kind kind, int64_t f)
{
    const int w = request->width, h = request->height, length = SpeedLength(request, kind);
    const bool showing = !request->reverse;
    Placed placed{0, 0, 0, 0, false};
    int sw = 0, sh = 0;
    if (IsZoom(kind)) {
        if (showing ? f >= length : f <= 0) {
            placed.done = true;
            sw = showing ? w : 0;
            sh = showing ? h : 0;
        } else {
            const int64_t side = std::clamp<int64_t>(f, 0, length);
            const int64_t other = std::max<int64_t>(1, side * std::min(w, h) / std::max(length, 1));
            sw = static_cast<int>(w >= h ? side : other);
            sh = static_cast<int>(w >= h ? other : side);
        }
    } else {
        const int64_t g = std::clamp<int64_t>(f, 0, length);
        const bool growing = kind != STRETCH_RIGHT && kind != STRETCH_BOTTOM;
        // The full end of the run is where a showing effect stops; hiding stops at the other.
        const bool atFull = growing ? g >= length : g <= 0;
        const bool atEmpty = growing ? g <= 0 : g >= length;
        const int side = static_cast<int>(growing ? g : length - g);
        const bool acrossWidth = kind == STRETCH_LEFT || kind == STRETCH_RIGHT || kind == STRETCH_VCENTER;
        sw = acrossWidth ? side : w;
        sh = acrossWidth ? h : side;
        if (showing ? atFull : atEmpty) {
            placed.done = true;
            sw = showing ? w : 0;
            sh = showing ? h : 0;
        }
    }
    const int cx = (w - sw) / 2, cy = (h - sh) / 2, rx = w - sw, by = h - sh;
    switch (kind) {
    case STRETCH_RIGHT:
        placed.x = rx;
        break;
    case STRETCH_BOTTOM:
        placed.y = by;
        break;
    case STRETCH_HCENTER:
        placed.y = cy;
        break;
    case STRETCH_VCENTER:
        placed.x = cx;
        break;
    case ZOOM_CENTER:
        placed.x = cx, placed.y = cy;
        break;
    case ZOOM_NORTH:
        placed.x = cx;
        break;
    case ZOOM_NORTHEAST:
        placed.x = rx;
        break;
    case ZOOM_EAST:
        placed.x = rx, placed.y = cy;
        break;
    case ZOOM_SOUTHEAST:
        placed.x = rx, placed.y = by;
        break;
    case ZOOM_SOUTH:
        placed.x = cx, placed.y = by;
        break;
    case ZOOM_SOUTHWEST:
        placed.y = by;
        break;
    case ZOOM_WEST:
        placed.y = cy;
        break;
    default:
        break;
    }
    placed.width = sw;
    placed.height = sh;
    return placed;
}

// The state's work bitmaps, of which a step uses the top-left corner; or a video bitmap that
// the display adapter scaled on its own (no mask, no alpha), the step's to free.
struct Scaled {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    BitMap *video = nullptr;
    Scaled() = default;
    Scaled(const Scaled &) = delete;
    Scaled &operator=(const Scaled &) = delete;
    ~Scaled() { DisposeBitMap(video); }
};

bool NeedsBlend(const EffectRequest *request)
{
    return !request->layerMode && (request->newMask || request->newAlpha);
}

// The work bitmaps, written once so that their pages are in before the first step.
ErrorCode MakeWorkBitMaps(const EffectRequest *request, StretchState *state)
{
    const int w = std::max(request->width, 1), h = std::max(request->height, 1);
    if (!(state->scratch = TakeEffectBitMap(w, h))) return ERR_BITMAP;
    if (request->newMask) {
        if (!(state->scratchMask = NewMask(state->scratch, w, h, 0, nullptr, 0))) return ERR_ALLOCMASK;
        FillMaskRect(state->scratchMask, 0, 0, w, h, MASKINVISIBLE);
    }
    if (request->newAlpha) {
        if (!(state->scratchAlpha = NewAlphaChannel(w, h, 0, nullptr, 0))) return ERR_ALLOCALPHA;
        FillAlphaRect(state->scratchAlpha, 0, 0, w, h, 0);
    }
    if (NeedsBlend(request) && !(state->blend = NewFilledEffectBitMap(w, h, 0))) return ERR_BITMAP;
    return 0;
}

// Layer mode: what the previous picture covered and the new one no longer does is cleared.
void ClearUncovered(EffectRequest *request, const StretchState *state, const Placed &now)
{
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (!image.bitmap) return;
    int flags = PIECE_FILL;
    if (request->silent || request->layerHasEffects || request->bufferedSteps) flags |= PIECE_NOSHOW;
    const int px = state->previousX, py = state->previousY, pw = state->previousWidth,
              ph = state->previousHeight;
    const int sx = now.x, sy = now.y, sw = now.width, sh = now.height;
    const int strips[4][4] = {{px, py, pw, sy - py},
                              {px, py, sx - px, ph},
                              {sx + sw, py, px + pw - sx - sw, ph},
                              {px, sy + sh, pw, py + ph - sy - sh}};
    for (const auto &s : strips) {
        if (s[2] <= 0 || s[3] <= 0) continue;
        ReportEffectPiece(request, s[0], s[1], s[2], s[3], flags);
        BlitEffectPiece(nullptr, s[0], s[1], image.bitmap, image.mask, image.alpha, s[0], s[1], s[2], s[3],
                        request->width, request->height, image.width, image.height, nullptr, nullptr, request,
                        flags);
    }
}

// The old picture under the scaled one blended over it in one pass, into `into` at (ix, iy):
// what copying the old rectangle into the blend bitmap and blending the picture onto it
// makes, where that is a plain software blend of ARGB words (no display adapter, no selected
// output plane that the blit would also keep). `into` may be the scaled picture at (0, 0).
// False when it is not such a blend, and nothing is drawn.
bool BlendOverOld(const EffectRequest *request, const Scaled &scaled, const Placed &at, BitMap *into, int ix,
                  int iy)
{
    const DisplayObject *display = CurrentDisplay;
    if (!display || display->outputMask || display->outputAlpha || DisplayBack().ownsDrawing) return false;
    if (!request->oldBitMap || !scaled.bitmap || !scaled.alpha || !into) return false;
    // Rows of the old picture must not be overwritten before they are read.
    if (into == request->oldBitMap || into->handle == request->oldBitMap->handle) return false;
    const auto *alpha = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(scaled.alpha, BMATTR_ALPHA_DATA));
    const auto alphaBytesPerRow = static_cast<int64_t>(QueryBitMapAttr(scaled.alpha, BMATTR_ALPHA_BPR));
    if (!alpha) return false;
    const bool inPlace = into == scaled.bitmap;
    BitMapLock old{}, picture{}, to{};
    bool locked = LockBitMapPixels(request->oldBitMap, BMLOCK_READ, &old);
    locked = LockBitMapPixels(scaled.bitmap, inPlace ? 0 : BMLOCK_READ, &picture) && locked;
    locked = (inPlace ? (to = picture, true) : LockBitMapPixels(into, 0, &to) != 0) && locked;
    const auto argb = [](const BitMapLock &lock) {
        return lock.pixelFormat == PIXFMT_ARGB32 && lock.bytesPerPixel == 4;
    };
    const bool plain = locked && argb(old) && argb(picture) && argb(to) && at.x >= 0 && at.y >= 0 &&
                       ix >= 0 && iy >= 0 && int64_t{at.x} + at.width <= old.width &&
                       int64_t{at.y} + at.height <= old.height && at.width <= picture.width &&
                       at.height <= picture.height && int64_t{ix} + at.width <= to.width &&
                       int64_t{iy} + at.height <= to.height;
    if (plain) {
        const auto *from = static_cast<const uint32_t *>(old.pixels) + at.x + int64_t{at.y} * old.rowLength;
        const auto *in = static_cast<const uint32_t *>(picture.pixels);
        auto *out = static_cast<uint32_t *>(to.pixels) + ix + int64_t{iy} * to.rowLength;
        for (int i = 0; i < at.height; i++)
            BlendRowARGBOver(in + i * int64_t{picture.rowLength}, from + i * int64_t{old.rowLength},
                             out + i * int64_t{to.rowLength}, alpha + i * alphaBytesPerRow, at.width);
    }
    if (!inPlace) UnlockBitMapPixels(&to);
    UnlockBitMapPixels(&picture);
    UnlockBitMapPixels(&old);
    return plain;
}

// Outside layer mode: the scaled picture's transparent pixels take the old picture's, so that
// it can be drawn opaque. 1522 when the extra bitmap cannot be made: drawing the picture
// unchanged would show its transparent pixels in whatever colour they hold.
ErrorCode FlattenOverOld(EffectRequest *request, StretchState *state, Scaled *scaled, const Placed &at)
{
    if (!scaled->alpha && !scaled->mask) return 0;
    if (scaled->alpha && BlendOverOld(request, *scaled, at, scaled->bitmap, 0, 0)) return 0;
    const int sw = at.width, sh = at.height, w = request->width, h = request->height;
    // Made at the set-up unless the request went out of layer mode since.
    if (!state->blend && !(state->blend = NewFilledEffectBitMap(std::max(w, 1), std::max(h, 1), 0)))
        return ERR_BITMAP;
    BitMap *under = state->blend;
    if (request->oldBitMap)
        CopyBitMapRectClipped(request->oldBitMap, at.x, at.y, under, 0, 0, sw, sh, w, h, sw, sh);
    else
        FillBitMapRect(under, 0, 0, sw, sh, 0);
    if (scaled->alpha) {
        SafeBlt(request->vm, scaled->bitmap, 0, 0, under, 0, 0, sw, sh, sw, sh, sw, sh,
                SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, scaled->alpha, nullptr);
        scaled->bitmap = under;
        return 0;
    }
    // The mask turned round lets the old picture into the transparent pixels.
    auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(scaled->mask, BMATTR_MASK_DATA));
    const auto bytesPerRow = static_cast<int>(QueryBitMapAttr(scaled->mask, BMATTR_MASK_BPR));
    if (bits) InvertBytes(bits, sh, bytesPerRow);
    BltBitMapMasked(under, 0, 0, scaled->bitmap, 0, 0, sw, sh, scaled->mask);
    return 0;
}

} // namespace

ErrorCode RenderStretchZoom(EffectRequest *request, int32_t *done)
{
    const Kind kind = KindOf(request);
    const int w = request->width, h = request->height, length = SpeedLength(request, kind);
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(StretchState))) return code;
        auto *state = static_cast<StretchState *>(request->rendererState);
        // A step beyond the area ends the effect in one step as well, and cannot overflow.
        request->speed =
            std::min(EffectStepFromSpeed(request->speed, length, 30, 10, 80), std::max(length, 1));
        state->progress = static_cast<int32_t>(StretchValueAtStep(request, kind, 1));
        state->previousWidth = w;
        state->previousHeight = h;
        request->count = EffectStepCount(length - request->speed, request->speed, 0);
        return MakeWorkBitMaps(request, state);
    }
    auto *state = static_cast<StretchState *>(request->rendererState);
    if (!state) return 0;
    const bool jump = request->phase == 2;
    int64_t f = state->progress;
    if (jump)
        f = StretchValueAtStep(request, kind, request->step);
    else
        RevealEffectLayer(request);
    const Placed at = PlaceAt(request, kind, f);
    if (at.done && !jump) *done = 1;

    Scaled scaled;
    const bool drawn = at.width > 0 && at.height > 0;
    if (drawn) ReportEffectPiece(request, at.x, at.y, at.width, at.height, 0);
    if (drawn) {
        if (!state->scratch || (request->newMask && !state->scratchMask) ||
            (request->newAlpha && !state->scratchAlpha))
            return ERR_BITMAP;
        BitMap *mask = state->scratchMask, *alpha = state->scratchAlpha;
        if (ErrorCode code =
                ScaleBitMap(request->newBitMap, request->newMask, request->newAlpha, 0, 0, state->scratch, w,
                            h, at.width, at.height, 0, nullptr, &scaled.video, &mask, &alpha))
            return code;
        if (scaled.video) {
            scaled.bitmap = scaled.video;
        } else {
            if (request->newBitMap) scaled.bitmap = state->scratch;
            if (request->newMask) scaled.mask = mask;
            if (request->newAlpha) scaled.alpha = alpha;
        }
    }
    if (request->layerMode) {
        if (jump) {
            const EffectWorkingImage image = GetEffectWorkingImage(request);
            if (image.bitmap)
                BlitEffectPiece(nullptr, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, w, h, w, h,
                                image.width, image.height, nullptr, nullptr, request,
                                PIECE_FILL | PIECE_NOSHOW);
        } else if (request->reverse) {
            ClearUncovered(request, state, at);
        }
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (drawn && image.bitmap) {
            const int flags = (jump || request->silent || request->bufferedSteps) ? PIECE_NOSHOW : 0;
            BlitEffectPiece(scaled.bitmap, 0, 0, image.bitmap, image.mask, image.alpha, at.x, at.y, at.width,
                            at.height, at.width, at.height, image.width, image.height, scaled.mask,
                            scaled.alpha, request, flags);
        }
    } else if (drawn && !jump) {
        // Where the blit to the target would only copy, the blend goes straight there.
        const int dx = request->x + at.x, dy = request->y + at.y;
        DirectBltTarget target{};
        if (scaled.alpha &&
            FindDirectBltTarget(request->destBitMap, dx, dy, at.width, at.height, request->areaWidth,
                                request->areaHeight, request->blitFlags, nullptr, &target) &&
            BlendOverOld(request, scaled, at, target.bitmap, dx, dy)) {
            ShowDirectBlt(&target, dx, dy, at.width, at.height);
        } else {
            if (ErrorCode code = FlattenOverOld(request, state, &scaled, at)) return code;
            SafeBlt(request->vm, scaled.bitmap, 0, 0, request->destBitMap, dx, dy, at.width, at.height,
                    at.width, at.height, request->areaWidth, request->areaHeight, request->blitFlags, nullptr,
                    nullptr, nullptr);
        }
    }
    const int64_t next = Rising(request, kind) ? f + request->speed : f - request->speed;
    state->progress = static_cast<int32_t>(std::clamp<int64_t>(next, -1, int64_t{length} + 1));
    state->previousX = at.x;
    state->previousY = at.y;
    state->previousWidth = at.width;
    state->previousHeight = at.height;
    if (jump) return 0;
    request->step++;
    if (drawn)
        PresentEffectStep(request, EffectPresent::BufferedOnly);
    else if (request->reverse && request->layerMode && request->layerHasEffects)
        PresentEffectStep(request, EffectPresent::AlwaysLayer);
    return 0;
}

void StretchZoomCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<StretchState *>(request->rendererState);
    if (!state) return;
    ReturnEffectBitMap(state->scratch);
    DisposeMask(state->scratchMask);
    DisposeAlphaChannel(state->scratchAlpha);
    ReturnEffectBitMap(state->blend);
    state->scratch = state->scratchMask = state->scratchAlpha = state->blend = nullptr;
}
