// The border bitmaps of shape layers: the border colour through the coverage of the shape's
// border outline (filled shapes) or of its outline stroked twice the border size wide
// (unfilled ones), under the layer's transform; anti-aliased curves through the vector engine.
#include "text/draw/line_render.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_filters.h"
#include "text/draw/coverage_filler.h"
#include "text/draw/shape_outlines.h"
#include "text/draw/shape_renderer.h"
#include "text/text_layers.h"

#include <algorithm>
#include <vector>

namespace
{

struct BorderPlanes {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    ~BorderPlanes()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
};

// Draws the outline (filled, or stroked thickness wide) into the 8-bit plane.
ErrorCode DrawOutline(BitMap *plane, int width, int height, const IntPoint *points, int count, int thickness,
                      int lineType)
{
    BitMapLock lock{};
    if (!LockBitMapPixels(plane, 0, &lock)) return ERR_ALLOCALPHA;
    const CoveragePlane target{static_cast<uint8_t *>(lock.pixels), width, height, lock.rowLength};
    const ErrorCode code = thickness > 0 ? CoveragePolylines(target, points, count, 1, thickness, lineType)
                                         : CoverageFillPoly(target, points, count, lineType);
    UnlockBitMapPixels(&lock);
    return code;
}

// The border as the vector engine covers it: the shape grown by grow (filled) or stroked
// with the style's line width, reaching reach pixels out left and above.
ErrorCode VectorBorder(const ShapeRequest &request, int grow, uint32_t colour, int reach,
                       LayerContent *content)
{
    int width = 0, height = 0;
    MeasureShapeCoverage(&request, grow, &width, &height);
    BorderPlanes planes;
    planes.bitmap = NewBitMap(width, height, 0, nullptr);
    if (!planes.bitmap) return ERR_BITMAP;
    FillBitMapRect(planes.bitmap, 0, 0, width, height, colour);
    planes.alpha = NewAlphaChannel(width, height, 1, nullptr, 0);
    if (!planes.alpha) return ERR_ALLOCALPHA;
    BitMapLock lock{};
    if (!LockBitMapPixels(planes.alpha, 0, &lock)) return ERR_ALLOCALPHA;
    const ErrorCode code = RenderShapeCoverage(&request, grow, static_cast<uint8_t *>(lock.pixels), width,
                                               height, lock.rowLength);
    UnlockBitMapPixels(&lock);
    if (code) return code;

    content->borderLeft = content->borderTop = reach;
    content->borderWidth = width;
    content->borderHeight = height;
    content->borderBitMap = planes.bitmap;
    content->borderMask = nullptr;
    content->borderAlpha = planes.alpha;
    planes.bitmap = planes.alpha = nullptr;
    return 0;
}

// The border of a shape of the kind, from its kept shape record, for the layer's content.
ErrorCode RenderSpecBorder(vxLayer *layer, LayerContent *content, int kind, const ShapeSpec &spec)
{
    const DrawBuffers *buffers = GetDrawBuffers();
    if (!buffers) return ERR_MEM;
    const int size = layer->border.size;
    const uint32_t colour = layer->border.colour & 0xFFFFFF;
    const bool filled = spec.style.fillStyle != FILLNONE;
    const bool antiAlias = (spec.style.formStyle & DRAWFORM_ANTIALIAS) != 0;

    DrawStyle style{};
    style.fillStyle = spec.style.fillStyle;
    style.formStyle = DRAWFORM_EDGE | (antiAlias ? DRAWFORM_ANTIALIAS : 0);
    style.borderSize = size;
    style.borderColour = colour;
    style.shadowSize = 1;
    style.lineWidth = 1;
    TransformTags transform = LayerBorderTransform(layer, content);

    ShapeRequest request{};
    request.kind = kind;
    request.width = spec.width;
    request.height = spec.height;
    std::copy(spec.corners, spec.corners + 4, request.corners);
    request.radiusX = spec.radiusX;
    request.radiusY = spec.radiusY;
    request.startAngle = spec.startAngle;
    request.endAngle = spec.endAngle;
    request.clockwise = spec.clockwise;
    request.points = spec.points;
    request.pointCount = spec.pointCount;
    request.style = &style;
    request.transform = &transform;
    request.fillStyle = spec.style.fillStyle;
    request.lineBased = 1;

    // An unfilled shape's border is its outline stroked twice the border size wide.
    const int stroke =
        filled
            ? 0
            : std::max(2, GetTransformedBorderWidth(&transform, content->width, content->height, 2 * size));
    // Anti-aliased curves take the vector engine where the shapes themselves do.
    const bool curved = kind == OBJ_CIRCLE || kind == OBJ_ELLIPSE || kind == OBJ_ARC ||
                        (kind == OBJ_BOX && std::any_of(spec.corners, spec.corners + 4,
                                                        [](int32_t corner) { return corner != 0; }));
    if (curved && antiAlias && VectorShapesAllowed()) {
        request.lineBased = 0;
        style.lineWidth = filled ? 1 : stroke;
        return VectorBorder(request, filled ? size : 0, colour, filled ? size : stroke / 2, content);
    }
    ShapeLayout layout{};
    if (ErrorCode code = ComputeShapeLayout(*buffers, &request, &layout)) return code;

    const IntPoint *source = filled ? layout.borderPoints : layout.shapePoints;
    int count = filled ? layout.borderCount : layout.shapeCount;
    int width = filled ? request.borderBoxWidth : request.shapeBoxWidth;
    int height = filled ? request.borderBoxHeight : request.shapeBoxHeight;
    if (request.kind == OBJ_ARC) source += 2, count -= 2;
    const int margin = antiAlias ? 2 : 0;
    width += 2 * margin + stroke + (antiAlias ? 1 : 0);
    height += 2 * margin + stroke + (antiAlias ? 1 : 0);

    BorderPlanes planes;
    planes.bitmap = NewBitMap(width, height, 0, nullptr);
    if (!planes.bitmap) return ERR_BITMAP;
    FillBitMapRect(planes.bitmap, 0, 0, width, height, colour);
    planes.alpha = NewAlphaChannel(width, height, 1, nullptr, 0);
    if (!planes.alpha) return antiAlias ? ERR_ALLOCALPHA : ERR_ALLOCMASK;

    std::vector<IntPoint> points(source, source + std::max(count, 0));
    const int shift = margin + stroke / 2;
    for (IntPoint &p : points)
        p.x += shift, p.y += shift;
    if (ErrorCode code = DrawOutline(planes.alpha, width, height, points.data(), count, stroke,
                                     antiAlias ? COVERAGE_LINE_AA : COVERAGE_LINE_8))
        return code;
    if (!antiAlias) {
        // Without anti-aliasing the coverage is all or nothing: it becomes a 1-bit mask.
        planes.mask = NewMask(planes.bitmap, width, height, 1, nullptr, 0);
        if (!planes.mask) return ERR_ALLOCMASK;
        AlphaToMask(planes.alpha, 0, 0, planes.mask, 0, 0, width, height, MASKVANILLACOPY);
        DisposeAlphaChannel(planes.alpha);
        planes.alpha = nullptr;
    }

    content->borderLeft = filled ? size : stroke / 2;
    content->borderTop = filled ? size : stroke / 2;
    content->borderWidth = width;
    content->borderHeight = height;
    content->borderBitMap = planes.bitmap;
    content->borderMask = planes.mask;
    content->borderAlpha = planes.alpha;
    planes.bitmap = planes.mask = planes.alpha = nullptr;
    return 0;
}

} // namespace

