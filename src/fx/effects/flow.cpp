// The flow effects: the new picture is revealed from one edge while its last revealed row (or
// column) is stretched over the rest of the area, so that the picture runs in like paint.
// Hiding runs the same frames backwards and ends with the layer image transparent.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"

#include <algorithm>
#include <cstdint>

namespace
{

struct FlowState {
    BitMap *frame; // outside layer mode: the frame is built here, then shown
    int32_t front; // between the revealed and the stretched part
};

// Which way an effect runs: along rows or columns, and from the near or the far edge.
struct FlowAxis {
    bool columns;
    bool mirrored; // revealed from the far edge: the stretched part lies before the front
    int length;    // L
};

FlowAxis AxisOf(const EffectRequest *request, bool columns, bool mirrored)
{
    return {columns, mirrored, columns ? request->width : request->height};
}

struct Span {
    int x, y, width, height;
};

// Lines at .. at + n - 1 across the whole area.
Span Lines(const EffectRequest *request, const FlowAxis &axis, int at, int n)
{
    if (axis.columns) return {at, 0, n, request->height};
    return {0, at, request->width, n};
}

constexpr int kLayerPiece = PIECE_NOSHOW | PIECE_KEEPCOPIES;

// Lines from .. from + n - 1 of the new picture drawn into the frame at lines to ...
void PutNewLines(EffectRequest *request, FlowState *state, const FlowAxis &axis, int from, int to, int n)
{
    const Span source = Lines(request, axis, from, n), target = Lines(request, axis, to, n);
    const int w = request->width, h = request->height;
    ReportEffectPiece(request, target.x, target.y, target.width, target.height,
                      request->layerMode ? kLayerPiece : 0);
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (!image.bitmap) return;
        BlitEffectPiece(request->newBitMap, source.x, source.y, image.bitmap, image.mask, image.alpha,
                        target.x, target.y, source.width, source.height, w, h, w, h, request->newMask,
                        request->newAlpha, request, kLayerPiece);
        return;
    }
    SafeBlt(request->vm, request->newBitMap, source.x, source.y, state->frame, target.x, target.y,
            source.width, source.height, w, h, w, h, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, request->newMask,
            request->newAlpha, nullptr);
}

// Lines from .. from + n - 1 of the frame copied, with their coverage, to lines to ...
void CopyFrameLines(EffectRequest *request, FlowState *state, const FlowAxis &axis, int from, int to, int n)
{
    const Span source = Lines(request, axis, from, n), target = Lines(request, axis, to, n);
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (!image.bitmap) return;
        // The working image has a mask or an alpha channel, never both.
        BitMap *alpha = image.mask ? nullptr : image.alpha;
        BlitEffectPiece(image.bitmap, source.x, source.y, image.bitmap, image.mask, image.alpha, target.x,
                        target.y, source.width, source.height, image.width, image.height, image.width,
                        image.height, image.mask, alpha, request, kLayerPiece);
        return;
    }
    CopyBitMapRect(state->frame, source.x, source.y, state->frame, target.x, target.y, source.width,
                   source.height);
}

// Line `line` of the new picture stretched over the frame's lines lo .. hi - 1.
void StretchLine(EffectRequest *request, FlowState *state, const FlowAxis &axis, int line, int lo, int hi)
{
    // A front at the edge has no line to stretch: there is nothing before the picture.
    if (line < 0 || line >= axis.length || lo >= hi) return;
    if (!request->layerMode && (request->newMask || request->newAlpha)) {
        // Each line blends over a different line of the old picture.
        for (int at = lo; at < hi; at++)
            PutNewLines(request, state, axis, line, at, 1);
        return;
    }
    // Opaque copies: the line once, then the frame's own lines doubled until the span is full.
    PutNewLines(request, state, axis, line, lo, 1);
    for (int64_t done = 1; lo + done < hi; done *= 2) {
        const int n = static_cast<int>(std::min<int64_t>(done, hi - lo - done));
        CopyFrameLines(request, state, axis, lo, static_cast<int>(lo + done), n);
    }
}

