// Bars (id 28): bars that widen inside every 16-pixel column, then deepen inside every
// 16-pixel row; quarters (id 29): the left half revealed downwards and the right half
// upwards, each half in two quarters at once.
#include "fx/effects/effect_bands.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

namespace
{

constexpr int kBarGrid = 16;
constexpr int kBarsEnd = 23; // 9 columns wide, then 16 rows deep: the whole grid cell

struct BarsState {
    int32_t progress; // P
};

struct QuartersState {
    int32_t halfWidth;  // A
    int32_t halfHeight; // B
    int32_t progress;   // P
    int32_t oddColumn;  // R: the last column of an odd width goes with the right half
};

} // namespace

ErrorCode RenderBars(EffectRequest *request, int32_t *done)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(BarsState));
        if (error != 0) return error;
        int step = EffectStepFromSpeed(request->speed, kBarGrid, 16, 8, 40);
        if (step > 8) step = 8;
        request->speed = step;
        request->count = EffectStepCount(kBarsEnd, step + 1, 0);
        return 0;
    }
    auto *state = static_cast<BarsState *>(request->rendererState);
    int width = request->width, height = request->height;
    if (request->step == 0) state->progress = 0;
    RevealEffectLayer(request);
    if (state->progress > kBarsEnd - 1) {
        state->progress = kBarsEnd;
        *done = 1;
    }
    int progress = state->progress;
    if (progress <= 8) {
        // The bars share their rows: drawn together, a row at a time.
        EffectColumns columns(request, 0, height);
        int cells = width / kBarGrid;
        for (int i = 0; i < cells; i++)
            columns.Add(kBarGrid * i, progress + 1);
        // Columns right of the last whole cell show at once.
        if (width - kBarGrid * cells > 0) columns.Add(kBarGrid * cells, width - kBarGrid * cells);
        columns.Draw();
    } else {
        int cells = height / kBarGrid;
        for (int i = 0; i < cells; i++)
            DrawEffectPiece(request, 0, kBarGrid * i, width, progress - 7);
        if (height - kBarGrid * cells > 0)
            DrawEffectPiece(request, 0, kBarGrid * cells, width, height - kBarGrid * cells);
    }
    state->progress += request->speed + 1;
    request->step++;
    PresentEffectStep(request);
    return 0;
}

ErrorCode RenderQuarters(EffectRequest *request, int32_t *done)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    int width = request->width, height = request->height;
    if (request->phase == 0) {
        ErrorCode error = AllocEffectState(request, sizeof(QuartersState));
        if (error != 0) return error;
        auto *state = static_cast<QuartersState *>(request->rendererState);
        state->halfWidth = width / 2;
        state->halfHeight = height / 2;
        state->oddColumn = width % 2;
        int step = EffectStepFromSpeed(request->speed, width, 70, 30, 200);
        if (step > height / 4) step = height / 4;
        request->speed = step;
        request->count = EffectStepCount(height - state->halfHeight - step - 1, step + 1, 0);
        return 0;
    }
    auto *state = static_cast<QuartersState *>(request->rendererState);
    int step = request->speed;
    int a = state->halfWidth, b = state->halfHeight;
    RevealEffectLayer(request);
    if (request->step == 0) state->progress = 0;
    int last = height - b - step - 1;
    if (state->progress >= last) {
        state->progress = last;
        *done = 1;
    }
    int p = state->progress, band = step + 1;
    DrawEffectPiece(request, 0, p, a, band);     // top left, down from the top edge
    DrawEffectPiece(request, 0, b + p, a, band); // bottom left, down from the middle
    int upper = height - p - b - band, lower = height - p - band;
    DrawEffectPiece(request, a, upper, a, band); // top right, up from the middle
    DrawEffectPiece(request, a, lower, a, band); // bottom right, up from the bottom edge
    if (state->oddColumn > 0) {
        DrawEffectPiece(request, 2 * a, upper, state->oddColumn, band);
        DrawEffectPiece(request, 2 * a, lower, state->oddColumn, band);
    }
    state->progress += band;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
