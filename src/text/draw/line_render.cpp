// The line renderer: straight lines of a thickness into the display or a selected brush,
// mask or alpha channel directly when nothing stands in the way, else drawn into a bitmap of the line's box
// that is blitted or added as a LINE layer; and the clipping of a segment to a range on one axis.
#include "text/draw/line_render.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/output/output_selection.h"
#include "text/draw/shape_outlines.h"
#include "text/text_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace
{

struct LinePlanes {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    ~LinePlanes()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
};

int Extent(int a, int b)
{
    return static_cast<int>(std::min<int64_t>(std::llabs(int64_t{a} - b), INT32_MAX - 1));
}

// One pixel thick straight into the selected brush, mask or alpha channel.
ErrorCode DrawIntoOutputPlanes(DisplayObject *display, const ShapeSpec &spec, bool antiAlias)
{
    BitMap *target = display->outputType == OUTPUT_BRUSH  ? display->outputBitMap
                     : display->outputType == OUTPUT_MASK ? display->outputMask
                                                          : display->outputAlpha;
    if (!target) return ERR_WRONGUSAGE;
    const int transparency = static_cast<int>(spec.colour >> 24);
    int intensity = CurrentBlitDrawState.alphaIntensity;
    if (intensity < 0) intensity = antiAlias ? 255 : 255 - transparency;
    const IntPoint ends[2] = {{spec.lineX1, spec.lineY1}, {spec.lineX2, spec.lineY2}};
    SpanJob job{};
    job.width = target->width;
    job.height = target->height;
    job.bitmap = display->outputType == OUTPUT_BRUSH ? display->outputBitMap : nullptr;
    job.mask = display->outputType == OUTPUT_MASK ? display->outputMask : nullptr;
    job.alpha = display->outputType == OUTPUT_ALPHA ? display->outputAlpha : nullptr;
    job.points = ends;
    job.count = 2;
    job.colour = spec.colour & 0xFFFFFF;
    job.transparency = display->outputType == OUTPUT_ALPHA ? 255 - intensity : transparency;
    job.clip = 1;
    job.clipWidth = target->width;
    job.clipHeight = target->height;
    job.line = 1;
    job.thickness = 1;
    job.antiAlias = antiAlias ? 1 : 0;
    job.maskMode = CurrentBlitDrawState.maskMode;
    return FillShapeSpans(job);
}

// One pixel thick straight into the display's window and background bitmap. 1 when drawn or
// clipped away, 0 when the general path must draw (a clip shape, a sprite or video under it).
int DrawIntoDisplay(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour)
{
    BGPicRecord *bgpic = display->bgpic;
    if (!bgpic || !display->backgroundBitMap) return 0;
    int clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    GetBGPicSize(bgpic, &clipWidth, &clipHeight);
    if (const auto *region = static_cast<const ClipRegion *>(bgpic->activeClipRegion)) {
        if (region->mask) return 0;
        clipX = region->x, clipY = region->y, clipWidth = region->width, clipHeight = region->height;
    }
    if (clipWidth < 1 || clipHeight < 1) return 1;
    if (!ClipLineSegment(&x1, &y1, &x2, &y2, clipX, clipX + clipWidth - 1)) return 1;
    if (!ClipLineSegment(&y1, &x1, &y2, &x2, clipY, clipY + clipHeight - 1)) return 1;
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    if (IsRectUnderSprite(bgpic, left, top, Extent(x1, x2) + 1, Extent(y1, y2) + 1)) return 0;
    const bool autoScale = display->autoScale && display->scaledWidth && !display->hardwareDoubleBuffer;
    if (autoScale) {
        DrawBitMapLine(display->backgroundBitMap, x1, y1, x2, y2, colour);
        if (display->compositionBitMap) {
            DrawBitMapLine(display->compositionBitMap, x1, y1, x2, y2, colour);
            ShowDrawnRect(display->compositionBitMap, 0, 0, display, 0, 0, display->compositionBitMap->width,
                          display->compositionBitMap->height, 0);
        }
        return 1;
    }
    if (!display->refreshBatch) DrawDisplayLine(display, x1, y1, x2, y2, colour);
    if (!display->hardwareDoubleBuffer) DrawBitMapLine(display->backgroundBitMap, x1, y1, x2, y2, colour);
    return 1;
}

// The ends of a line, constants resolved, brought within POSITION_LIMIT along the line, so
// that it keeps its slope; a line wholly beyond it keeps its side.
void ResolveLineEnds(int *x1, int *y1, int *x2, int *y2)
{
    for (int *x : {x1, x2})
        if (IsPositionConstant(*x, 0)) *x = ResolvePositionX(*x, 1, 0, 0);
    for (int *y : {y1, y2})
        if (IsPositionConstant(*y, 1)) *y = ResolvePositionY(*y, 1, 0, 0);
    int a = *x1, b = *y1, c = *x2, d = *y2;
    if (ClipLineSegment(&a, &b, &c, &d, -POSITION_LIMIT, POSITION_LIMIT) &&
        ClipLineSegment(&b, &a, &d, &c, -POSITION_LIMIT, POSITION_LIMIT)) {
        *x1 = a, *y1 = b, *x2 = c, *y2 = d;
        return;
    }
    for (int *v : {x1, y1, x2, y2})
        *v = ClampPosition(*v);
}

} // namespace