// Outside layer mode a picture with transparency is drawn over the old one.
void CopyOldLines(EffectRequest *request, FlowState *state, const FlowAxis &axis, int lo, int hi)
{
    if (request->layerMode || !(request->newMask || request->newAlpha) || lo >= hi) return;
    const Span span = Lines(request, axis, lo, hi - lo);
    const int w = request->width, h = request->height;
    CopyBitMapRectClipped(request->oldBitMap, span.x, span.y, state->frame, span.x, span.y, span.width,
                          span.height, w, h, w, h);
}

// The frame after the front reached f: the revealed part as one piece, the rest stretched.
void DrawWholeFrame(EffectRequest *request, FlowState *state, const FlowAxis &axis, int f)
{
    const int length = axis.length;
    CopyOldLines(request, state, axis, 0, length);
    if (axis.mirrored) {
        if (f < length) PutNewLines(request, state, axis, f, f, length - f);
        StretchLine(request, state, axis, f - 1, 0, f);
    } else {
        if (f > 0) PutNewLines(request, state, axis, 0, 0, f);
        StretchLine(request, state, axis, f - 1, f, length);
    }
}

// The layer image made transparent over the whole area (the end of hiding, or nothing shown).
void ClearLayerImage(EffectRequest *request, bool show)
{
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (!image.bitmap) return;
    int flags = PIECE_FILL;
    if (!show || request->silent || request->bufferedSteps) flags |= PIECE_NOSHOW;
    ReportEffectPiece(request, 0, 0, request->width, request->height, flags);
    BlitEffectPiece(nullptr, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, request->width,
                    request->height, request->width, request->height, image.width, image.height, nullptr,
                    nullptr, request, flags);
}

int StartFront(const EffectRequest *request, const FlowAxis &axis)
{
    const int step = request->speed;
    return (axis.mirrored != (request->reverse != 0)) ? axis.length - step : step;
}

// Hiding ends when the front comes within a step of its far end.
bool HidingEnds(const EffectRequest *request, const FlowAxis &axis, int64_t f)
{
    const int step = request->speed;
    return axis.mirrored ? f >= int64_t{axis.length} - step : f <= step;
}

// The front after n steps; positions stay within the area.
int FrontAtStep(const EffectRequest *request, const FlowAxis &axis, int n)
{
    const int64_t moved = int64_t{n} * request->speed;
    const int64_t f = (axis.mirrored != (request->reverse != 0)) ? axis.length - moved : moved;
    return static_cast<int>(std::clamp<int64_t>(f, -1, int64_t{axis.length} + 1));
}

int MoveFront(const EffectRequest *request, const FlowAxis &axis, int f)
{
    const int step = request->speed;
    const bool backwards = axis.mirrored != (request->reverse != 0);
    return static_cast<int>(
        std::clamp<int64_t>(int64_t{f} + (backwards ? -step : step), -1, int64_t{axis.length} + 1));
}

ErrorCode SetUpFlow(EffectRequest *request, const FlowAxis &axis)
{
    if (ErrorCode code = AllocEffectState(request, sizeof(FlowState))) return code;
    auto *state = static_cast<FlowState *>(request->rendererState);
    if (!request->layerMode) {
        state->frame = TakeEffectBitMap(std::max(request->width, 1), std::max(request->height, 1));
        if (!state->frame) return ERR_BITMAP;
    }
    const bool columns = axis.columns;
    const int step = EffectStepFromSpeed(request->speed, axis.length, columns ? 30 : 50, columns ? 10 : 20,
                                         columns ? 80 : 120);
    request->speed = std::clamp(step, 1, 30);
    state->front = StartFront(request, axis);
    const int64_t length = int64_t{axis.length} - (request->reverse ? 2 : 1) * int64_t{request->speed};
    request->count = EffectStepCount(static_cast<int>(std::max<int64_t>(length, 0)), request->speed, 0);
    return 0;
}

