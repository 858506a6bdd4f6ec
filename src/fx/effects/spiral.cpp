// The spiral effect: blocks walk clockwise round a grid of 7 columns and 6 rows, ring by
// ring, until the middle of the two middle rows; the set-up walks once to count the steps.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>
#include <cstdint>

namespace
{

struct SpiralState {
    int64_t position; // q, along the current segment
    int32_t segment;  // 0 to 11
    int32_t xs[7];    // column positions
    int32_t ys[6];    // row positions
    int32_t bottom;   // H - 1, where column 6 ends
};

struct Segment {
    bool vertical;
    int line;     // the column (vertical) or row walked
    int end;      // position where it ends
    int64_t next; // where the next segment starts
};

Segment SegmentOf(const SpiralState &s, int step)
{
    const int32_t *x = s.xs, *y = s.ys;
    switch (s.segment) {
    case 0:
        return {true, x[6], s.bottom, int64_t{x[6]} - step};
    case 1:
        return {false, y[5], 0, int64_t{y[5]} - step};
    case 2:
        return {true, x[0], 0, x[1]};
    case 3:
        return {false, y[0], x[6], y[1]};
    case 4:
        return {true, x[5], y[5], int64_t{x[5]} - step};
    case 5:
        return {false, y[4], x[1], int64_t{y[4]} - step};
    case 6:
        return {true, x[1], y[1], x[2]};
    case 7:
        return {false, y[1], x[5], y[2]};
    case 8:
        return {true, x[4], y[4], int64_t{x[4]} - step};
    case 9:
        return {false, y[3], x[2], int64_t{y[3]} - step};
    case 10:
        return {true, x[2], y[2], x[3]};
    default:
        return {false, y[2], x[4], 0};
    }
}

// One step of the walk: draws its block when asked; true after the last one.
bool WalkSpiral(EffectRequest *request, SpiralState *state, bool draw)
{
    const int step = request->speed;
    const Segment segment = SegmentOf(*state, step);
    if (draw) {
        const int q = static_cast<int>(state->position);
        const int columnWidth = state->xs[1], rowHeight = state->ys[1];
        if (segment.vertical)
            DrawEffectPiece(request, segment.line, q, columnWidth, step);
        else
            DrawEffectPiece(request, q, segment.line, step, rowHeight);
    }
    if (state->position == segment.end) {
        if (state->segment == 11) return true;
        state->segment++;
        state->position = segment.next;
        return false;
    }
    // Even segments of the outer columns and the rows walked rightwards move forwards.
    static constexpr bool kForwards[12] = {true,  false, false, true,  true,  false,
                                           false, true,  true,  false, false, true};
    if (kForwards[state->segment])
        state->position = std::min<int64_t>(state->position + step, segment.end);
    else
        state->position = std::max<int64_t>(state->position - step, segment.end);
    return false;
}

void StartSpiral(SpiralState *state)
{
    state->position = 0;
    state->segment = 0;
}

} // namespace

ErrorCode RenderSpiral(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(SpiralState))) return code;
        auto *state = static_cast<SpiralState *>(request->rendererState);
        request->speed = EffectStepFromTable(request->speed, 10, 15, 5, 30);
        const int w = std::max(request->width, 0), h = std::max(request->height, 0);
        const int cw = w / 7 + 1, rh = h / 6 + 1;
        for (int i = 0; i < 4; i++)
            state->xs[i] = i * cw;
        for (int i = 4; i < 7; i++)
            state->xs[i] = w - (7 - i) * cw;
        for (int i = 0; i < 4; i++)
            state->ys[i] = i * rh;
        for (int i = 4; i < 6; i++)
            state->ys[i] = h - (6 - i) * rh;
        state->bottom = h - 1;
        StartSpiral(state);
        int count = 1;
        while (!WalkSpiral(request, state, false))
            count++;
        request->count = count;
        StartSpiral(state);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<SpiralState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    if (request->step == 0) StartSpiral(state);
    RevealEffectLayer(request);
    if (WalkSpiral(request, state, true)) *done = 1;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
