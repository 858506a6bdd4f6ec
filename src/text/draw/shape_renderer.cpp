// The shape renderer: the entry points' checks, the style moved to layers, the layout and
// rendering of plain boxes into a bitmap with a mask or alpha channel, and the hand-over of
// the finished bitmap to a layer or the current output.
#include "text/draw/shape_renderer.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/draw/gradient.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_codes.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic.h"
#include "objects/brush.h"
#include "objects/dirty_rects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer_content.h"
#include "objects/layer_records.h"
#include "objects/layer_repaint.h"
#include "objects/output_selection.h"
#include "platform/os.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The planes of one draw; freed unless handed over.
struct ShapePlanes {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    void Release(BitMap **b, BitMap **m, BitMap **a)
    {
        *b = bitmap, *m = mask, *a = alpha;
        bitmap = mask = alpha = nullptr;
    }
    ~ShapePlanes()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
};

int SaturatedScale(int value, double factor)
{
    const double scaled = std::rint(value * std::fabs(factor));
    if (std::isnan(scaled)) return 0;
    return scaled >= 2147483647.0 ? 2147483647 : scaled <= -2147483648.0 ? -2147483647 - 1 : int(scaled);
}

// Shadow amounts toward each side for the direction.
void ShadowAmounts(int size, int direction, int *west, int *north, int *east, int *south)
{
    *west = (direction >= 5 && direction <= 7) ? size : 0;
    *north = (direction == 0 || direction == 1 || direction == 7) ? size : 0;
    *east = (direction >= 1 && direction <= 3) ? size : 0;
    *south = (direction >= 3 && direction <= 5) ? size : 0;
}

// The style's effects as the request draws them: border and shadow only for filled shapes.
void ReadStyleIntoRequest(ShapeRequest *r)
{
    const DrawStyle *style = r->style;
    r->fillStyle = style->fillStyle;
    const bool filled = style->fillStyle != FILLNONE;
    r->borderOn = filled && (style->formStyle & DRAWFORM_EDGE);
    r->borderSize = r->borderOn ? style->borderSize : 0;
    r->borderTransparency = int32_t(style->borderColour >> 24);
    r->borderColour = style->borderColour & 0xFFFFFF;
    r->shadowOn = filled && (style->formStyle & DRAWFORM_SHADOW);
    r->shadowSize = r->shadowOn ? style->shadowSize : 0;
    r->shadowDirection = style->shadowDirection;
    r->shadowTransparency = int32_t(style->shadowColour >> 24);
    r->shadowColour = style->shadowColour & 0xFFFFFF;
    r->antiAlias = (style->formStyle & DRAWFORM_ANTIALIAS) != 0;
}

void FillRectPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                    uint32_t colour, int transparency, bool colourToo)
{
    if (width < 1 || height < 1) return;
    if (colourToo) FillBitMapRect(bitmap, x, y, width, height, colour);
    if (mask) FillMaskRect(mask, x, y, width, height, MASKVISIBLE);
    if (alpha) FillAlphaRect(alpha, x, y, width, height, 255 - transparency);
}

// A one-pixel outline of the rectangle.
void OutlineRectPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                       uint32_t colour, int transparency)
{
    FillRectPlanes(bitmap, mask, alpha, x, y, width, 1, colour, transparency, true);
    FillRectPlanes(bitmap, mask, alpha, x, y + height - 1, width, 1, colour, transparency, true);
    FillRectPlanes(bitmap, mask, alpha, x, y, 1, height, colour, transparency, true);
    FillRectPlanes(bitmap, mask, alpha, x + width - 1, y, 1, height, colour, transparency, true);
}

