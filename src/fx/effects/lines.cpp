// Interleaved lines: one column or row per step, the even ones from the start and then the
// odd ones back from the end (ids 36, 37), or an even line from the start and an odd line
// from the end in every step (ids 34, 35). The speed is not used.
#include "fx/effects/effect_bands.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

namespace
{

struct LinesState {
    int32_t first;  // P, or E1: the even line moving from the start
    int32_t second; // E2: the odd line moving from the end
};

ErrorCode RenderOneLine(EffectRequest *request, int32_t *done, bool columns)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    int length = columns ? request->width : request->height;
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(LinesState));
        if (error != 0) return error;
        request->count = EffectStepCount(2 * length, 2, 0);
        return 0;
    }
    auto *state = static_cast<LinesState *>(request->rendererState);
    if (request->step == 0) state->first = 0;
    RevealEffectLayer(request);
    int p = state->first;
    if (p >= 2 * length) *done = 1;
    int line = p;
    if (p >= length) {
        int back = 2 * length - p + 1;
        if (back < 0) back = 0;
        line = back < length - 1 ? back : length - 1;
    }
    DrawEffectBand(request, columns, line, 1);
    state->first += 2;
    request->step++;
    PresentEffectStep(request);
    return 0;
}

ErrorCode RenderTwoLines(EffectRequest *request, int32_t *done, bool columns)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    int length = columns ? request->width : request->height;
    int lastOdd = length % 2 != 0 ? length - 2 : length - 1;
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(LinesState));
        if (error != 0) return error;
        request->count = EffectStepCount(length, 2, 0);
        return 0;
    }
    auto *state = static_cast<LinesState *>(request->rendererState);
    if (request->step == 0) {
        state->first = 0;
        state->second = lastOdd;
    }
    RevealEffectLayer(request);
    if (state->first >= length) *done = 1;
    if (state->second < 0) state->second = 0;
    if (state->first > length - 1) state->first = length - 1;
    DrawEffectBand(request, columns, state->first, 1);
    DrawEffectBand(request, columns, state->second, 1);
    state->first += 2;
    state->second -= 2;
    request->step++;
    PresentEffectStep(request);
    return 0;
}

} // namespace

ErrorCode RenderVLines(EffectRequest *request, int32_t *done)
{
    return RenderOneLine(request, done, true);
}

ErrorCode RenderHLines(EffectRequest *request, int32_t *done)
{
    return RenderOneLine(request, done, false);
}

ErrorCode RenderVLines2(EffectRequest *request, int32_t *done)
{
    return RenderTwoLines(request, done, true);
}

ErrorCode RenderHLines2(EffectRequest *request, int32_t *done)
{
    return RenderTwoLines(request, done, false);
}
