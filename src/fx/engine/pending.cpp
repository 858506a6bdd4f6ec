// Least stand-ins for the engine pieces not built yet: effects end at once with nothing
// drawn, and pieces are neither drawn nor shown.
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"

intptr_t EffectAsyncQuery(int, void *, void *)
{
    return 0;
}

ErrorCode ReplayEffectSteps(EffectRequest *, int, int)
{
    return 0;
}

ErrorCode PrepareEffectLayer(EffectRequest *)
{
    return 0;
}

void RestoreEffectLayer(EffectRequest *) {}

ErrorCode GetEffectLayerImage(EffectRequest *, vxLayer *, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                              int32_t *width, int32_t *height, int32_t *ownsBitMap, int32_t *ownsMask,
                              int32_t *ownsAlpha)
{
    *bitmap = *mask = *alpha = nullptr;
    *width = *height = 0;
    *ownsBitMap = *ownsMask = *ownsAlpha = 0;
    return 0;
}

ErrorCode RenderBGPicArea(EffectRequest *, BitMap *, int, int, int, int)
{
    return 0;
}

int RefreshEffectPictures(EffectRequest *, int)
{
    return 0;
}

void FreeLayerImages(vxLayer *) {}

void FreeContentImages(LayerContent *) {}
