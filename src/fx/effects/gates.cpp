// The gate effects: the area splits at its middle line into two wings. Opening gates push
// the halves of the old picture out to opposite edges and reveal the new picture between
// them; closing gates bring the halves of the new picture in from the edges until they
// meet. Every step can be drawn directly from its number.
#include "fx/effects/renderers.h"
#include "fx/effects/whole_picture.h"
#include "fx/engine/transition_engine.h"

#include <algorithm>
#include <cstdint>

namespace
{

enum : int { REFRESH_OLD = 1, REFRESH_NEW = 2 };

// The edges along the gate axis: the bottom of the upper wing and the top of the lower one.
struct GateState {
    int64_t upper, lower;
};

// Rows (or columns, across the width) start to start + length - 1 of the picture, drawn at
// at along the same axis.
void DrawGateBand(EffectRequest *request, bool acrossWidth, BitMap *picture, int start, int64_t at,
                  int64_t length, int flags)
{
    // The wings never lie further off the area than its own length.
    const int64_t limit = int64_t{acrossWidth ? request->width : request->height} * 2;
    at = std::clamp<int64_t>(at, -limit, limit);
    length = std::clamp<int64_t>(length, 0, limit);
    const int W = request->width, H = request->height;
    const int a = static_cast<int>(at), n = static_cast<int>(length);
    if (acrossWidth)
        DrawPictureRect(request, picture, start, 0, W, H, a, 0, n, H, flags);
    else
        DrawPictureRect(request, picture, 0, start, W, H, 0, a, W, n, flags);
}

int GateStep(int speed, int length)
{
    // No longer than the axis: one step opens or closes the gate whole all the same.
    return std::min(EffectStepFromSpeed(speed, length, 80, 30, 200), std::max(length, 1));
}

void SetGateEdges(GateState *state, int length, int64_t n, int step)
{
    state->upper = (length + 1) / 2 - n * step;
    state->lower = length / 2 + n * step;
}

// The presentation after a step; a redraw of the whole step shows the whole layer image.
void PresentGateStep(EffectRequest *request, bool fullRedraw)
{
    PresentEffectStep(request, fullRedraw ? EffectPresent::AlwaysLayer : EffectPresent::Standard);
    request->step++;
}

ErrorCode RenderOpenGate(EffectRequest *request, int32_t *done, bool acrossWidth)
{
    const int L = acrossWidth ? request->width : request->height;
    const int middle = L / 2;
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(GateState))) return code;
        auto *state = static_cast<GateState *>(request->rendererState);
        request->speed = GateStep(request->speed, L);
        SetGateEdges(state, L, 1, request->speed);
        request->count = EffectStepCount(static_cast<int>(state->upper), request->speed, 0);
        return 0;
    }
    auto *state = static_cast<GateState *>(request->rendererState);
    if (!state) return 0;
    const int step = request->speed;
    if (request->phase == 2)
        SetGateEdges(state, L, request->step, step);
    else
        RevealEffectLayer(request);
    if (state->lower >= L || state->upper <= 0) {
        state->lower = L;
        state->upper = 0;
        *done = 1;
    }
    bool fullRedraw = false;
    if (request->bgpicEmu)
        fullRedraw = (RefreshEffectPictures(request, REFRESH_OLD | REFRESH_NEW) & REFRESH_NEW);
    const int64_t upper = state->upper, lower = state->lower;
    const int flags = fullRedraw ? PIECE_NOSHOW : 0;
    const bool whole = request->phase == 2 || fullRedraw;
    if (whole)
        DrawGateBand(request, acrossWidth, request->newBitMap, static_cast<int>(upper), upper,
                     lower - upper + 1, PIECE_NOSHOW);
    DrawGateBand(request, acrossWidth, request->oldBitMap, 0, upper - middle, middle, flags);
    if (!whole) {
        DrawGateBand(request, acrossWidth, request->newBitMap, static_cast<int>(upper), upper, step, flags);
        const int64_t from = std::max<int64_t>(lower - step, 0);
        DrawGateBand(request, acrossWidth, request->newBitMap, static_cast<int>(from), from, lower - from,
                     flags);
    }
    DrawGateBand(request, acrossWidth, request->oldBitMap, middle, lower, L - middle, flags);
    state->upper = upper - step;
    state->lower = lower + step;
    if (request->phase == 1) PresentGateStep(request, fullRedraw);
    return 0;
}

ErrorCode RenderCloseGate(EffectRequest *request, int32_t *done, bool acrossWidth)
{
    const int L = acrossWidth ? request->width : request->height;
    const int e = L / 2;
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(GateState))) return code;
        auto *state = static_cast<GateState *>(request->rendererState);
        const int step = request->speed = GateStep(request->speed, L);
        state->upper = step;
        state->lower = L - step;
        request->count = EffectStepCount(e - step, step, 0);
        if (request->layerMode) DrawWholePicture(request, request->oldBitMap, 0, 0, PIECE_NOSHOW);
        return 0;
    }
    auto *state = static_cast<GateState *>(request->rendererState);
    if (!state) return 0;
    const int step = request->speed;
    if (request->phase == 2) {
        DrawWholePicture(request, request->oldBitMap, 0, 0, PIECE_NOSHOW);
        state->upper = int64_t{request->step} * step;
        state->lower = L - state->upper;
    } else {
        RevealEffectLayer(request);
    }
    if (state->lower <= L - e || state->upper >= e) {
        state->lower = L - e;
        state->upper = e;
    }
    const int64_t upper = state->upper, lower = state->lower;
    bool fullRedraw = false;
    if (request->bgpicEmu && (RefreshEffectPictures(request, REFRESH_OLD | REFRESH_NEW) & REFRESH_OLD)) {
        DrawGateBand(request, acrossWidth, request->oldBitMap, static_cast<int>(upper), upper,
                     lower - upper + 1, PIECE_NOSHOW);
        fullRedraw = true;
    }
    const int flags = fullRedraw ? PIECE_NOSHOW : 0;
    if (lower == L - e && upper == e) {
        *done = 1;
        DrawWholePicture(request, request->newBitMap, 0, 0, flags);
    } else {
        DrawGateBand(request, acrossWidth, request->newBitMap, 0, upper - e, e, flags);
        DrawGateBand(request, acrossWidth, request->newBitMap, e, lower, L - e, flags);
    }
    state->upper = upper + step;
    state->lower = lower - step;
    if (request->phase == 1) PresentGateStep(request, fullRedraw);
    return 0;
}

} // namespace

ErrorCode RenderOpenGateH(EffectRequest *request, int32_t *done)
{
    return RenderOpenGate(request, done, false);
}

ErrorCode RenderCloseGateH(EffectRequest *request, int32_t *done)
{
    return RenderCloseGate(request, done, false);
}

ErrorCode RenderOpenGateV(EffectRequest *request, int32_t *done)
{
    return RenderOpenGate(request, done, true);
}

ErrorCode RenderCloseGateV(EffectRequest *request, int32_t *done)
{
    return RenderCloseGate(request, done, true);
}
