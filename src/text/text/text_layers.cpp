// Text layers (TEXTOUT and PRINT): the copy and release of the text record they keep, the
// text laid out and rendered again from it, and their row of the layer content kinds.
#include "text/text_layers.h"

#include "common/memory.h"
#include "gfx/transform/draw_tags.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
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

namespace
{

// Printed text again from the kept record, at the layer's place in the list.
ErrorCode RenderTextLayer(VmState *state, vxLayer *layer, int, BitMap *, LayerContent *content,
                          DirtyRect *area, TransformTags *transform, int flags)
{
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

} // namespace

const LayerContentKind TextLayerKind = {
    .render = RenderTextLayer,
    .border = RenderTextKindBorder,
    .copy = CopyTextData,
    .free = FreeTextData,
    .planes = nullptr,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};