// The layer's transform, scaled by the display's factors when the content is the one made
// at the display's scale.
TransformTags LayerBorderTransform(const vxLayer *layer, const LayerContent *content)
{
    TransformTags tags = layer->transform;
    const DisplayObject *display = CurrentDisplay;
    if (display && content == layer->display && content != layer->transformed) {
        tags.matrix.xx *= display->scaleX, tags.matrix.xy *= display->scaleX;
        tags.matrix.yx *= display->scaleY, tags.matrix.yy *= display->scaleY;
    }
    tags.anchorX = layer->anchorX;
    tags.anchorY = layer->anchorY;
    return tags;
}

ErrorCode RenderShapeLayerBorder(VmState *, vxLayer *layer, LayerContent *content)
{
    return RenderSpecBorder(layer, content, layer->kind,
                            reinterpret_cast<ShapeLayerContent *>(layer->base)->spec);
}

// A rotated or sheared plain image: the border of a filled box of its size, anti-aliased.
ErrorCode RenderBoxLayerBorder(VmState *, vxLayer *layer, LayerContent *content, int width, int height)
{
    ShapeSpec spec{};
    spec.width = width;
    spec.height = height;
    spec.style.fillStyle = FILLCOLOR;
    spec.style.formStyle = DRAWFORM_ANTIALIAS;
    spec.style.lineWidth = 1;
    return RenderSpecBorder(layer, content, OBJ_BOX, spec);
}
