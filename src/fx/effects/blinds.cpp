// The venetian blinds: slats of a fixed size that all open at once from their start edge,
// horizontal (ids 14-18) or vertical (ids 19-23).
#include "fx/effects/effect_bands.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

namespace
{

struct BlindsState {
    int32_t slat;     // S
    int32_t slats;    // N: whole slats across the area
    int32_t progress; // P: how far every slat is open
};

ErrorCode RenderBlinds(EffectRequest *request, int32_t *done, int firstId, bool vertical)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(BlindsState));
        if (error != 0) return error;
        auto *state = static_cast<BlindsState *>(request->rendererState);
        state->slat = 8 << (request->effect - firstId);
        state->slats = (vertical ? request->width : request->height) / state->slat;
        int step = EffectStepFromSpeed(request->speed, state->slat, 8, 3, 20);
        if (step > state->slat / 2) step = state->slat / 2;
        request->speed = step;
        state->progress = step;
        request->count = EffectStepCount(state->slat - step, step, 0);
        return 0;
    }
    auto *state = static_cast<BlindsState *>(request->rendererState);
    int step = request->speed;
    if (request->step == 0) state->progress = step;
    RevealEffectLayer(request);
    if (state->progress >= state->slat) {
        state->progress = state->slat;
        *done = 1;
    }
    // One slat more than the whole ones: the last is partial or wholly clipped. Vertical slats
    // share their rows and go together, a row at a time.
    EffectColumns columns(request, 0, request->height);
    for (int i = 0; i <= state->slats; i++) {
        int at = state->progress + i * state->slat - step;
        if (vertical)
            columns.Add(at, step);
        else
            DrawEffectBand(request, false, at, step);
    }
    columns.Draw();
    state->progress += step;
    request->step++;
    PresentEffectStep(request);
    return 0;
}

} // namespace

ErrorCode RenderHBlinds(EffectRequest *request, int32_t *done)
{
    return RenderBlinds(request, done, 14, false);
}

ErrorCode RenderVBlinds(EffectRequest *request, int32_t *done)
{
    return RenderBlinds(request, done, 19, true);
}
