// The zoom, flip-coin and crush effects: whole pictures scaled (nearest) to a rectangle that
// changes every step. Zooms shrink the old picture to the centre and grow the new one out of
// it, or magnify the old picture's centre and then unmagnify the new one; flip coins squash
// the old picture to a line and stretch the new one out of it; crushes squeeze the old
// picture towards one edge while the new one grows from the other.
#include "fx/effects/renderers.h"
#include "fx/effects/whole_picture.h"
#include "fx/engine/transition_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace
{

enum : int { ZOOMIN = 118, ZOOMOUT, CRUSHLEFT, CRUSHRIGHT, CRUSHTOP, CRUSHBOTTOM };
enum : int { VFLIPCOIN = 124, VLOWFLIPCOIN, HFLIPCOIN, HLOWFLIPCOIN };
enum : int { REFRESH_OLD = 1, REFRESH_NEW = 2 };

struct Rect {
    int x, y, width, height;
};

// Zooms and flip coins: the progress and the rectangle drawn in the step before.
struct ShrinkState {
    ScaledPieceState pieces;
    int64_t p;
    Rect previous;
};

struct CrushState {
    ScaledPieceState pieces;
    int64_t p;
};

// The step of these effects, no longer than limit: a longer one ends in one step all the same.
int MoverStep(int speed, int length, int64_t limit)
{
    return static_cast<int>(
        std::min<int64_t>(EffectStepFromSpeed(speed, length, 60, 30, 120), std::max<int64_t>(limit, 1)));
}

ErrorCode SetUpShrink(EffectRequest *request, int length)
{
    if (ErrorCode code = AllocScaledPieceState(request, sizeof(ShrinkState))) return code;
    auto *state = static_cast<ShrinkState *>(request->rendererState);
    const int step = request->speed = MoverStep(request->speed, length, 2 * int64_t{length});
    state->p = step;
    state->previous = Rect{0, 0, request->width, request->height};
    request->count = EffectStepCount(2 * length - step, step, 0);
    return 0;
}

// The start of a step: phase 1 reveals the layer, a jump first fills the whole area when
// the effect fills behind its picture. The piece flags of the step.
int BeginStep(EffectRequest *request, bool fills, uint32_t colour)
{
    if (request->phase == 1)
        RevealEffectLayer(request);
    else if (fills)
        FillEffectRect(request, 0, 0, request->width, request->height, colour, PIECE_NOSHOW);
    return request->phase == 2 || request->silent || request->bufferedSteps ? PIECE_NOSHOW : 0;
}

void FillStrip(EffectRequest *request, int x, int y, int width, int height, uint32_t colour, int flags)
{
    if (width > 0 && height > 0) FillEffectRect(request, x, y, width, height, colour, flags);
}

// The progress of a step: carried from step to step, or worked out for a jump.
int64_t Progress(const EffectRequest *request, int64_t carried)
{
    return request->phase == 2 ? int64_t{request->step} * request->speed : carried;
}

void EndStep(EffectRequest *request)
{
    if (request->phase != 1) return;
    request->step++;
    PresentEffectStep(request);
}

} // namespace

ErrorCode RenderZoomInOut(EffectRequest *request, int32_t *done)
{
    const int W = request->width, H = request->height, L = std::max(W, H);
    const bool in = request->effect == ZOOMIN;
    if (request->phase == 0) {
        if (in) MoverFillColour(request);
        return SetUpShrink(request, L);
    }
    auto *state = static_cast<ShrinkState *>(request->rendererState);
    if (!state) return 0;
    const uint32_t colour = in ? MoverFillColour(request) : 0;
    const int deferred = BeginStep(request, in, colour);
    int64_t p = Progress(request, state->p);
    int w = W, h = H;
    if (p >= 2 * int64_t{L}) {
        p = 2 * int64_t{L};
        *done = 1;
    } else {
        const int e = static_cast<int>(std::max<int64_t>(std::llabs(L - p), 1));
        // Never past the area: only the jump to step 0 would ask for one line more.
        if (W < H) {
            h = std::min(e, H);
            w = std::clamp(static_cast<int>(double(e) * W / H + 1.0), 1, W);
        } else {
            w = std::min(e, W);
            h = std::clamp(static_cast<int>(double(e) * H / W + 1.0), 1, H);
        }
    }
    const int ox = (W - w) / 2, oy = (H - h) / 2;
    const bool oldShown = p <= L;
    if (request->bgpicEmu) RefreshEffectPictures(request, oldShown ? REFRESH_OLD | REFRESH_NEW : REFRESH_NEW);
    BitMap *picture = oldShown ? request->oldBitMap : request->newBitMap;
    const ErrorCode code = in ? DrawScaledPicture(request, picture, 0, 0, W, H, ox, oy, w, h, deferred)
                              : DrawScaledPicture(request, picture, ox, oy, w, h, 0, 0, W, H, deferred);
    if (code) return code;
    if (in && oldShown) {
        const Rect &r = state->previous;
        if (request->phase == 1) {
            FillStrip(request, r.x, r.y, ox - r.x + 1, r.height, colour, deferred);
            FillStrip(request, r.x, r.y, r.width, oy - r.y + 1, colour, deferred);
            FillStrip(request, ox + w - 1, r.y, r.x + r.width - ox - w + 1, r.height, colour, deferred);
            FillStrip(request, r.x, oy + h - 1, r.width, r.y + r.height - oy - h + 1, colour, deferred);
        }
        // A jump keeps it too, so that the steps after it fill from where it left off.
        state->previous = Rect{ox, oy, w, h};
    }
    state->p = p + request->speed;
    EndStep(request);
    return 0;
}

