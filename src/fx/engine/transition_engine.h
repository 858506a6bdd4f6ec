// Running one transition effect: the set-up from an EffectRequest, the synchronous loop or
// the asynchronous draw object, and the routines that give a target layer's images to an
// effect and back. Main thread only.
#pragma once

#include "fx/engine/effect_request.h"

#include <cstdint>

struct LayerContent;

// Runs the effect of the request: an error code, or the number of script results (1 when
// an asynchronous effect was started and its handle pushed, else 0). Only `restart` is
// written in the caller's request: run it again while the call returns 0 with it set.
int RunTransitionEffect(EffectRequest *request);

// The callbacks of an effect's asynchronous draw object; DisposeEffect also ends every
// synchronous effect and every error.
ErrorCode EffectAsyncFrame(void *request, int32_t *done);
void FinishEffect(EffectRequest *request, int completed);
void DisposeEffect(EffectRequest *request, int completed);
intptr_t EffectAsyncQuery(int message, void *data, void *request);
// The display no longer shows the picture the effect started on, or not at that size.
bool EffectPictureChanged(const EffectRequest *request);

// Draws the state after target steps into the layer's working images.
ErrorCode ReplayEffectSteps(EffectRequest *request, int target, int force);
ErrorCode PrepareEffectLayer(EffectRequest *request);
void RestoreEffectLayer(EffectRequest *request);
ErrorCode GetEffectLayerImage(EffectRequest *request, vxLayer *layer, BitMap **bitmap, BitMap **mask,
                              BitMap **alpha, int32_t *width, int32_t *height, int32_t *ownsBitMap,
                              int32_t *ownsMask, int32_t *ownsAlpha);
// Paints the current BGPic with its layers over the rectangle into the bitmap: 0, or 1522.
ErrorCode RenderBGPicArea(EffectRequest *request, BitMap *bitmap, int x, int y, int width, int height);
// Redraws the emulated BGPic into newBitMap when it changed: which, else 0.
int RefreshEffectPictures(EffectRequest *request, int which);
void UnlockEffectSource(EffectRequest *request);
// The lock moves to the object that the layer shows (a brush, anim, text object or picture),
// so that the commands that would change or free the planes the effect reads answer 1314;
// none for a layer whose planes are its own.
void LockEffectLayerSource(EffectRequest *request, const vxLayer *layer);
void FreeLayerImages(vxLayer *layer);
void FreeContentImages(LayerContent *content);