int ClipLineSegment(int *a, int *b, int *c, int *d, int low, int high)
{
    int64_t a1 = *a, b1 = *b, a2 = *c, b2 = *d;
    if ((a1 < low && a2 < low) || (a1 > high && a2 > high)) return 0;
    // The other coordinate at position on the axis; the product can exceed 64 bits.
    auto at = [&](int64_t position) {
        const __int128 product = static_cast<__int128>(b2 - b1) * (position - a1);
        return b1 + static_cast<int64_t>(product / (a2 - a1));
    };
    int64_t nb1 = b1, nb2 = b2;
    if (a1 < low) nb1 = at(low);
    if (a1 > high) nb1 = at(high);
    if (a2 < low) nb2 = at(low);
    if (a2 > high) nb2 = at(high);
    *a = static_cast<int>(std::clamp<int64_t>(a1, low, high));
    *c = static_cast<int>(std::clamp<int64_t>(a2, low, high));
    *b = static_cast<int>(nb1);
    *d = static_cast<int>(nb2);
    return 1;
}

ErrorCode DrawLine(VmState *state, const ShapeTarget &target, const DrawStyle *style, int left, int top,
                   int x1, int y1, int x2, int y2, uint32_t colour, int thickness, TransformTags *transform,
                   LayerTags *layerTags)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    const int flags = target.flags;
    if (IsPlaneOutput(display->outputType))
        if (ErrorCode code = PrepareOutputTarget(state)) return code;
    ResolveLineEnds(&x1, &y1, &x2, &y2);

    ShapeSpec spec{};
    spec.style = *style;
    spec.colour = colour;
    spec.thickness = thickness;
    const bool antiAlias = (style->formStyle & DRAWFORM_ANTIALIAS) != 0;
    const bool layers = display->layersOn && !IsPlaneOutput(display->outputType);
    const bool identity = !transform || IsIdentityMatrix(transform->matrix);
    const bool layeredTransform = layers && !identity && !(flags & DRAWSHAPE_REBUILD);
    if (!identity && !layeredTransform) {
        // Both ends turn about the anchor point of their box; the thickness scales with it.
        const int boxLeft = std::min(x1, x2), boxTop = std::min(y1, y2);
        const int width = Extent(x1, x2), height = Extent(y1, y2);
        int tx = 0, ty = 0;
        TransformPointAboutAnchor(x1 - boxLeft, y1 - boxTop, width, height, &transform->matrix,
                                  transform->anchorX, transform->anchorY, &tx, &ty);
        x1 = boxLeft + tx, y1 = boxTop + ty;
        TransformPointAboutAnchor(x2 - boxLeft, y2 - boxTop, width, height, &transform->matrix,
                                  transform->anchorX, transform->anchorY, &tx, &ty);
        x2 = boxLeft + tx, y2 = boxTop + ty;
        thickness = DoubleToIntSaturated(std::nearbyint(thickness * std::fabs(transform->matrix.xx)));
    }
    thickness = std::clamp(thickness, 1, kMaxLineThickness);
    left = std::min(x1, x2), top = std::min(y1, y2);
    spec.x = left, spec.y = top;
    spec.width = Extent(x1, x2) + 1, spec.height = Extent(y1, y2) + 1;
    spec.lineX1 = x1, spec.lineY1 = y1, spec.lineX2 = x2, spec.lineY2 = y2;
    spec.thickness = thickness;

    ShapeRequest request{};
    request.kind = OBJ_LINE;
    request.lineBased = 1;
    request.x = left, request.y = top;
    // The tags were read for an object of 0 by 0: the anchor moves nothing.
    request.width = request.height = 0;
    request.colour = colour;
    request.antiAlias = antiAlias ? 1 : 0;
    request.style = &spec.style;
    request.transform = transform;
    request.layerTags = layerTags;
    request.layer = target.layer;
    request.area = target.area;
    request.position = target.position;

    if (layeredTransform) {
        // The layer engine draws the turned line from the stored line record alone.
        return FinishShapeDraw(state, OBJ_LINE, &request, &spec, left, top, spec.width, spec.height, nullptr,
                               nullptr, nullptr, flags);
    }
    if (thickness == 1 && !layers && IsPlaneOutput(display->outputType) && !display->outputIsVideoBitMap)
        return DrawIntoOutputPlanes(display, spec, antiAlias);
    // Opaque one-pixel lines go straight into the display unless something must be mixed in.
    const bool softwareBuffer = display->doubleBuffered && !display->hardwareDoubleBuffer;
    if (thickness == 1 && !antiAlias && !display->layersOn && (colour >> 24) == 0 && !softwareBuffer &&
        (display->outputType == OUTPUT_DISPLAY || display->hardwareDoubleBuffer) &&
        DrawIntoDisplay(display, x1, y1, x2, y2, colour))
        return 0;

    // A bitmap of the line's box; thick lines reach out by half their thickness, anti-aliased
    // ones by two pixels more.
    int64_t width = spec.width, height = spec.height;
    int64_t boxLeft = left, boxTop = top, shift = 0;
    if (antiAlias && thickness > 1) width += 5, height += 5, shift += 2, boxLeft -= 2, boxTop -= 2;
    if (thickness > 1) {
        width += thickness, height += thickness, shift += thickness / 2;
        boxLeft -= thickness / 2, boxTop -= thickness / 2;
    }
    if (width * height > BITMAP_PIXEL_LIMIT) return ERR_BITMAP;
    const int fullWidth = static_cast<int>(width), fullHeight = static_cast<int>(height);
    // A thick hard-edged line drawn straight into the output makes only the part of its bitmap
    // the picture shows: a long line costs what the picture holds.
    const bool windowed = thickness > 1 && !antiAlias && !display->layersOn &&
                          !(flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN | DRAWSHAPE_REBUILD)) &&
                          !(layerTags && AnyFilterOn(layerTags->filters)) && !ShapesDrawnWhole();
    const PlaneWindow window = windowed ? ShapeBlitWindow(boxLeft, boxTop, fullWidth, fullHeight)
                                        : PlaneWindow{0, 0, fullWidth, fullHeight};
    const int w = window.width, h = window.height;
    const bool opaque = (colour >> 24) == 0;
    LinePlanes planes;
    planes.bitmap = NewBitMap(w, h, 0, nullptr);
    if (!planes.bitmap) return ERR_BITMAP;
    if (opaque && !antiAlias) {
        planes.mask = NewMask(planes.bitmap, w, h, 1, nullptr, 0);
        if (!planes.mask) return ERR_ALLOCMASK;
    } else {
        planes.alpha = NewAlphaChannel(w, h, 1, nullptr, 0);
        if (!planes.alpha) return ERR_ALLOCALPHA;
    }
    const IntPoint ends[2] = {{static_cast<int>(x1 - left + shift), static_cast<int>(y1 - top + shift)},
                              {static_cast<int>(x2 - left + shift), static_cast<int>(y2 - top + shift)}};
    SpanJob job{};
    job.width = fullWidth;
    job.height = fullHeight;
    if (windowed) {
        job.windowX = window.x, job.windowY = window.y;
        job.windowWidth = window.width, job.windowHeight = window.height;
    }
    job.bitmap = planes.bitmap;
    job.mask = planes.mask;
    job.alpha = planes.alpha;
    job.points = ends;
    job.count = 2;
    job.colour = colour & 0xFFFFFF;
    job.transparency = static_cast<int>(colour >> 24);
    job.line = 1;
    job.thickness = thickness;
    job.antiAlias = antiAlias ? 1 : 0;
    job.maskMode = MASKVANILLACOPY;
    if (ErrorCode code = FillShapeSpans(job)) return code;
    BitMap *bitmap = planes.bitmap, *mask = planes.mask, *alpha = planes.alpha;
    planes.bitmap = planes.mask = planes.alpha = nullptr;
    return FinishShapeDraw(state, OBJ_LINE, &request, &spec, static_cast<int>(boxLeft + window.x),
                           static_cast<int>(boxTop + window.y), w, h, bitmap, mask, alpha, flags);
}

void MoveLineLayerContent(LayerContent *content, int dx, int dy)
{
    ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(content)->spec;
    spec.lineX1 += dx, spec.lineX2 += dx;
    spec.lineY1 += dy, spec.lineY2 += dy;
}
