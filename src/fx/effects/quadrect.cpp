// The quadrect and swiss effects: rectangles in the proportions of the area grow from the
// centres of the quadrants (two pairs in turn) or from the four corners, and each step
// draws only the ring between the previous rectangle and the new one.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>
#include <cstdint>

namespace
{

struct QuadRectState {
    int32_t width, height; // of the previous rectangle
    int32_t distance;
    int32_t base; // distance at the start of the second pair
    int32_t started;
    int32_t column; // 0: first pair, 1: second pair
};

struct SwissState {
    int32_t distance;
    int32_t width, height; // of the previous corner
};

struct Size {
    int width, height;
};

// The longer side gets d, the shorter one 1 + its share of d, at least 1.
Size ProportionalSize(const EffectRequest *request, int d)
{
    const int longer = std::max(request->width, request->height);
    const double ratio =
        longer > 0 ? static_cast<double>(std::min(request->width, request->height)) / longer : 1;
    const int shorter = std::max(1, static_cast<int>(1 + ratio * d));
    return request->width >= request->height ? Size{d, shorter} : Size{shorter, d};
}

int GrowStep(EffectRequest *request)
{
    const int longer = std::max(request->width, request->height);
    return std::clamp(EffectStepFromSpeed(request->speed, longer, 120, 60, 240), 1, 30);
}

} // namespace

ErrorCode RenderQuadRect(EffectRequest *request, int32_t *done)
{
    const int w = std::max(request->width, 0), h = std::max(request->height, 0);
    const int longer = std::max(w, h);
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(QuadRectState))) return code;
        request->speed = GrowStep(request);
        request->count = EffectStepCount(longer, request->speed, 1);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<QuadRectState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    if (request->step == 0) *state = QuadRectState{};
    RevealEffectLayer(request);
    state->distance += request->speed;
    const int halfW = w / 2, halfH = h / 2;
    Size size = ProportionalSize(request, state->distance - state->base);
    int ox = 0, oy = 0;
    if (size.width >= halfW) {
        size = {halfW, halfH};
    } else {
        ox = (halfW - size.width) / 2;
        oy = (halfH - size.height) / 2;
    }
    const int bw = (size.width - state->width) / 2 + 1, bh = (size.height - state->height) / 2 + 1;
    // The right and lower quadrants start past the middle line of an odd side.
    const int rightX = halfW + w % 2, lowerY = halfH + h % 2;
    const Size origins[2][2] = {{{0, 0}, {rightX, lowerY}}, {{rightX, 0}, {0, lowerY}}};
    for (const Size &origin : origins[state->column]) {
        const int qx = origin.width + ox, qy = origin.height + oy;
        DrawEffectPiece(request, qx, qy, bw, size.height);
        DrawEffectPiece(request, qx + bw, qy, state->width, bh);
        DrawEffectPiece(request, qx + size.width - bw, qy, bw, size.height);
        DrawEffectPiece(request, qx + bw, qy + size.height - bh, state->width, bh);
    }
    // A step of half the longer side or more reaches the end on the step that would switch
    // pairs: end there, within the count, rather than one step late.
    if (state->distance >= longer) {
        *done = 1;
        DrawEffectPiece(request, 0, 0, w, h);
    } else if (state->distance >= longer / 2 && !state->started) {
        state->width = state->height = 0;
        state->base = state->distance;
        state->column = state->started = 1;
    } else {
        state->width = size.width;
        state->height = size.height;
    }
    request->step++;
    PresentEffectStep(request);
    return 0;
}

ErrorCode RenderSwiss(EffectRequest *request, int32_t *done)
{
    const int w = std::max(request->width, 0), h = std::max(request->height, 0);
    const int half = std::max(w, h) / 2;
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(SwissState))) return code;
        request->speed = GrowStep(request);
        request->count = EffectStepCount(half, request->speed, 1);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<SwissState *>(request->rendererState);
    if (!state || request->phase != 1) return 0;
    if (request->step == 0) *state = SwissState{};
    RevealEffectLayer(request);
    state->distance += request->speed;
    const Size corner = ProportionalSize(request, state->distance);
    const int cw = corner.width, ch = corner.height, pw = state->width, ph = state->height;
    const int dw = cw - pw, dh = ch - ph;
    if (state->distance < half) {
        const int pieces[8][4] = {
            {pw, 0, dw, ch},          {0, ph, cw, dh},          // top-left
            {0, h - ch, cw, dh},      {pw, h - ph, dw, ph},     // bottom-left
            {w - cw, h - ch, cw, dh}, {w - cw, h - ph, dw, ph}, // bottom-right
            {w - cw, 0, dw, ch},      {w - cw, ph, cw, dh},     // top-right
        };
        for (const auto &p : pieces)
            DrawEffectPiece(request, p[0], p[1], p[2], p[3]);
    } else {
        *done = 1;
        DrawEffectPiece(request, 0, 0, w, h);
    }
    state->width = cw;
    state->height = ch;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
