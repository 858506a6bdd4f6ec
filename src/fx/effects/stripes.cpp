// The stripes effects: parallel stripes of the new picture grow from alternate ends, the
// even ones from the start edge and the odd ones from the far edge, one band per step.
#include "common/random.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace
{

struct StripesState {
    int32_t size;     // S, across the travel axis
    int32_t progress; // P, along it
};

int StripeSize(int id, int parameter, int travel, int cross)
{
    int size = 0;
    const int fixed = id % 7;
    if (fixed != 0) {
        size = 1 << fixed;
    } else if (parameter == EFFECT_RANDOM_PARAMETER) {
        const int r1 = RandomInt();
        const int r2 = RandomInt();
        // An area shorter than the divisor has no room for a random size.
        const int room = travel / (2 + r2 % 8);
        size = room > 0 ? r1 % room : 1;
    } else {
        size = parameter;
    }
    // Wider than the area is one stripe, and keeps the walk across it from overflowing.
    return std::clamp(size, 1, std::max(cross, 1));
}

// travel: along the stripes (L), cross: across them (C); vertical swaps x and y of pieces.
ErrorCode RenderStripes(EffectRequest *request, int32_t *done, bool vertical)
{
    const int travel = vertical ? request->height : request->width;
    const int cross = vertical ? request->width : request->height;
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(StripesState))) return code;
        auto *state = static_cast<StripesState *>(request->rendererState);
        state->size = StripeSize(request->effect, request->parameter, travel, cross);
        const int step = EffectStepFromSpeed(request->speed, travel, 70, 30, 200);
        request->speed = std::max(1, std::min(step, travel - 1));
        request->count = EffectStepCount(travel - request->speed, request->speed, 0);
        return 0;
    }
    // Stripes cannot draw a step directly: the engine replays them.
    auto *state = static_cast<StripesState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    const int step = request->speed;
    if (request->step == 0) state->progress = 0;
    RevealEffectLayer(request);
    if (state->progress >= travel - step) {
        state->progress = travel - step;
        *done = 1;
    }
    const int size = state->size;
    const int near = state->progress, far = travel - state->progress - step;
    for (int64_t c = 0; c < cross; c += 2 * int64_t{size}) {
        // The odd stripe may start past the area; the piece rule clips it away.
        const int even = static_cast<int>(c);
        const int odd = static_cast<int>(std::min<int64_t>(c + size, INT32_MAX));
        if (vertical) {
            DrawEffectPiece(request, even, near, size, step);
            DrawEffectPiece(request, odd, far, size, step);
        } else {
            DrawEffectPiece(request, near, even, step, size);
            DrawEffectPiece(request, far, odd, step, size);
        }
    }
    state->progress += step;
    request->step++;
    PresentEffectStep(request);
    return 0;
}

} // namespace

ErrorCode RenderHStripes(EffectRequest *request, int32_t *done)
{
    return RenderStripes(request, done, false);
}

ErrorCode RenderVStripes(EffectRequest *request, int32_t *done)
{
    return RenderStripes(request, done, true);
}
