// The shape reveals: a clock hand that sweeps clockwise from 12 o'clock round the border, an
// ellipse and a five-pointed star that grow from the centre. Each step adds its shape to a
// wipe mask, through which the new picture is composed over the old one; hiding a layer
// cuts the shape out of the layer image instead.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/polygons.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace
{

enum class Shape { Clock, Sun, Star };

// Each clipping edge can at most double a polygon's points; the ellipse has 361.
constexpr int kClipRoom = 16 * kMaxArcPoints;

enum ClockSide : int32_t { TOP_RIGHT = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3, TOP_LEFT = 4, SWEPT = 5 };

struct ShapeState {
    BitMap *work;
    BitMap *wipeMask;
    BitMap *wipeAlpha;    // showing a picture with an alpha channel
    int32_t *crossings;   // of the polygon fill
    PolygonPoint *points; // two buffers of kClipRoom, for clipping back and forth
    int32_t hx, hy;       // the clock hand
    int32_t px, py;       // where it was
    int32_t side;         // ClockSide
    int32_t previousSide; // of (px, py)
    int32_t counting;     // geometry only
    int32_t fullRedraw;   // the whole swept region at once
    int32_t size;         // D: the sun's or star's extent along the longer side
};

Shape ShapeOf(const EffectRequest *request)
{
    return request->effect == 97 ? Shape::Clock : request->effect == 98 ? Shape::Star : Shape::Sun;
}

// An overshoot is carried round as many corners as it reaches, so that the hand never
// leaves the border of a small area.
void CarryRoundCorners(const EffectRequest *request, ShapeState *state)
{
    const int w = request->width, h = request->height;
    if (state->side == TOP_RIGHT && state->hx > w - 1) {
        state->hy = state->hx - w + 1;
        state->hx = w - 1;
        state->side = RIGHT;
    }
    if (state->side == RIGHT && state->hy > h - 1) {
        state->hx = w + h - state->hy - 2;
        state->hy = h - 1;
        state->side = BOTTOM;
    }
    if (state->side == BOTTOM && state->hx < 0) {
        state->hy = h + state->hx - 1;
        state->hx = 0;
        state->side = LEFT;
    }
    if (state->side == LEFT && state->hy < 0) {
        state->hx = -state->hy;
        state->hy = 0;
        state->side = TOP_LEFT;
    }
    if (state->side == TOP_LEFT && state->hx > w / 2 + 1) {
        state->hx = w / 2 + 1;
        state->side = SWEPT;
    }
}

void ResetClockHand(EffectRequest *request, ShapeState *state)
{
    state->px = request->width / 2;
    state->py = 0;
    state->hx = request->width / 2 + request->speed;
    state->hy = 0;
    state->side = state->previousSide = TOP_RIGHT;
    CarryRoundCorners(request, state);
}

int GrowStart(const EffectRequest *request)
{
    return request->speed + 10;
}

// The width w and height b of the shape of size D, in the area's proportions.
void ShapeBox(const EffectRequest *request, int64_t size, bool sun, int *w, int *b)
{
    const double width = std::max(request->width, 1), height = std::max(request->height, 1);
    auto scaled = [](double ratio, int64_t d) {
        return static_cast<int>(std::min(std::trunc(ratio * static_cast<double>(d) + 1.0), 1e9));
    };
    const int d = static_cast<int>(std::min<int64_t>(size, 1000000000));
    if (width < height) {
        *b = d;
        *w = scaled(width / height, d);
    } else {
        *w = d;
        *b = scaled(height / width, d);
    }
    if (sun) {
        for (int *side : {w, b}) {
            if (*side <= 2) *side = 3;
            if (*side % 2 == 0) ++*side;
        }
    } else {
        *w = std::max(*w, 1);
        *b = std::max(*b, 1);
    }
}

// Clips the polygon in the first buffer to the area; the result is in the first buffer.
int ClipToArea(const EffectRequest *request, ShapeState *state, int count)
{
    PolygonPoint *a = state->points, *b = state->points + kClipRoom;
    count = ClipPolygonEdge(count, a, b, 0, CLIPEDGE_LEFT);
    count = ClipPolygonEdge(count, b, a, 0, CLIPEDGE_TOP);
    count = ClipPolygonEdge(count, a, b, request->width - 1, CLIPEDGE_RIGHT);
    return ClipPolygonEdge(count, b, a, request->height - 1, CLIPEDGE_BOTTOM);
}

int BuildSun(const EffectRequest *request, ShapeState *state, bool *covers)
{
    int w = 0, b = 0;
    ShapeBox(request, state->size, true, &w, &b);
    PolygonPoint *points = state->points;
    int count = MakeArcPolygon(points, w / 2, b / 2, 0, 360);
    const int dx = (request->width - w) / 2, dy = (request->height - b) / 2;
    for (int i = 0; i < count; i++)
        points[i].x += dx, points[i].y += dy;
    count = ClipToArea(request, state, count);
    const int right = request->width - 1, bottom = request->height - 1;
    *covers = std::all_of(points, points + count, [&](const PolygonPoint &p) {
        return (p.x == 0 || p.x == right) && (p.y == 0 || p.y == bottom);
    });
    // An ellipse this large holds the area whatever the rounding of its outline.
    if (state->size > 4 * int64_t{std::max(request->width, request->height)} + 20) *covers = true;
    return count;
}

struct StarBox {
    int left, top, width, height;
};

int BuildStar(const EffectRequest *request, ShapeState *state, StarBox *box)
{
    int w = 0, b = 0;
    ShapeBox(request, state->size, false, &w, &b);
    const int l = (request->width - w) / 2, t = (request->height - b) / 2, r = l + w;
    const int q4 = static_cast<int>(0.4 * w), q3 = static_cast<int>(0.3 * w);
    const int e = static_cast<int>(0.375 * b), s6 = static_cast<int>(0.6 * b);
    const PolygonPoint star[] = {
        {l, t + e},
        {l + q4, t + e},
        {l + w / 2, t},
        {r - q4, t + e},
        {r - 1, t + e},
        {r - q3, t + s6},
        {r - w / 5, t + b - 1},
        {l + w / 2, t + b - b / 4},
        {l + w / 5, t + b - 1},
        {l + q3, t + s6},
        {l, t + e},
    };
    std::copy(std::begin(star), std::end(star), state->points);
    *box = {l, t, w, b};
    return ClipToArea(request, state, static_cast<int>(std::size(star)));
}

int BuildClock(const EffectRequest *request, const ShapeState *state, PolygonPoint *points)
{
    const int w = request->width, h = request->height;
    const PolygonPoint centre{w / 2, h / 2};
    int n = 0;
    points[n++] = centre;
    if (state->fullRedraw) {
        points[n++] = {w / 2, 0};
        if (state->side > TOP_RIGHT) points[n++] = {w - 1, 0};
        if (state->side > RIGHT) points[n++] = {w - 1, h - 1};
        if (state->side > BOTTOM) points[n++] = {0, h - 1};
        if (state->side > LEFT) points[n++] = {0, 0};
        points[n++] = {state->hx, state->hy};
        points[n++] = centre;
        return n;
    }
    points[n++] = {state->px, state->py};
    // The corners the hand passed since the previous point, so that the wedge follows the
    // border round them.
    const PolygonPoint corners[] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
    for (int side = state->previousSide; side < std::min<int>(state->side, SWEPT - 1); side++)
        points[n++] = corners[side];
    points[n++] = {state->hx, state->hy};
    points[n++] = centre;
    return n;
}

// Moves the hand step pixels along the border.
void AdvanceClock(EffectRequest *request, ShapeState *state, int32_t *done)
{
    const int step = request->speed;
    state->px = state->hx;
    state->py = state->hy;
    state->previousSide = state->side;
    switch (state->side) {
    case TOP_RIGHT:
        state->hx += step;
        break;
    case RIGHT:
        state->hy += step;
        break;
    case BOTTOM:
        state->hx -= step;
        break;
    case LEFT:
        state->hy -= step;
        break;
    case TOP_LEFT:
        state->hx += step;
        break;
    default:
        *done = 1;
        return;
    }
    CarryRoundCorners(request, state);
}

// Destination alpha = source alpha where the mask bit is set (clear with invert), else 0.
void AlphaThroughMask(BitMap *mask, BitMap *destination, BitMap *source, int width, int height, bool invert)
{
    if (!mask || !destination || !source) return;
    for (const BitMap *plane : {mask, destination, source}) {
        width = std::min(width, plane->width);
        height = std::min(height, plane->height);
    }
    const auto *bits = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
    const auto *in = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(source, BMATTR_ALPHA_DATA));
    auto *out = reinterpret_cast<uint8_t *>(QueryBitMapAttr(destination, BMATTR_ALPHA_DATA));
    if (!bits || !in || !out) return;
    const auto maskRow = static_cast<int64_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    const auto inRow = static_cast<int64_t>(QueryBitMapAttr(source, BMATTR_ALPHA_BPR));
    const auto outRow = static_cast<int64_t>(QueryBitMapAttr(destination, BMATTR_ALPHA_BPR));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out[y * outRow + x] = MaskBit(bits + y * maskRow, x) != invert ? in[y * inRow + x] : 0;
}

