// The curtains: two edges that move outwards from the middle line (opening) or inwards from
// the outer edges (closing), across the width (ids 24, 25) or the height (ids 26, 27).
#include "fx/effects/effect_bands.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

namespace
{

struct CurtainState {
    int32_t edge1; // E1: moves towards the start (opening) or from it (closing)
    int32_t edge2; // E2: moves towards the end (opening) or from it (closing)
};

ErrorCode RenderCurtain(EffectRequest *request, int32_t *done, bool acrossWidth, bool opening)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    int length = acrossWidth ? request->width : request->height;
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(CurtainState));
        if (error != 0) return error;
        int step = EffectStepFromSpeed(request->speed, length, 140, 60, 320);
        // A closing step above half the length falls back to the slowest form, which keeps
        // the two edges from crossing in one step.
        if (opening && step > length / 4) step = length / 4;
        if (!opening && step > length / 2) step = 1;
        request->speed = step;
        if (opening)
            request->count = EffectStepCount(length - step - (length / 2 - 1) - 1, step + 1, 0);
        else
            request->count = EffectStepCount(length / 2, step + 1, 0);
        return 0;
    }
    auto *state = static_cast<CurtainState *>(request->rendererState);
    int step = request->speed;
    if (request->step == 0) {
        state->edge1 = opening ? length / 2 : 0;
        state->edge2 = opening ? length / 2 - 1 : length - 1;
    }
    RevealEffectLayer(request);
    if (opening) {
        if (state->edge2 >= length - step - 1) {
            state->edge2 = length - step - 1;
            *done = 1;
        }
        if (state->edge1 - step < 0) state->edge1 = step;
        DrawEffectBand(request, acrossWidth, state->edge2, step + 1);
        DrawEffectBand(request, acrossWidth, state->edge1 - step, step + 1);
        state->edge1 -= step + 1;
        state->edge2 += step + 1;
    } else {
        if (state->edge1 >= length / 2) {
            state->edge1 = length / 2;
            *done = 1;
        }
        DrawEffectBand(request, acrossWidth, state->edge1, step + 1);
        DrawEffectBand(request, acrossWidth, state->edge2 - step, step + 1);
        state->edge1 += step + 1;
        state->edge2 -= step + 1;
    }
    request->step++;
    PresentEffectStep(request);
    return 0;
}

} // namespace

ErrorCode RenderOpenCurtainV(EffectRequest *request, int32_t *done)
{
    return RenderCurtain(request, done, true, true);
}

ErrorCode RenderCloseCurtainV(EffectRequest *request, int32_t *done)
{
    return RenderCurtain(request, done, true, false);
}

ErrorCode RenderOpenCurtainH(EffectRequest *request, int32_t *done)
{
    return RenderCurtain(request, done, false, true);
}

ErrorCode RenderCloseCurtainH(EffectRequest *request, int32_t *done)
{
    return RenderCurtain(request, done, false, false);
}
