// The split effects, whose two halves open from their middle lines outwards with two bands
// each, and up-and-down, whose eight columns open in four pairs, one from the top and one
// from the bottom.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr int HSPLIT = 108;

struct SplitState {
    int32_t upper; // a: the band that moves towards the half's start
    int32_t lower; // b: the band that moves towards its end
};

struct UpNDownState {
    int64_t distance; // p
    int32_t pair;
};

// Both take their step from the longer side, cut to 1 to 30 pixels.
int BandStep(const EffectRequest *request, int normal, int fast, int slow)
{
    const int longer = std::max(request->width, request->height);
    return std::clamp(EffectStepFromSpeed(request->speed, longer, normal, fast, slow), 1, 30);
}

} // namespace

ErrorCode RenderSplit(EffectRequest *request, int32_t *done)
{
    const bool columns = request->effect == HSPLIT;
    const int length = std::max(columns ? request->width : request->height, 0);
    const int middle = length / 4; // q, the middle line of the first half
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(SplitState))) return code;
        request->speed = BandStep(request, 120, 60, 240);
        auto *state = static_cast<SplitState *>(request->rendererState);
        state->upper = middle + request->speed;
        state->lower = middle - request->speed;
        request->count = EffectStepCount(middle + request->speed, request->speed, 1);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<SplitState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    const int step = request->speed;
    if (request->step == 0) {
        state->upper = middle + step;
        state->lower = middle - step;
    }
    RevealEffectLayer(request);
    state->upper -= step;
    state->lower = std::min(state->lower + step, length / 2);
    if (state->upper <= 0) {
        state->upper = 0;
        *done = 1;
    }
    for (const int offset : {0, length / 2 + length % 2}) {
        for (const int band : {state->upper, state->lower}) {
            if (columns)
                DrawEffectPiece(request, offset + band, 0, step, request->height);
            else
                DrawEffectPiece(request, 0, offset + band, request->width, step);
        }
    }
    if (*done) DrawEffectPiece(request, 0, 0, request->width, request->height);
    request->step++;
    PresentEffectStep(request);
    return 0;
}

ErrorCode RenderUpNDown(EffectRequest *request, int32_t *done)
{
    const int64_t height = std::max(request->height, 0);
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(UpNDownState))) return code;
        request->speed = BandStep(request, 60, 30, 120);
        request->count =
            EffectStepCount(static_cast<int>(std::min<int64_t>(4 * height, INT32_MAX)), request->speed, 0);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<UpNDownState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    const int step = request->speed;
    if (request->step == 0) {
        state->distance = 0;
        state->pair = 0;
    }
    RevealEffectLayer(request);
    const int64_t pair = height > 0 ? state->distance / height : 4;
    // A step larger than the height jumps past 4: stop there rather than read past the pairs.
    if (pair >= 4) {
        DrawEffectPiece(request, 0, 0, request->width, request->height);
        *done = 1;
    } else {
        // (column swept down, column swept up) of each pair.
        static constexpr int kPairs[4][2] = {{0, 1}, {3, 2}, {4, 5}, {7, 6}};
        const int column = request->width / 8 + 1;
        const int down = kPairs[pair][0] * column, up = kPairs[pair][1] * column;
        const int h = static_cast<int>(height);
        if (pair != state->pair) {
            state->pair = static_cast<int32_t>(pair);
            DrawEffectPiece(request, down, 0, column, step + 2);
            DrawEffectPiece(request, up, h - step - 1, column, step + 2);
        }
        const int offset = static_cast<int>(state->distance % height);
        int start = h - offset - step;
        if (start <= 0) start = 1;
        DrawEffectPiece(request, down, offset, column, step + 2);
        DrawEffectPiece(request, up, start - 1, column, step + 2);
    }
    state->distance += step;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
