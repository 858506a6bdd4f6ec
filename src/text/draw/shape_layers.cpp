// Shape and line layers: the copy and release of what their content keeps, the shape
// renderer run again from the kept shape, and their rows of the layer content kinds.
#include "text/draw/line_render.h"
#include "text/draw/shape_renderer.h"
#include "text/text_layers.h"

#include "common/memory.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"

#include <cstring>

LayerContent *CopyShapeLayerData(const LayerContent *content)
{
    const auto *from = reinterpret_cast<const ShapeLayerContent *>(content);
    auto *copy = static_cast<ShapeLayerContent *>(MemAlloc(sizeof(ShapeLayerContent), 0));
    if (!copy) return nullptr;
    *copy = *from;
    ClearContentHead(&copy->head);
    CopyContentPosition(&from->head, &copy->head);
    if (from->spec.points && from->spec.pointCount > 0) {
        const size_t bytes = sizeof(DoublePoint) * size_t(from->spec.pointCount);
        copy->spec.points = static_cast<DoublePoint *>(MemAlloc(bytes, 0));
        if (!copy->spec.points) {
            MemFree(copy);
            return nullptr;
        }
        std::memcpy(copy->spec.points, from->spec.points, bytes);
    }
    return &copy->head;
}

// A shape that is not filled and has the border's colour is all border: its body is not drawn.
int IsOutlineInBorderColour(const vxLayer *layer, const LayerContent *)
{
    if (!IsShapeLayerKind(layer->kind) || !layer->base) return 0;
    const ShapeSpec &spec = reinterpret_cast<const ShapeLayerContent *>(layer->base)->spec;
    return spec.style.fillStyle == FILLNONE && spec.colour == layer->border.colour;
}

void FreeShapeLayerData(LayerContent *content)
{
    auto *shape = reinterpret_cast<ShapeLayerContent *>(content);
    MemFree(shape->spec.points);
    shape->spec.points = nullptr;
    shape->spec.pointCount = 0;
}

namespace
{

// The kept shape drawn again. A move changes the layer's position, not the shape it stores:
// the shape is drawn where the content being made is, that is where the layer is now, at the
// display's scale for the display's content (a line's ends moved with it).
ErrorCode RenderShapeLayer(VmState *state, vxLayer *layer, int, BitMap *, LayerContent *content,
                           DirtyRect *area, TransformTags *transform, int flags)
{
    ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(content)->spec;
    spec.x = content->x;
    spec.y = content->y;
    TransformTags tags = *transform;
    LayerTags layerTags{};
    ResetLayerTags(&layerTags);
    int position = 0;
    for (const vxLayer *l = layer; l; l = l->prev)
        position++;
    const ShapeTarget target{layer, area, position,
                             flags & (DRAWSHAPE_HIDDEN | DRAWSHAPE_REPLACE | DRAWSHAPE_REBUILD)};
    // The colour keeps its transparency: the layer has it already.
    const uint32_t colour = spec.colour & 0xFFFFFF;
    switch (layer->kind) {
    case OBJ_BOX:
        return DrawBox(state, target, &spec.style, spec.x, spec.y, spec.width, spec.height, colour,
                       spec.corners, &tags, &layerTags);
    case OBJ_CIRCLE:
    case OBJ_ELLIPSE:
        return DrawEllipse(state, target, &spec.style, layer->kind, spec.x, spec.y, spec.radiusX,
                           spec.radiusY, colour, &tags, &layerTags);
    case OBJ_ARC:
        return DrawArc(state, target, &spec.style, spec.x, spec.y, spec.radiusX, spec.radiusY,
                       spec.startAngle, spec.endAngle, colour, spec.clockwise, &tags, &layerTags);
    case OBJ_POLYGON:
        return DrawPolygon(state, target, &spec.style, spec.x, spec.y, spec.width, spec.height, spec.points,
                           spec.pointCount, colour, &tags, &layerTags);
    case OBJ_LINE:
        return DrawLine(state, target, &spec.style, spec.x, spec.y, spec.lineX1, spec.lineY1, spec.lineX2,
                        spec.lineY2, colour, spec.thickness, &tags, &layerTags);
    default:
        return 0;
    }
}

} // namespace

const LayerContentKind ShapeLayerKind = {
    .render = RenderShapeLayer,
    .border = RenderShapeLayerBorder,
    .copy = CopyShapeLayerData,
    .free = FreeShapeLayerData,
    .planes = nullptr,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = IsOutlineInBorderColour,
    .stop = nullptr,
};

// A line's border is the generic outline, and its four coordinates move with it.
const LayerContentKind LineLayerKind = {
    .render = RenderShapeLayer,
    .border = RenderOutlineBorder,
    .copy = CopyShapeLayerData,
    .free = FreeShapeLayerData,
    .planes = nullptr,
    .frameSize = nullptr,
    .move = MoveLineLayerContent,
    .bodyHidden = IsOutlineInBorderColour,
    .stop = nullptr,
};