// Phase 2: the state after `step` steps, drawn at once into the frame; nothing is shown.
void DrawFlowStep(EffectRequest *request, FlowState *state, const FlowAxis &axis)
{
    const int n = request->step;
    if (n <= 0) {
        // Before the first step: nothing of a picture being shown, all of one being hidden.
        if (request->reverse)
            DrawWholeFrame(request, state, axis, axis.mirrored ? 0 : axis.length);
        else if (request->layerMode)
            ClearLayerImage(request, false);
        state->front = StartFront(request, axis);
        return;
    }
    int f = FrontAtStep(request, axis, n);
    if (request->reverse && HidingEnds(request, axis, f)) {
        if (request->layerMode) ClearLayerImage(request, false);
        state->front = axis.mirrored ? axis.length : 0;
        return;
    }
    f = std::clamp(f, 0, axis.length);
    DrawWholeFrame(request, state, axis, f);
    state->front = MoveFront(request, axis, f);
}

ErrorCode RenderFlow(EffectRequest *request, int32_t *done, bool columns, bool mirrored)
{
    const FlowAxis axis = AxisOf(request, columns, mirrored);
    if (request->phase == 0) return SetUpFlow(request, axis);
    auto *state = static_cast<FlowState *>(request->rendererState);
    if (!state) return 0;
    if (request->phase == 2) {
        DrawFlowStep(request, state, axis);
        return 0;
    }
    RevealEffectLayer(request);
    const int step = request->speed, length = axis.length;
    int f = state->front;
    if (request->reverse && HidingEnds(request, axis, f)) {
        *done = 1;
        if (request->layerMode) ClearLayerImage(request, true);
        state->front = axis.mirrored ? length : 0;
        request->step++;
        PresentEffectStep(request, EffectPresent::BufferedOnly);
        return 0;
    }
    if (!request->reverse && (axis.mirrored ? f <= 0 : f >= length)) {
        f = axis.mirrored ? 0 : length;
        *done = 1;
    }
    f = std::clamp(f, 0, length);
    // The band this step reveals, and the lines it outputs: from the band to the far edge.
    int bandFrom = 0, bandTo = 0, outFrom = 0, outTo = 0;
    if (axis.mirrored) {
        bandFrom = f;
        bandTo = static_cast<int>(std::min<int64_t>(int64_t{f} + step, length));
        outTo = bandTo;
    } else {
        bandFrom = std::max(f - step, 0);
        bandTo = f;
        outFrom = bandFrom;
        outTo = length;
    }
    CopyOldLines(request, state, axis, outFrom, outTo);
    if (bandTo > bandFrom) PutNewLines(request, state, axis, bandFrom, bandFrom, bandTo - bandFrom);
    if (axis.mirrored)
        StretchLine(request, state, axis, f - 1, 0, f);
    else
        StretchLine(request, state, axis, f - 1, f, length);

    const Span out = Lines(request, axis, outFrom, outTo - outFrom);
    if (out.width > 0 && out.height > 0) {
        if (!request->layerMode) {
            SafeBlt(request->vm, state->frame, out.x, out.y, request->destBitMap, request->x + out.x,
                    request->y + out.y, out.width, out.height, request->width, request->height,
                    request->areaWidth, request->areaHeight, request->blitFlags, nullptr, nullptr, nullptr);
        } else if (!request->silent) {
            const EffectWorkingImage image = GetEffectWorkingImage(request);
            if (image.bitmap)
                ShowEffectRect(request, image.bitmap, out.x, out.y, request->x + out.x, request->y + out.y,
                               out.width, out.height, image.width, image.height, image.mask, image.alpha, 0);
        }
    }
    state->front = MoveFront(request, axis, f);
    request->step++;
    PresentEffectStep(request, EffectPresent::BufferedOnly);
    return 0;
}

} // namespace

ErrorCode RenderFlowTop(EffectRequest *request, int32_t *done)
{
    return RenderFlow(request, done, false, false);
}

ErrorCode RenderFlowBottom(EffectRequest *request, int32_t *done)
{
    return RenderFlow(request, done, false, true);
}

ErrorCode RenderFlowLeft(EffectRequest *request, int32_t *done)
{
    return RenderFlow(request, done, true, false);
}

ErrorCode RenderFlowRight(EffectRequest *request, int32_t *done)
{
    return RenderFlow(request, done, true, true);
}

void FlowCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<FlowState *>(request->rendererState);
    if (!state) return;
    ReturnEffectBitMap(state->frame);
    state->frame = nullptr;
}
