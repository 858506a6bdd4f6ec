// The diagonal effect: a staircase of square blocks sweeps from the top-left corner to the
// bottom-right one; block row k starts on step k + 1 and moves one block per step.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>
#include <cstdint>

namespace
{

struct DiagonalState {
    int64_t front; // along x, where row 0's block ends
    int32_t rows;  // active block rows
};

} // namespace

ErrorCode RenderDiagonal(EffectRequest *request, int32_t *done)
{
    const int64_t width = std::max(request->width, 0), height = std::max(request->height, 0);
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(DiagonalState))) return code;
        auto *state = static_cast<DiagonalState *>(request->rendererState);
        int block = EffectStepFromSpeed(request->speed, request->width, 60, 20, 130);
        if (block > width / 4) block = 1;
        request->speed = block;
        state->front = block;
        request->count =
            EffectStepCount(static_cast<int>(std::min<int64_t>(width + height - block, INT32_MAX)), block, 0);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<DiagonalState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    const int64_t block = request->speed;
    if (request->step == 0) {
        state->front = block;
        state->rows = 0;
    }
    if (state->front >= width + height) {
        state->front = width + height;
        *done = 1;
    }
    RevealEffectLayer(request);
    state->rows = static_cast<int32_t>(std::min<int64_t>(int64_t{state->rows} + 1, height / block + 1));
    // Row k's block starts at front - (k + 1) x block: only rows whose block meets the area
    // are drawn, the others lie left or right of it.
    const int64_t first = std::max<int64_t>(0, (state->front - width) / block - 1);
    for (int64_t k = first; k < state->rows; k++) {
        const int64_t bx = state->front - (k + 1) * block;
        if (bx < 0) break;
        if (bx >= width) continue;
        DrawEffectPiece(request, static_cast<int>(bx), static_cast<int>(k * block), static_cast<int>(block),
                        static_cast<int>(block));
    }
    state->front += block;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