bool CutsLayer(const EffectRequest *request)
{
    return request->layerMode && request->reverse;
}

bool ThroughAlpha(const EffectRequest *request, const ShapeState *state)
{
    return request->newAlpha && !request->reverse && state->wipeAlpha;
}

// The star has outgrown the area: the whole new picture, or nothing of a layer being hidden.
void DrawStarEnd(EffectRequest *request, bool deferred)
{
    const int width = request->width, height = request->height;
    if (!request->layerMode) {
        BlitEffectPicture(request, request->newBitMap, request->newMask, request->newAlpha);
        return;
    }
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (request->reverse) {
        if (request->newAlpha && image.alpha)
            FillAlphaRect(image.alpha, 0, 0, std::min(width, image.alpha->width),
                          std::min(height, image.alpha->height), 0);
        else if (image.mask)
            FillMaskRect(image.mask, 0, 0, std::min(width, image.mask->width),
                         std::min(height, image.mask->height), MASKINVISIBLE);
        if (!deferred) PresentEffectStep(request, EffectPresent::AlwaysLayer);
        return;
    }
    if (!image.bitmap) return;
    const int flags = deferred || request->bufferedSteps || request->silent ? PIECE_NOSHOW : 0;
    BlitEffectPiece(request->newBitMap, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, width, height,
                    width, height, image.width, image.height, request->newMask, request->newAlpha, request,
                    flags);
}

