// The turndown effects: a page folded along the middle line. In the first half the old
// picture's half at the starting edge is squashed towards the middle while the new
// picture's same half is stretched in behind it; in the second half the new picture's other
// half unfolds from the middle over the rest of the old one.
#include "fx/effects/renderers.h"
#include "fx/effects/whole_picture.h"
#include "fx/engine/transition_engine.h"

#include <algorithm>
#include <cstdint>

namespace
{

enum : int { TURNDOWNTOP = 128, TURNDOWNBOTTOM, TURNDOWNLEFT, TURNDOWNRIGHT };
enum : int { REFRESH_OLD = 1, REFRESH_NEW = 2 };

struct TurnDownState {
    ScaledPieceState pieces;
    int64_t p;
};

// The fold's geometry: the axis (rows, or columns across the width), its length and middle,
// and whether the fold starts at the far edge (bottom or right).
struct Fold {
    bool acrossWidth, fromFar;
    int length, half;
};

Fold FoldOf(const EffectRequest *request)
{
    Fold fold{};
    fold.acrossWidth = request->effect == TURNDOWNLEFT || request->effect == TURNDOWNRIGHT;
    fold.fromFar = request->effect == TURNDOWNBOTTOM || request->effect == TURNDOWNRIGHT;
    fold.length = fold.acrossWidth ? request->width : request->height;
    fold.half = fold.length / 2;
    return fold;
}

// Lines start to start + count - 1 of a picture scaled to size lines at at.
ErrorCode ScaledLines(EffectRequest *request, const Fold &fold, BitMap *picture, int start, int count, int at,
                      int size, int flags)
{
    const int W = request->width, H = request->height;
    if (fold.acrossWidth)
        return DrawScaledPicture(request, picture, start, 0, count, H, at, 0, size, H, flags);
    return DrawScaledPicture(request, picture, 0, start, W, count, 0, at, W, size, flags);
}

// Lines start to start + count - 1 of a picture copied to the same place.
void PlainLines(EffectRequest *request, const Fold &fold, BitMap *picture, int start, int count, int flags)
{
    const int W = request->width, H = request->height;
    if (count <= 0) return;
    if (fold.acrossWidth)
        DrawPictureRect(request, picture, start, 0, W, H, start, 0, count, H, flags);
    else
        DrawPictureRect(request, picture, 0, start, W, H, 0, start, W, count, flags);
}

// The scaled pieces of the fold at position p (0 < p < length).
ErrorCode DrawFold(EffectRequest *request, const Fold &fold, int p, int flags)
{
    const int L = fold.length, J = fold.half, step = request->speed;
    const bool odd = L % 2 != 0;
    if (p <= J) {
        // The first half: the new half stretched in, the old half squashed beside it.
        const bool last = int64_t{p} + step > J;
        const int d = last ? J : p;
        const int newStart = fold.fromFar ? J : 0;
        const int newAt = fold.fromFar ? L - d : 0;
        if (ErrorCode code = ScaledLines(request, fold, request->newBitMap, newStart, J, newAt, d, flags))
            return code;
        if (last) return 0;
        return ScaledLines(request, fold, request->oldBitMap, newStart, J, fold.fromFar ? J : d, J - p,
                           flags);
    }
    // The second half: the other new half unfolding from the middle.
    if (!fold.fromFar) return ScaledLines(request, fold, request->newBitMap, J, L - J, J, p - J, flags);
    return ScaledLines(request, fold, request->newBitMap, 0, odd ? J + 1 : J, L - p + (odd ? 1 : 0), p - J,
                       flags);
}

// Pictures of an emulated BGPic drawn again: the parts of them that the step does not draw.
void RedrawRefreshed(EffectRequest *request, const Fold &fold, int p, int refreshed)
{
    const int L = fold.length, J = fold.half;
    if (p > J) {
        if (refreshed & REFRESH_OLD) {
            if (fold.fromFar)
                PlainLines(request, fold, request->oldBitMap, 0, L - p + (L % 2 != 0 ? 1 : 0), 0);
            else
                PlainLines(request, fold, request->oldBitMap, p, L - p, 0);
        }
        if (refreshed & REFRESH_NEW)
            PlainLines(request, fold, request->newBitMap, fold.fromFar ? J : 0, J, 0);
    } else if (refreshed & REFRESH_OLD) {
        PlainLines(request, fold, request->oldBitMap, fold.fromFar ? 0 : J, J, 0);
    }
}

} // namespace

ErrorCode RenderTurnDown(EffectRequest *request, int32_t *done)
{
    const Fold fold = FoldOf(request);
    const int L = fold.length, J = fold.half;
    if (request->phase == 0) {
        if (ErrorCode code = AllocScaledPieceState(request, sizeof(TurnDownState))) return code;
        // A step longer than the axis ends the effect in one step as any longer one would.
        const int step = std::min(EffectStepFromSpeed(request->speed, L, 60, 30, 120), std::max(L, 1));
        request->speed = step;
        static_cast<TurnDownState *>(request->rendererState)->p = step;
        request->count = EffectStepCount(L - step, step, 0);
        if (request->layerMode) DrawWholePicture(request, request->oldBitMap, 0, 0, PIECE_NOSHOW);
        return 0;
    }
    auto *state = static_cast<TurnDownState *>(request->rendererState);
    if (!state) return 0;
    const int step = request->speed;
    int64_t p = state->p;
    if (request->phase == 1)
        RevealEffectLayer(request);
    else
        p = int64_t{request->step} * step;
    bool finished = false;
    if (p >= L) {
        p = L;
        finished = true;
        *done = 1;
    }
    const int q = static_cast<int>(p);
    const int refreshed = request->bgpicEmu ? RefreshEffectPictures(request, REFRESH_OLD | REFRESH_NEW) : 0;
    if (request->phase == 2) {
        // The whole state of the step: the old picture where the fold has not reached, the
        // new half that the first half completed, and the pieces of this step and the one
        // before (a gap line of an odd fold still shows the step before).
        DrawWholePicture(request, request->oldBitMap, 0, 0, 0);
        if (q > J && step <= J)
            if (ErrorCode code = DrawFold(request, fold, J / step * step, 0)) return code;
        if (request->step >= 2 && !finished)
            if (ErrorCode code = DrawFold(request, fold, q - step, 0)) return code;
    } else if (refreshed) {
        RedrawRefreshed(request, fold, q, refreshed);
    }
    // Step 0 of a jump is the old picture alone.
    if (q > 0)
        if (ErrorCode code = DrawFold(request, fold, q, 0)) return code;
    if (finished) DrawWholePicture(request, request->newBitMap, 0, 0, 0);
    state->p = p + step;
    if (request->phase != 1) return 0;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
