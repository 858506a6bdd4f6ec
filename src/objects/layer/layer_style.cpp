// The style fields that travel with a layer when it is rebuilt, and the drop of its cached
// shadow alpha channels before the shadow changes.
#include "objects/layer/layer_style.h"

#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"

#include <initializer_list>

void CopyLayerStyle(vxLayer *to, const vxLayer *from)
{
    to->transparency = from->transparency;
    to->hidden = from->hidden;
    to->shadow = from->shadow;
    to->shadowFade = from->shadowFade;
    to->border = from->border;
    to->borderFade = from->borderFade;
    to->geometryFilters = from->geometryFilters;
    to->filters = from->filters;
}

void ResetLayerShadowCache(vxLayer *layer, vxLayer *working)
{
    FreeLayerShadowCache(layer);
    // The working copy's records share the planes just freed.
    if (working)
        for (LayerContent *content : {working->base, working->transformed, working->display})
            if (content) content->shadowAlpha = nullptr;
}
