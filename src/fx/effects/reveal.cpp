// Edge reveals: the new picture wiped in from one edge, one band per step (ids 30-33).
#include "fx/effects/effect_bands.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

namespace
{

struct RevealState {
    int32_t position; // P: where the next band starts (forward) or ends (backward)
};

ErrorCode RenderReveal(EffectRequest *request, int32_t *done, bool acrossWidth, bool forward)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    int length = acrossWidth ? request->width : request->height;
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(RevealState));
        if (error != 0) return error;
        int step = EffectStepFromSpeed(request->speed, length, 70, 30, 200);
        // Across the width a step above half of it falls back to the slowest form.
        if (acrossWidth && step > length / 2) step = 1;
        if (!acrossWidth && step > length / 2) step = length / 2;
        request->speed = step;
        request->count = EffectStepCount(length - step - 1, step + 1, 0);
        return 0;
    }
    auto *state = static_cast<RevealState *>(request->rendererState);
    int step = request->speed;
    RevealEffectLayer(request);
    if (forward) {
        if (request->step == 0) state->position = 0;
        if (state->position >= length - step - 1) {
            // The last band ends at the far edge; on an area thinner than the band it
            // starts at the near one, since a piece left of the area would not be drawn.
            state->position = length - step - 1 > 0 ? length - step - 1 : 0;
            *done = 1;
        }
        DrawEffectBand(request, acrossWidth, state->position, step + 1);
        state->position += step + 1;
    } else {
        if (request->step == 0) state->position = length - 1;
        if (step >= state->position) {
            state->position = step;
            *done = 1;
        }
        DrawEffectBand(request, acrossWidth, state->position - step, step + 1);
        state->position -= step + 1;
    }
    request->step++;
    PresentEffectStep(request);
    return 0;
}

} // namespace

ErrorCode RenderRevealLeft(EffectRequest *request, int32_t *done)
{
    return RenderReveal(request, done, true, true);
}

ErrorCode RenderRevealRight(EffectRequest *request, int32_t *done)
{
    return RenderReveal(request, done, true, false);
}

ErrorCode RenderRevealTop(EffectRequest *request, int32_t *done)
{
    return RenderReveal(request, done, false, true);
}

ErrorCode RenderRevealBottom(EffectRequest *request, int32_t *done)
{
    return RenderReveal(request, done, false, false);
}
