// Rectangles that keep the area's proportions: one grows from an anchor point to the whole
// area (ids 38-46), the other shrinks from the whole area towards an anchor and reveals the
// picture outside it (ids 88-96). Each step draws only the ring between two rectangles.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>

namespace
{

enum class Align { Start, Centre, End };

struct Anchor {
    Align x, y;
};

constexpr Anchor kCentre{Align::Centre, Align::Centre}, kTopCentre{Align::Centre, Align::Start},
    kTopRight{Align::End, Align::Start}, kRightCentre{Align::End, Align::Centre},
    kBottomRight{Align::End, Align::End}, kBottomCentre{Align::Centre, Align::End},
    kBottomLeft{Align::Start, Align::End}, kLeftCentre{Align::Start, Align::Centre},
    kTopLeft{Align::Start, Align::Start};

constexpr bool operator==(Anchor a, Anchor b)
{
    return a.x == b.x && a.y == b.y;
}

// Ids 38-46 in order.
constexpr Anchor kGrowAnchors[] = {kCentre,       kTopCentre,  kTopRight,   kRightCentre, kBottomRight,
                                   kBottomCentre, kBottomLeft, kLeftCentre, kTopLeft};
// Ids 88-96 in order: the shrinking rectangle ends opposite the side its name gives.
constexpr Anchor kShrinkAnchors[] = {kCentre,    kBottomCentre, kBottomLeft,  kLeftCentre, kTopLeft,
                                     kTopCentre, kTopRight,     kRightCentre, kBottomRight};

struct RectState {
    int32_t size;      // S: the larger side of the current rectangle
    int32_t previousX; // shrinking: the previous rectangle's offset in the area
    int32_t previousY;
};

struct Extent {
    int width, height;
};

// The rectangle whose larger side is size; the smaller side keeps the area's proportions
// and is at least 1, so a square area gives rectangles one pixel higher than wide.
Extent RectangleFor(const EffectRequest *request, int size)
{
    int width = request->width, height = request->height;
    int larger = std::max(width, height);
    double ratio = larger > 0 ? static_cast<double>(std::min(width, height)) / larger : 0.0;
    int smaller = std::max(1, static_cast<int>(ratio * size + 1.0));
    if (width < height) return {smaller, size};
    return {size, smaller};
}

int LargerSide(const EffectRequest *request)
{
    return std::max(request->width, request->height);
}

ErrorCode SetUpRect(EffectRequest *request, bool growing)
{
    ErrorCode error = AllocEffectState(request, sizeof(RectState));
    if (error != 0) return error;
    int larger = LargerSide(request);
    int step = EffectStepFromSpeed(request->speed, larger, 70, 30, 200);
    // A step above a quarter of the larger side falls back to the slowest form.
    if (step > larger / 4) step = 1;
    request->speed = step;
    request->count = EffectStepCount(larger - step, step, 0);
    auto *state = static_cast<RectState *>(request->rendererState);
    state->size = growing ? step : larger - step;
    return 0;
}

} // namespace

ErrorCode RenderRect(EffectRequest *request, int32_t *done)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    if (request->phase == 0) return SetUpRect(request, true);
    auto *state = static_cast<RectState *>(request->rendererState);
    Anchor anchor = kGrowAnchors[request->effect - 38];
    int step = request->speed, larger = LargerSide(request);
    if (request->step == 0) state->size = step;
    RevealEffectLayer(request);

    Extent current{request->width, request->height};
    if (state->size < larger) {
        current = RectangleFor(request, state->size);
    } else {
        state->size -= step;
        *done = 1;
    }
    int e = current.width, u = current.height;
    // Offset by anchor; a centred rectangle with an odd slack grows a pixel to stay centred.
    auto place = [](Align align, int slack, int *side) {
        if (align == Align::Start) return 0;
        if (align == Align::End) return slack;
        *side += slack % 2;
        return slack / 2;
    };
    int slackX = request->width - e, slackY = request->height - u;
    int ox = place(anchor.x, slackX, &e);
    int oy = place(anchor.y, slackY, &u);

    // The last step's previous size can drop below 0 on a one-pixel area.
    Extent previous = RectangleFor(request, std::max(0, state->size - step));
    state->size += step;
    int pw = previous.width, ph = previous.height;
    int dw = e - pw, dh = u - ph;
    int qw = dw / 2, qh = dh / 2, rw = qw + dw % 2, rh = qh + dh % 2;
    auto strip = [&](int x, int y, int w, int h) { DrawEffectPiece(request, ox + x, oy + y, w, h); };
    if (anchor == kCentre) {
        strip(0, 0, qw, u);
        strip(qw, qh + ph, e - qw, rh);
        strip(qw, 0, e - qw, qh);
        strip(qw + pw, qh, rw, ph);
    } else if (anchor == kTopCentre) {
        strip(0, 0, qw, u);
        strip(qw + pw, 0, rw, u);
        strip(qw, ph, pw, dh);
    } else if (anchor == kTopRight) {
        strip(0, 0, dw, u);
        strip(dw, ph, pw, dh);
    } else if (anchor == kRightCentre) {
        strip(0, 0, e, qh);
        strip(0, qh + ph, e, rh);
        strip(0, qh, dw, ph);
    } else if (anchor == kBottomRight) {
        strip(0, 0, dw, u);
        strip(dw, 0, pw, dh);
    } else if (anchor == kBottomCentre) {
        strip(0, 0, qw, u);
        strip(qw + pw, 0, rw, u);
        strip(qw, 0, pw, dh);
    } else if (anchor == kBottomLeft) {
        strip(0, 0, e, dh);
        strip(pw, dh, dw, ph);
    } else if (anchor == kLeftCentre) {
        strip(0, 0, e, qh);
        strip(0, qh + ph, e, rh);
        strip(pw, qh, dw, ph);
    } else {
        strip(0, ph, e, dh);
        strip(pw, 0, dw, ph);
    }
    request->step++;
    PresentEffectStep(request);
    return 0;
}

