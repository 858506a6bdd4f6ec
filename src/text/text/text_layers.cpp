// Text layers (TEXTOUT and PRINT): the copy and release of the text record they keep, and
// the text laid out and rendered again from it when the layer engine asks.
#include "text/text_layers.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_records.h"
#include "text/text/text_objects.h"
#include "text/text/text_render.h"

#include <cstring>

namespace
{

template <typename T> bool CopyBlock(T **to, const T *from, size_t count)
{
    *to = nullptr;
    if (!from) return true;
    *to = static_cast<T *>(MemAlloc(sizeof(T) * (count ? count : 1), 1));
    if (!*to) return false;
    if (count) std::memcpy(*to, from, sizeof(T) * count);
    return true;
}

// A text object's layer keeps no record of its own: the object's record is laid out again
// at the layer's place (its content holds the image's top-left) and rebuilt like TEXTOUT.
ErrorCode RenderTextObjectLayer(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                                const TransformTags *transform)
{
    TextRecord *kept = nullptr;
    int xOffset = 0, yOffset = 0;
    if (ErrorCode code = GetTextObjectRecord(layer->source, &kept, &xOffset, &yOffset)) return code;
    if (!kept) return ERR_WRONGUSAGE;
    TextRecord work = *kept;
    work.head.x = content->x - xOffset;
    work.head.y = content->y - yOffset;
    TextLayerTarget target{area, 0, 0};
    LayerTags tags{};
    ResetLayerTags(&tags);
    const ErrorCode code = RenderTextTo(state, layer, &work, TEXTKIND_TEXTOUT, kept->tagsOff, transform,
                                        &tags, RENDERTEXT_REBUILD, nullptr, &target);
    // Tables made on the way belong to the copy only.
    if (work.lineBreaks != kept->lineBreaks) MemFree(work.lineBreaks);
    if (work.tabTable != kept->tabTable) MemFree(work.tabTable);
    return code;
}

} // namespace

LayerContent *CopyTextData(const LayerContent *content)
{
    const auto *from = reinterpret_cast<const TextRecord *>(content);
    auto *copy = static_cast<TextRecord *>(MemAlloc(sizeof(TextRecord), 1));
    if (!copy) return nullptr;
    *copy = *from;
    ClearContentHead(&copy->head);
    CopyContentPosition(&from->head, &copy->head);
    const size_t textBytes = from->text ? std::strlen(from->text) + 1 : 0;
    const bool copied = CopyBlock(&copy->text, from->text, textBytes) &&
                        CopyBlock(&copy->lineBreaks, from->lineBreaks, size_t(from->lineBreakCount)) &&
                        CopyBlock(&copy->tabTable, from->tabTable, size_t(from->tabTableCount));
    if (!copied) {
        FreeTextData(&copy->head);
        MemFree(copy);
        return nullptr;
    }
    return &copy->head;
}

void FreeTextData(LayerContent *content)
{
    auto *record = reinterpret_cast<TextRecord *>(content);
    MemFree(record->text);
    MemFree(record->lineBreaks);
    MemFree(record->tabTable);
    record->text = nullptr;
    record->lineBreaks = record->tabTable = nullptr;
    record->lineBreakCount = record->tabTableCount = 0;
}

ErrorCode RenderText(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                     const TransformTags *transform, int flags)
{
    if (layer->kind == OBJ_TEXTOBJECT) return RenderTextObjectLayer(state, layer, content, area, transform);
    auto *record = reinterpret_cast<TextRecord *>(content);
    int position = 0;
    for (const vxLayer *l = layer; l; l = l->prev)
        position++;
    const int passed = int{RERENDER_REPLACE} | int{ADDLAYER_HIDDEN} | int{ADDLAYER_KEEP_POSITIONS} |
                       int{ADDLAYER_KEEP_FILTERS};
    TextLayerTarget target{area, position, flags & passed};
    LayerTags tags{};
    ResetLayerTags(&tags);
    // The kept record was laid out with its effects handed to the layer already.
    int renderFlags = 0;
    if (flags & RERENDER_INTO_LAYER) renderFlags |= RENDERTEXT_REBUILD;
    return RenderTextTo(state, layer, record, layer->kind, record->tagsOff, transform, &tags, renderFlags,
                        nullptr, &target);
}