// Adds the sun's or star's shape of the current size to the wipe mask without drawing. A
// star that has outgrown the area adds nothing: its step draws the whole picture.
void AddGrownShape(const EffectRequest *request, ShapeState *state)
{
    int count = 0;
    if (ShapeOf(request) == Shape::Star) {
        int w = 0, b = 0;
        ShapeBox(request, state->size, false, &w, &b);
        if (w >= 4 * int64_t{request->width}) return;
        StarBox box{};
        count = BuildStar(request, state, &box);
    } else {
        bool covers = false;
        count = BuildSun(request, state, &covers);
    }
    if (count > 0) FillPolygonMask(state->wipeMask, state->points, count, state->crossings);
}

int32_t GrownSize(const EffectRequest *request, int step)
{
    return static_cast<int32_t>(std::min<int64_t>(int64_t{step} * request->speed + 10, 1000000000));
}

// One step of any of the three shapes; deferred in phase 2.
void RunStep(EffectRequest *request, ShapeState *state, int32_t *done, bool deferred)
{
    const Shape shape = ShapeOf(request);
    const int width = request->width, height = request->height;
    if (!state->counting) RevealEffectLayer(request);
    int count = 0;
    StarBox star{0, 0, width, height};
    PolygonPoint *points = state->points;
    if (shape == Shape::Star) {
        int w = 0, b = 0;
        ShapeBox(request, state->size, false, &w, &b);
        if (w >= 4 * int64_t{width}) {
            *done = 1;
            if (!state->counting) DrawStarEnd(request, deferred);
            request->step++;
            return;
        }
        count = BuildStar(request, state, &star);
    } else if (shape == Shape::Sun) {
        bool covers = false;
        count = BuildSun(request, state, &covers);
        if (covers) *done = 1;
    } else {
        count = BuildClock(request, state, points);
    }
    if (!state->counting) {
        if (count > 0) FillPolygonMask(state->wipeMask, points, count, state->crossings);
        if (CutsLayer(request)) {
            const EffectWorkingImage image = GetEffectWorkingImage(request);
            if (request->newAlpha)
                AlphaThroughMask(state->wipeMask, image.alpha, request->newAlpha, width, height, true);
            else if (image.mask)
                CombineMasks(state->wipeMask, 0, 0, image.mask, 0, 0, std::min(width, image.mask->width),
                             std::min(height, image.mask->height), MASKINVISIBLE, nullptr, 0);
            if (!deferred && !state->fullRedraw) PresentEffectStep(request, EffectPresent::AlwaysLayer);
        } else {
            if (request->newMask && !request->reverse)
                CombineMasks(request->newMask, 0, 0, state->wipeMask, 0, 0, width, height, MASKAND, nullptr,
                             0);
            else if (ThroughAlpha(request, state))
                AlphaThroughMask(state->wipeMask, state->wipeAlpha, request->newAlpha, width, height, false);
            int rx = 0, ry = 0, rw = width, rh = height;
            if (shape == Shape::Clock && !state->fullRedraw) {
                // From the wedge's top-left, corners passed included, to the area's corner.
                for (int i = 0; i < count; i++) {
                    rx = i ? std::min(rx, points[i].x) : points[i].x;
                    ry = i ? std::min(ry, points[i].y) : points[i].y;
                }
                rx = std::clamp(rx, 0, width);
                ry = std::clamp(ry, 0, height);
                rw = width - rx;
                rh = height - ry;
            } else if (shape == Shape::Star) {
                rx = std::max(star.left, 0);
                ry = std::max(star.top, 0);
                rw = std::min(star.width, width);
                rh = std::min(star.height, height);
            }
            const bool alpha = ThroughAlpha(request, state);
            const int flags = PIECE_KEEPCOPIES | (deferred || state->fullRedraw ? PIECE_NOSHOW : 0);
            ComposeEffectPiece(request->newBitMap, rx, ry, request->destBitMap, request->x + rx,
                               request->y + ry, rw, rh, width, height, request->areaWidth,
                               request->areaHeight, request->blitFlags, flags, request->oldBitMap,
                               alpha ? nullptr : state->wipeMask, state->work,
                               alpha ? state->wipeAlpha : nullptr, request);
            if (!deferred && !state->fullRedraw) PresentEffectStep(request, EffectPresent::BufferedOnly);
        }
    }
    if (shape == Shape::Clock)
        AdvanceClock(request, state, done);
    else
        state->size += request->speed;
    request->step++;
}