// A plain box (no corners, no transform) with its shadow and border, as filled rectangles.
ErrorCode RenderPlainBox(VmState *state, ShapeRequest *r, BitMap *bitmap, BitMap *mask, BitMap *alpha)
{
    const int b = r->borderSize;
    int west = 0, north = 0, east = 0, south = 0;
    if (r->shadowOn) ShadowAmounts(r->shadowSize, r->shadowDirection, &west, &north, &east, &south);
    const int outerWidth = r->width + 2 * b, outerHeight = r->height + 2 * b;
    if (r->shadowOn)
        FillRectPlanes(bitmap, mask, alpha, east, south, outerWidth, outerHeight, r->shadowColour,
                       r->shadowTransparency, true);
    if (r->borderOn)
        FillRectPlanes(bitmap, mask, alpha, west, north, outerWidth, outerHeight, r->borderColour,
                       r->borderTransparency, true);
    const int sx = r->shapeOffsetX, sy = r->shapeOffsetY;
    const int transparency = int(r->colour >> 24);
    switch (r->fillStyle) {
    case FILLNONE:
        OutlineRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, r->colour & 0xFFFFFF,
                          transparency);
        return 0;
    case FILLGRADIENT:
        FillRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, 0, transparency, false);
        DrawGradient(bitmap, sx, sy, r->width, r->height, &r->style->gradient);
        return 0;
    case FILLTEXTURE:
        FillRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, 0, transparency, false);
        return FillShapeTexture(state, bitmap, sx, sy, r->width, r->height, r->style, r->transform);
    default:
        FillRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, r->colour & 0xFFFFFF, transparency,
                       true);
        return 0;
    }
}

// The layout of a plain box: the bitmap holds the box grown by the border on every side
// and by the shadow towards its direction.
void LayoutPlainBox(ShapeRequest *r)
{
    const int b = r->borderSize;
    int west = 0, north = 0, east = 0, south = 0;
    if (r->shadowOn) ShadowAmounts(r->shadowSize, r->shadowDirection, &west, &north, &east, &south);
    r->shapeBoxWidth = r->width, r->shapeBoxHeight = r->height;
    r->borderBoxWidth = r->width + 2 * b, r->borderBoxHeight = r->height + 2 * b;
    r->bitmapWidth = r->borderBoxWidth + west + east;
    r->bitmapHeight = r->borderBoxHeight + north + south;
    r->borderLeft = r->x - b, r->borderTop = r->y - b;
    r->bitmapLeft = r->x - b - west, r->bitmapTop = r->y - b - north;
    r->shapeOffsetX = b + west, r->shapeOffsetY = b + north;
}

bool Opaque(const ShapeRequest *r)
{
    return !(r->colour >> 24) && (!r->borderOn || !r->borderTransparency) &&
           (!r->shadowOn || !r->shadowTransparency) && !r->antiAlias;
}

} // namespace

// ---- Entry points -------------------------------------------------------------------------------

