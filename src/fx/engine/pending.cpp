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

int IsObjectEffect(int)
{
    return 1;
}

int IsBlendEffect(int)
{
    return 0;
}

int KeepsTransparency(int)
{
    return 0;
}

int HidingUsesLayerMode(int)
{
    return 0;
}

int NeedsOldPicture(int, int)
{
    return 0;
}

int OldPictureShowsLayer(int, int)
{
    return 0;
}

int CanDrawStepDirectly(int)
{
    return 0;
}

int IsRecordingEffect(int)
{
    return 0;
}

int HidingSwap(int id)
{
    return id;
}

int RandomEffectId(int)
{
    return 0;
}

bool LookUpEffect(int, EffectEntry *)
{
    return false;
}

EffectPieceHook EffectPieceObserver = nullptr;

int EffectStepFromSpeed(int speed, int, int, int, int)
{
    return speed > 0 ? speed : 1;
}

int EffectStepCount(int, int, int)
{
    return 1;
}

void BlitEffectPiece(BitMap *, int, int, BitMap *, BitMap *, BitMap *, int, int, int, int, int, int, int, int,
                     BitMap *, BitMap *, EffectRequest *, int)
{
}

void ShowEffectRect(EffectRequest *, BitMap *, int, int, int, int, int, int, int, int, BitMap *, BitMap *,
                    int)
{
}

void FillEffectRect(EffectRequest *, int, int, int, int, uint32_t, int) {}

void CopyBitMapRectClipped(BitMap *, int, int, BitMap *, int, int, int, int, int, int, int, int) {}

void DrawEffectPiece(EffectRequest *, int, int, int, int) {}

void PresentEffectStep(EffectRequest *, EffectPresent) {}

void ComposeEffectPiece(BitMap *, int, int, BitMap *, int, int, int, int, int, int, int, int, int, int,
                        BitMap *, BitMap *, BitMap *, BitMap *, EffectRequest *)
{
}

BitMap *MakeEffectAlpha(BitMap *, BitMap *, int, int)
{
    return nullptr;
}

void FillEffectAlpha(BitMap *, BitMap *, BitMap *, int, int) {}

ErrorCode AllocEffectState(EffectRequest *, size_t)
{
    return 0;
}

void RevealEffectLayer(EffectRequest *) {}