int CountStarSteps(const EffectRequest *request)
{
    const int step = request->speed, width = request->width;
    if (width >= request->height) return EffectStepCount(4 * width - step - 10, step, 0);
    int count = 1;
    for (int64_t d = GrowStart(request);; d += step, count++) {
        int w = 0, b = 0;
        ShapeBox(request, d, false, &w, &b);
        if (w >= 4 * int64_t{width}) return count;
    }
}

ErrorCode SetUp(EffectRequest *request)
{
    if (ErrorCode code = AllocEffectState(request, sizeof(ShapeState))) return code;
    auto *state = static_cast<ShapeState *>(request->rendererState);
    const Shape shape = ShapeOf(request);
    if (shape == Shape::Clock) {
        request->speed = EffectStepFromTable(request->speed, 10, 15, 5, 30);
        ResetClockHand(request, state);
    } else {
        const int longer = std::max(request->width, request->height);
        request->speed = std::min(EffectStepFromSpeed(request->speed, longer, 12, 6, 24), 100);
        state->size = GrowStart(request);
    }
    const int width = std::max(request->width, 1), height = std::max(request->height, 1);
    if (!(state->work = TakeEffectBitMap(width, height))) return ERR_BITMAP;
    if (!(state->wipeMask = NewMask(request->newBitMap, width, height, 1, nullptr, 0))) return ERR_ALLOCMASK;
    state->crossings = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * kClipRoom, 0));
    state->points = static_cast<PolygonPoint *>(MemAlloc(sizeof(PolygonPoint) * 2 * kClipRoom, 0));
    if (!state->crossings || !state->points) return ERR_MEM;
    if (request->newAlpha && !request->reverse &&
        !(state->wipeAlpha = NewAlphaChannel(width, height, 1, nullptr, 0)))
        return ERR_ALLOCALPHA;
    if (request->width <= 0 || request->height <= 0) {
        request->count = 1;
        return 0;
    }
    if (shape == Shape::Star) {
        request->count = CountStarSteps(request);
        return 0;
    }
    // The clock and the sun walk their geometry once to learn their length.
    state->counting = 1;
    int32_t done = 0;
    request->step = 0;
    while (!done)
        RunStep(request, state, &done, true);
    request->count = request->step;
    request->step = 0;
    state->counting = 0;
    if (shape == Shape::Clock)
        ResetClockHand(request, state);
    else
        state->size = GrowStart(request);
    return 0;
}