ErrorCode DrawBox(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y, int width,
                  int height, uint32_t colour, const int32_t corners[4], TransformTags *transform,
                  LayerTags *layerTags)
{
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    ShapeRequest r{};
    r.kind = OBJ_BOX;
    r.x = x, r.y = y, r.width = width, r.height = height;
    bool rounded = false;
    for (int i = 0; i < 4; i++) {
        r.corners[i] = std::clamp(corners[i], 0, 100);
        rounded = rounded || r.corners[i] != 0;
    }
    const bool antiAlias = (style->formStyle & DRAWFORM_ANTIALIAS) != 0;
    if (!rounded)
        r.lineBased = !(IsIdentityMatrix(transform->matrix) &&
                        (style->fillStyle != FILLNONE || style->lineWidth <= 1) && !antiAlias);
    else
        r.lineBased = !(antiAlias && VectorShapesAllowed());
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

ErrorCode DrawEllipse(VmState *state, const ShapeTarget &target, const DrawStyle *style, int kind, int x,
                      int y, int radiusX, int radiusY, uint32_t colour, TransformTags *transform,
                      LayerTags *layerTags)
{
    // Radii whose box would not fit a bitmap are refused with the small ones.
    if (radiusX < 1 || radiusY < 1 || radiusX > 32767 || radiusY > 32767) return ERR_WRONGUSAGE;
    ShapeRequest r{};
    r.kind = kind;
    r.x = x, r.y = y;
    r.radiusX = radiusX, r.radiusY = radiusY;
    r.width = 2 * radiusX + 1, r.height = 2 * radiusY + 1;
    r.startAngle = 0, r.endAngle = 360, r.clockwise = 1;
    r.lineBased = !((style->formStyle & DRAWFORM_ANTIALIAS) && VectorShapesAllowed());
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

ErrorCode DrawArc(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y,
                  int radiusX, int radiusY, int start, int end, uint32_t colour, int clockwise,
                  TransformTags *transform, LayerTags *layerTags)
{
    if (radiusX <= 0 || radiusY <= 0 || radiusX > 32767 || radiusY > 32767 || start < 0 || end < 0)
        return ERR_WRONGUSAGE;
    if (start == end) return 0;
    ShapeRequest r{};
    r.kind = OBJ_ARC;
    r.x = x, r.y = y;
    r.radiusX = radiusX, r.radiusY = radiusY;
    r.width = 2 * radiusX + 1, r.height = 2 * radiusY + 1;
    // Whole turns change nothing; reduced here so no later loop counts them.
    r.startAngle = start % 360 == 0 && start ? 360 : start % 360;
    r.endAngle = end % 360 == 0 && end ? 360 : end % 360;
    if (r.startAngle == r.endAngle) r.endAngle = r.startAngle + 360;
    r.clockwise = clockwise;
    r.lineBased = !((style->formStyle & DRAWFORM_ANTIALIAS) && VectorShapesAllowed());
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

ErrorCode DrawPolygon(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y,
                      int width, int height, DoublePoint *points, int count, uint32_t colour,
                      TransformTags *transform, LayerTags *layerTags)
{
    ShapeRequest r{};
    r.kind = OBJ_POLYGON;
    r.lineBased = 1;
    r.x = x, r.y = y, r.width = width, r.height = height;
    r.points = points, r.pointCount = count;
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

// ---- The core -----------------------------------------------------------------------------------

int MoveStyleEffectsToLayer(DrawStyle *style, LayerTags *tags, uint32_t *colour)
{
    int moved = 0;
    if (style->formStyle & DRAWFORM_EDGE) {
        style->formStyle &= ~DRAWFORM_EDGE;
        tags->border.on = 1;
        tags->border.colour = style->borderColour;
        tags->border.size = style->borderSize;
        moved = 1;
    }
    if (style->formStyle & DRAWFORM_SHADOW) {
        style->formStyle &= ~DRAWFORM_SHADOW;
        tags->shadow.on = 1;
        tags->shadow.colour = style->shadowColour;
        tags->shadow.size = style->shadowSize;
        tags->shadow.direction = style->shadowDirection;
        moved = 1;
    }
    if (style->fillStyle == FILLNONE && style->lineWidth > 1) {
        tags->border.on = 1;
        tags->border.colour = *colour & 0xFFFFFF;
        tags->border.size = std::max(1, style->lineWidth / 2);
        style->lineWidth = 1;
        moved = 1;
    }
    if (*colour >> 24) {
        tags->transparency = int32_t(*colour >> 24);
        *colour &= 0xFFFFFF;
        moved = 1;
    }
    return moved;
}

ErrorCode DrawShape(VmState *state, ShapeRequest *r, int flags)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    TransformTags *transform = r->transform;
    if (flags & DRAWSHAPE_REPLACE) ComputeTransformMatrix(transform, r->width, r->height);
    if (IsPlaneOutput(display->outputType)) {
        int prepared = 1;
        if (DisplaySelectionPicture(display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }
    r->x = ResolvePositionX(r->x, r->width, 0, transform->anchorX);
    r->y = ResolvePositionY(r->y, r->height, 0, transform->anchorY);

    ShapeSpec spec{};
    spec.style = *r->style;
    r->style = &spec.style;
    LayerTags noTags{};
    LayerTags *tags = r->layerTags ? r->layerTags : &noTags;
    if (!r->layerTags) ResetLayerTags(&noTags);
    const bool layers = display->layersOn != 0;
    int changed = 0;
    bool layeredTransform = false;
    if (layers && !(flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_REBUILD)))
        changed = MoveStyleEffectsToLayer(&spec.style, tags, &r->colour);
    if (layers && !IsIdentityMatrix(transform->matrix) && !(flags & DRAWSHAPE_REBUILD)) {
        layeredTransform = true;
    } else {
        spec.style.shadowSize = SaturatedScale(spec.style.shadowSize, transform->matrix.xx);
        spec.style.lineWidth = SaturatedScale(spec.style.lineWidth, transform->matrix.xx);
        ValidateStyleRecord(&spec.style);
    }

    spec.x = r->x, spec.y = r->y, spec.width = r->width, spec.height = r->height;
    spec.colour = r->colour;
    std::memcpy(spec.corners, r->corners, sizeof spec.corners);
    spec.radiusX = r->radiusX, spec.radiusY = r->radiusY;
    spec.startAngle = r->startAngle, spec.endAngle = r->endAngle;
    spec.clockwise = r->clockwise;
    spec.points = r->points, spec.pointCount = r->pointCount;

    ReadStyleIntoRequest(r);
    if (layeredTransform) {
        // The layer engine builds the transformed content from the spec.
        const int at = (flags & DRAWSHAPE_REPLACE) ? r->position : -1;
        return AddShapeLayer(state, r->kind, r->x, r->y, r->width, r->height, transform, tags, nullptr,
                             nullptr, nullptr, &spec, at,
                             (flags & ~DRAWSHAPE_REBUILD) | ADDLAYER_BUILD_DISPLAY);
    }

    // An upright box without corners, anti-aliasing or a wide outline fills the same pixels
    // through either rendering.
    const bool plainBox = r->kind == OBJ_BOX &&
                          !(r->corners[0] | r->corners[1] | r->corners[2] | r->corners[3]) &&
                          IsIdentityMatrix(transform->matrix) && !r->antiAlias &&
                          (r->fillStyle != FILLNONE || spec.style.lineWidth <= 1);
    if (!plainBox) {
        // Curves and outlines come from the outline and vector engines, which this build
        // does not have yet: nothing is drawn.
        return 0;
    }
    LayoutPlainBox(r);

    ShapePlanes planes;
    planes.bitmap = NewBitMap(r->bitmapWidth, r->bitmapHeight, 0, nullptr);
    if (!planes.bitmap) return ERR_BITMAP;
    if (Opaque(r)) {
        planes.mask = NewMask(planes.bitmap, r->bitmapWidth, r->bitmapHeight, 1, nullptr, 0);
        if (!planes.mask) return ERR_ALLOCMASK;
    } else {
        planes.alpha = NewAlphaChannel(r->bitmapWidth, r->bitmapHeight, 1, nullptr, 0);
        if (!planes.alpha) return ERR_ALLOCALPHA;
    }
    if (ErrorCode code = RenderPlainBox(state, r, planes.bitmap, planes.mask, planes.alpha)) return code;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    planes.Release(&bitmap, &mask, &alpha);
    r->layerTags = tags;
    return FinishShapeDraw(state, r->kind, r, &spec, r->bitmapLeft, r->bitmapTop, r->bitmapWidth,
                           r->bitmapHeight, bitmap, mask, alpha, flags | (changed ? 0x10000 : 0));
}

ErrorCode FinishShapeDraw(VmState *state, int kind, ShapeRequest *r, ShapeSpec *spec, int left, int top,
                          int width, int height, BitMap *bitmap, BitMap *mask, BitMap *alpha, int flags)
{
    ShapePlanes planes;
    planes.bitmap = bitmap, planes.mask = mask, planes.alpha = alpha;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    if (flags & DRAWSHAPE_REBUILD) {
        planes.Release(&bitmap, &mask, &alpha);
        return RebuildLayerBitMaps(state, r->layer, r->area, left, top, width, height, bitmap, mask, alpha,
                                   kind == OBJ_LINE ? REBUILD_KEEP_LINE_POSITION : 0);
    }
    LayerTags *tags = r->layerTags;
    if (display->layersOn) {
        const int at = (flags & DRAWSHAPE_REPLACE) ? r->position : -1;
        planes.Release(&bitmap, &mask, &alpha);
        if (ErrorCode code = AddShapeLayer(
                state, kind, left, top, width, height, r->transform, tags, bitmap, mask, alpha, spec, at,
                (flags & (DRAWSHAPE_HIDDEN | DRAWSHAPE_REPLACE)) | ADDLAYER_BUILD_DISPLAY))
            return code;
        if ((flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN)) || (flags & 0x10000)) return 0;
    } else {
        // Drawn directly, the anchor point lands on the given position.
        left -= TruncProduct(r->width, r->transform->anchorX);
        top -= TruncProduct(r->height, r->transform->anchorY);
        if (ErrorCode code =
                ApplyLayerEffects(tags, planes.bitmap, &planes.mask, &planes.alpha, width, height))
            return code;
    }
    if (flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN)) return 0;

    BGPicRecord *current = CurrentBGPic();
    const int areaWidth = current ? current->displayWidth : 0;
    const int areaHeight = current ? current->displayHeight : 0;
    if (display->outputType == OUTPUT_BGPIC) {
        if (current && display->layersOn) AddLayerDirtyRect(&display->dirtyRects, LastLayer(current));
        if (display->layersOn) return 0;
    }
    if (display->outputType == OUTPUT_DISPLAY) {
        if (display->layerScale && (display->scaleX != 1 || display->scaleY != 1)) return 0;
        if (display->doubleBuffered && !display->hardwareDoubleBuffer)
            AddDirtyRect(&display->dirtyRects, left, top, width, height);
    }
    BitMap *source = display->layersOn ? nullptr : planes.bitmap;
    if (display->layersOn) {
        // The layer holds the planes now; the new layer is shown by repainting its area.
        SafeBlt(state, nullptr, 0, 0, display->outputBitMap, left, top, width, height, width, height,
                areaWidth, areaHeight, SAFEBLT_REDRAW, nullptr, nullptr,
                current ? static_cast<ClipRegion *>(current->activeClipRegion) : nullptr);
        return 0;
    }
    SafeBlt(state, source, 0, 0, display->outputBitMap, left, top, width, height, width, height, areaWidth,
            areaHeight, SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE, planes.mask, planes.alpha,
            current ? static_cast<ClipRegion *>(current->activeClipRegion) : nullptr);
    return 0;
}

ErrorCode AddShapeLayer(VmState *state, int kind, int x, int y, int width, int height,
                        const TransformTags *transform, LayerTags *layerTags, BitMap *bitmap, BitMap *mask,
                        BitMap *alpha, const ShapeSpec *spec, int position, int flags)
{
    auto *content = static_cast<ShapeLayerContent *>(MemAlloc(sizeof(ShapeLayerContent), 1));
    DoublePoint *points = nullptr;
    if (content && spec->points && spec->pointCount > 0) {
        points = static_cast<DoublePoint *>(MemAlloc(sizeof(DoublePoint) * size_t(spec->pointCount), 0));
        if (points) std::memcpy(points, spec->points, sizeof(DoublePoint) * size_t(spec->pointCount));
    }
    if (!content || (spec->points && spec->pointCount > 0 && !points)) {
        MemFree(content);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return ERR_MEM;
    }
    content->spec = *spec;
    content->spec.points = points;
    content->head.x = spec->x;
    content->head.y = spec->y;
    content->head.baseWidth = spec->width;
    content->head.baseHeight = spec->height;
    return AddLayer(state, kind, nullptr, x, y, width, height, transform, layerTags, bitmap, mask, alpha,
                    &content->head, position, flags, nullptr);
}

ErrorCode FillShapeTexture(VmState *state, BitMap *bitmap, int x, int y, int width, int height,
                           const DrawStyle *style, const TransformTags *transform)
{
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, style->textureBrush, &brush, 0)) return code;
    int brushWidth = 0, brushHeight = 0;
    BitMap *texture = GetBrushBitMap(brush, &brushWidth, &brushHeight);
    if (!texture || width < 1 || height < 1) return 0;
    BitMap *scaled = nullptr;
    const TransformMatrix &m = transform->matrix;
    if (m.xy == 0 && m.yx == 0 && (std::fabs(m.xx) != 1 || std::fabs(m.yy) != 1)) {
        const double w = std::trunc(brushWidth * std::fabs(m.xx)),
                     h = std::trunc(brushHeight * std::fabs(m.yy));
        if (!(w >= 1 && h >= 1) || w > 65536 || h > 65536) return 0;
        scaled = NewBitMap(int(w), int(h), 0, nullptr);
        if (!scaled) return ERR_BITMAP;
        if (ErrorCode code = ScaleBitMap(texture, nullptr, nullptr, 0, 0, scaled, brushWidth, brushHeight,
                                         int(w), int(h), 0, nullptr, nullptr, nullptr, nullptr)) {
            DisposeBitMap(scaled);
            return code;
        }
        texture = scaled, brushWidth = int(w), brushHeight = int(h);
    }
    TileBitMap(bitmap, x, y, width, height, texture, style->textureX, style->textureY, brushWidth,
               brushHeight, 0, 0);
    DisposeBitMap(scaled);
    return 0;
}