ErrorCode RenderFlipCoin(EffectRequest *request, int32_t *done)
{
    const int W = request->width, H = request->height;
    const int id = request->effect;
    const bool bandAcross = id == VFLIPCOIN || id == VLOWFLIPCOIN; // a full-width band
    const int L = bandAcross ? H : W;
    if (request->phase == 0) {
        MoverFillColour(request);
        return SetUpShrink(request, L);
    }
    auto *state = static_cast<ShrinkState *>(request->rendererState);
    if (!state) return 0;
    const uint32_t colour = MoverFillColour(request);
    const int deferred = BeginStep(request, true, colour);
    const int64_t c = Progress(request, state->p);
    if (c >= 2 * int64_t{L}) *done = 1;
    // The last band would outgrow the area when 2L is no multiple of the step: it ends at
    // the area's size, so that the last frame is the new picture itself.
    const int d = static_cast<int>(std::clamp<int64_t>(std::llabs(L - c), 1, L));
    Rect band{};
    switch (id) {
    case VFLIPCOIN:
        band = Rect{0, (H - d) / 2, W, d};
        break;
    case VLOWFLIPCOIN:
        band = Rect{0, H - d, W, d};
        break;
    case HFLIPCOIN:
        band = Rect{(W - d) / 2, 0, d, H};
        break;
    default:
        band = Rect{W - d, 0, d, H};
        break;
    }
    const bool oldShown = c <= L;
    if (request->bgpicEmu) RefreshEffectPictures(request, oldShown ? REFRESH_OLD | REFRESH_NEW : REFRESH_NEW);
    BitMap *picture = oldShown ? request->oldBitMap : request->newBitMap;
    if (ErrorCode code = DrawScaledPicture(request, picture, 0, 0, W, H, band.x, band.y, band.width,
                                           band.height, deferred))
        return code;
    if (oldShown) {
        const Rect &r = state->previous;
        if (request->phase == 1) {
            switch (id) {
            case VFLIPCOIN:
                FillStrip(request, r.x, r.y, r.width, band.y - r.y + 1, colour, deferred);
                FillStrip(request, r.x, band.y + d - 1, r.width, r.y + r.height - band.y - d + 1, colour,
                          deferred);
                break;
            case VLOWFLIPCOIN:
                FillStrip(request, 0, r.y, r.width, r.height - d, colour, deferred);
                break;
            case HFLIPCOIN:
                FillStrip(request, r.x, r.y, band.x - r.x + 1, r.height, colour, deferred);
                FillStrip(request, band.x + d - 1, r.y, r.x + r.width - band.x - d + 1, r.height, colour,
                          deferred);
                break;
            default:
                FillStrip(request, r.x, 0, r.width - d, r.height, colour, deferred);
                break;
            }
        }
        state->previous = band;
    }
    state->p = c + request->speed;
    EndStep(request);
    return 0;
}

ErrorCode RenderCrush(EffectRequest *request, int32_t *done)
{
    const int W = request->width, H = request->height;
    const int id = request->effect;
    const bool acrossWidth = id == CRUSHLEFT || id == CRUSHRIGHT;
    const int L = acrossWidth ? W : H;
    if (request->phase == 0) {
        if (ErrorCode code = AllocScaledPieceState(request, sizeof(CrushState))) return code;
        const int step = request->speed = MoverStep(request->speed, L, L);
        static_cast<CrushState *>(request->rendererState)->p = step;
        request->count = EffectStepCount(L - step, step, 0);
        return 0;
    }
    auto *state = static_cast<CrushState *>(request->rendererState);
    if (!state) return 0;
    const int deferred = BeginStep(request, false, 0);
    int64_t p = Progress(request, state->p);
    int64_t n = p;
    if (n >= L) {
        n = L;
        *done = 1;
    }
    if (request->bgpicEmu) RefreshEffectPictures(request, REFRESH_OLD | REFRESH_NEW);
    // The new band at the growing edge, the old picture squeezed into the rest.
    const int grown = static_cast<int>(n), rest = L - grown;
    const bool fromFar = id == CRUSHRIGHT || id == CRUSHBOTTOM;
    const int newAt = fromFar ? rest : 0, oldAt = fromFar ? 0 : grown;
    auto band = [&](BitMap *picture, int at, int size) -> ErrorCode {
        if (size <= 0) return 0;
        if (acrossWidth) return DrawScaledPicture(request, picture, 0, 0, W, H, at, 0, size, H, deferred);
        return DrawScaledPicture(request, picture, 0, 0, W, H, 0, at, W, size, deferred);
    };
    if (ErrorCode code = band(request->newBitMap, newAt, grown)) return code;
    if (ErrorCode code = band(request->oldBitMap, oldAt, rest)) return code;
    state->p = p + request->speed;
    EndStep(request);
    return 0;
}