// Phase 2: the state before the first step, then the shape of step k.
void DrawStep(EffectRequest *request, ShapeState *state, int32_t *done)
{
    const int k = request->step;
    // The shape is composed over the old picture, which the rest of the area shows.
    if (request->layerMode || !request->replaying) DrawEffectStart(request);
    FillMaskRect(state->wipeMask, 0, 0, state->wipeMask->width, state->wipeMask->height, MASKINVISIBLE);
    if (state->wipeAlpha)
        FillAlphaRect(state->wipeAlpha, 0, 0, state->wipeAlpha->width, state->wipeAlpha->height, 0);
    if (k <= 0) return;
    if (ShapeOf(request) == Shape::Clock) {
        ResetClockHand(request, state);
        state->counting = 1;
        request->step = 0;
        int32_t ignored = 0;
        for (int i = 1; i < k && state->side != SWEPT; i++)
            RunStep(request, state, &ignored, true);
        state->counting = 0;
        state->fullRedraw = 1;
        RunStep(request, state, done, true);
        state->fullRedraw = 0;
        request->step = k;
        return;
    }
    // The steps' shapes do not nest exactly (their outlines are rounded at each size), so the
    // wipe mask gets every earlier one before the step itself draws through it.
    for (int j = 1; j < k; j++) {
        state->size = GrownSize(request, j);
        AddGrownShape(request, state);
    }
    state->size = GrownSize(request, k);
    RunStep(request, state, done, true);
    request->step = k;
}

ErrorCode RenderShape(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) return SetUp(request);
    auto *state = static_cast<ShapeState *>(request->rendererState);
    if (!state || !state->points) return 0;
    if (request->phase == 2) {
        int32_t ignored = 0;
        DrawStep(request, state, done ? done : &ignored);
        return 0;
    }
    RunStep(request, state, done, false);
    return 0;
}

void FreeShapeState(EffectRequest *request)
{
    auto *state = static_cast<ShapeState *>(request->rendererState);
    if (!state) return;
    MemFree(state->crossings);
    MemFree(state->points);
    DisposeAlphaChannel(state->wipeAlpha);
    DisposeMask(state->wipeMask);
    ReturnEffectBitMap(state->work);
    state->crossings = nullptr;
    state->points = nullptr;
    state->wipeAlpha = state->wipeMask = state->work = nullptr;
}

} // namespace

ErrorCode RenderClockWipe(EffectRequest *request, int32_t *done)
{
    return RenderShape(request, done);
}

void ClockWipeCleanup(EffectRequest *request, int)
{
    FreeShapeState(request);
}

ErrorCode RenderSun(EffectRequest *request, int32_t *done)
{
    return RenderShape(request, done);
}

void SunCleanup(EffectRequest *request, int)
{
    FreeShapeState(request);
}

ErrorCode RenderStar(EffectRequest *request, int32_t *done)
{
    return RenderShape(request, done);
}

void StarCleanup(EffectRequest *request, int)
{
    FreeShapeState(request);
}
