// The draw tags' filters and transparency on planes that a renderer draws without layers.
#include "objects/layer/layer_filters.h"

#include "display/display_state.h"
#include "gfx/transform/draw_tags.h"

ErrorCode ApplyLayerEffects(const LayerTags *layer, BitMap *bitmap, BitMap **mask, BitMap **alpha, int width,
                            int height)
{
    DisplayDrawState state{};
    if (!layer || (GetCurrentDisplayState(&state) && state.usesLayers)) return 0;
    if (AnyFilterOn(layer->filters))
        if (ErrorCode e = ApplyLayerFilters(&layer->filters, bitmap, *mask, *alpha, width, height, 0))
            return e;
    if (layer->transparency) return ApplyTransparency(alpha, mask, width, height, 255 - layer->transparency);
    return 0;
}