ErrorCode RenderRectBack(EffectRequest *request, int32_t *done)
{
    if (request->phase == 2) return 0; // replayed, never drawn directly
    if (request->phase == 0) return SetUpRect(request, false);
    auto *state = static_cast<RectState *>(request->rendererState);
    Anchor anchor = kShrinkAnchors[request->effect - 88];
    int step = request->speed, width = request->width, height = request->height;
    if (request->step == 0) {
        state->size = LargerSide(request) - step;
        state->previousX = state->previousY = 0;
    }
    RevealEffectLayer(request);

    Extent current{0, 0};
    if (state->size > 0)
        current = RectangleFor(request, state->size);
    else
        *done = 1;
    int e = current.width, u = current.height;
    // Positions are kept relative to the area, so a layer that moves meanwhile keeps its
    // pattern.
    auto place = [](Align align, int slack) {
        if (align == Align::Start) return 0;
        if (align == Align::End) return slack;
        return slack / 2;
    };
    int cx = place(anchor.x, width - e);
    int cy = anchor == kTopLeft ? u : place(anchor.y, height - u);
    int px = state->previousX, py = state->previousY;
    state->previousX = cx;
    state->previousY = cy;

    Extent previous = RectangleFor(request, state->size + step);
    state->size -= step;
    int pw = previous.width, ph = previous.height;
    int rowsAbove = cy - py + 1, columnsLeft = cx - px + 1; // J and K
    auto strip = [&](int x, int y, int w, int h) { DrawEffectPiece(request, x, y, w, h); };
    if (anchor == kCentre) {
        strip(px, py, pw, rowsAbove);
        strip(px, cy, columnsLeft, u);
        strip(px, cy + u, pw, rowsAbove);
        strip(cx + e, cy, columnsLeft, u);
    } else if (anchor == kBottomCentre) {
        strip(px, py, pw, ph - u);
        strip(px, cy, columnsLeft, u);
        strip(cx + e, cy, columnsLeft, u);
    } else if (anchor == kBottomLeft) {
        strip(px, py, pw, rowsAbove);
        strip(px + e, cy, pw - e, u);
    } else if (anchor == kLeftCentre) {
        strip(px, py, pw, rowsAbove);
        strip(px + e, cy, pw - e, u);
        strip(px, cy + u, pw, rowsAbove);
    } else if (anchor == kTopLeft) {
        strip(cx, cy, pw, ph - u);
        strip(cx + e, 0, pw - e, ph);
    } else if (anchor == kTopCentre) {
        strip(px, py, columnsLeft, ph);
        strip(cx, py + u, e, ph - u);
        strip(cx + e, py, columnsLeft, ph);
    } else if (anchor == kTopRight) {
        strip(px, py, columnsLeft, ph);
        strip(cx, py + u, e, ph - u);
    } else if (anchor == kRightCentre) {
        strip(px, py, pw, rowsAbove);
        strip(px, cy, columnsLeft, u);
        strip(px, cy + u, pw, rowsAbove);
    } else {
        strip(px, py, pw, ph - u);
        strip(px, py, pw - e, ph);
    }
    request->step++;
    PresentEffectStep(request);
    return 0;
}