void ComposeShapePlanes(const ComposeJob &job)
{
    // One layer: its colour (or the fill image) blended through the coverage; the alpha
    // channel takes the coverage, scaled when the layer is translucent.
    auto layer = [&](BitMap *coverage, int coverageWidth, int coverageHeight, int x, int y, uint32_t colour,
                     int transparency, BitMap *texture) {
        if (!coverage) return;
        BltAlphaChannelClipped(coverage, 0, 0, job.bitmap, x, y, coverageWidth, coverageHeight, coverageWidth,
                               coverageHeight, job.width, job.height, colour, 1, nullptr, 0, nullptr, 0,
                               texture);
        if (!job.alpha) return;
        if (transparency)
            BltAlphaRectClipped(coverage, 0, 0, job.alpha, x, y, coverageWidth, coverageHeight, coverageWidth,
                                coverageHeight, job.width, job.height, 4, 255 - transparency);
        else
            BltAlphaRectClipped(coverage, 0, 0, job.alpha, x, y, coverageWidth, coverageHeight, coverageWidth,
                                coverageHeight, job.width, job.height, 1, 0);
    };
    if (job.shadowOn) {
        const bool border = job.borderOn && job.borderCoverage;
        layer(border ? job.borderCoverage : job.shapeCoverage,
              border ? job.borderCoverageWidth : job.shapeCoverageWidth,
              border ? job.borderCoverageHeight : job.shapeCoverageHeight, job.shadowX, job.shadowY,
              job.shadowColour, job.shadowTransparency, nullptr);
    }
    if (job.borderOn)
        layer(job.borderCoverage, job.borderCoverageWidth, job.borderCoverageHeight, job.borderX, job.borderY,
              job.borderColour, job.borderTransparency, nullptr);
    layer(job.shapeCoverage, job.shapeCoverageWidth, job.shapeCoverageHeight, job.shapeX, job.shapeY,
          job.colour, job.transparency, job.fillImage);
}
