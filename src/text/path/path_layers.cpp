// Path layers: the copy and release of what their content keeps (the command buffer and the
// style's dashes), their borders, the path renderer run again from it, and their row of the
// layer content kinds.
#include "text/path/path_render.h"
#include "text/text_layers.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/transform/draw_tags.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "text/draw/line_render.h"

#include <cstring>

LayerContent *CopyPathLayerData(const LayerContent *content)
{
    const auto *from = reinterpret_cast<const PathLayerContent *>(content);
    auto *copy = static_cast<PathLayerContent *>(MemAlloc(sizeof(PathLayerContent), 0));
    if (!copy) return nullptr;
    *copy = *from;
    ClearContentHead(&copy->head);
    CopyContentPosition(&from->head, &copy->head);
    copy->buffer = nullptr;
    copy->style.dashes = nullptr;
    copy->style.dashCount = 0;
    if (from->buffer && from->length) {
        copy->buffer = static_cast<unsigned char *>(MemAlloc(from->length, 0));
        if (!copy->buffer) {
            MemFree(copy);
            return nullptr;
        }
        std::memcpy(copy->buffer, from->buffer, from->length);
    }
    if (CopyVectorStyle(&copy->style, &from->style)) {
        MemFree(copy->buffer);
        MemFree(copy);
        return nullptr;
    }
    return &copy->head;
}

void FreeVectorStyleData(LayerContent *content)
{
    auto *path = reinterpret_cast<PathLayerContent *>(content);
    MemFree(path->buffer);
    path->buffer = nullptr;
    path->length = 0;
    FreeVectorStyle(&path->style);
}

ErrorCode RenderPathLayerBorder(VmState *state, vxLayer *layer, LayerContent *content)
{
    // The path stroked twice the border size wide in the border's colour, placed as the
    // layer's body is.
    PathLayerContent request = *reinterpret_cast<const PathLayerContent *>(layer->base);
    request.style.draw.fillStyle = FILLNONE;
    request.style.draw.formStyle &= ~(DRAWFORM_EDGE | DRAWFORM_SHADOW);
    request.style.draw.lineWidth = 2 * layer->border.size;
    request.colour = layer->border.colour & 0xFFFFFF;
    TransformTags tags = LayerBorderTransform(layer, content);
    PathRenderResult result{};
    if (ErrorCode code = RenderPathRequest(state, layer, nullptr, content->x, content->y, &request, &tags,
                                           nullptr, 0, &result, 0))
        return code;
    content->borderBitMap = result.bitmap;
    content->borderMask = result.mask;
    content->borderAlpha = result.alpha;
    content->borderLeft = content->left - result.x;
    content->borderTop = content->top - result.y;
    content->borderWidth = result.width;
    content->borderHeight = result.height;
    return 0;
}

namespace
{

ErrorCode RenderPathLayer(VmState *state, vxLayer *layer, int, BitMap *, LayerContent *content,
                          DirtyRect *area, TransformTags *transform, int flags)
{
    // A copy of the record, so the renderer's writes stay off the layer's content.
    PathLayerContent request = *reinterpret_cast<const PathLayerContent *>(content);
    TransformTags tags = *transform;
    LayerTags layerTags{};
    ResetLayerTags(&layerTags);
    const int passed = RENDERPATH_NOTHING | RENDERPATH_REPLACE | RENDERPATH_REBUILD | RENDERPATH_SCALED;
    return RenderPathRequest(state, layer, area, content->x, content->y, &request, &tags, &layerTags,
                             flags & passed, nullptr, 0);
}

} // namespace

const LayerContentKind PathLayerKind = {
    .render = RenderPathLayer,
    .border = RenderPathLayerBorder,
    .copy = CopyPathLayerData,
    .free = FreeVectorStyleData,
    .planes = nullptr,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};
