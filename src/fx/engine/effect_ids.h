// The fixed properties of the effect ids 0..139 and the choice of a random one.
#pragma once

#include "fx/engine/effect_request.h"

// Effects that can show a single object (the others move or deform the old picture).
int IsObjectEffect(int id);
// Effects that work on an alpha channel rather than a mask.
int IsBlendEffect(int id);
// Effects that never flatten the object's mask or alpha over the background.
int KeepsTransparency(int id);
// Hiding a layer with these always draws into the layer's images.
int HidingUsesLayerMode(int id);
// Whether the effect needs the old picture, in layer mode or outside it.
int NeedsOldPicture(int id, int layerMode);
// The old picture of a hidden or removed layer shows the layer for these ids.
int OldPictureShowsLayer(int id, int layerMode);
// Renderers that can draw any step directly (phase 2).
int CanDrawStepDirectly(int id);
// Effects that draw through the background bitmap while a video recording runs.
int IsRecordingEffect(int id);
// The id that hiding runs instead (curtains, reveals, growing and shrinking rectangles);
// any other id unchanged.
int HidingSwap(int id);
// A random id, never 113; with objectsOnly set only object effects.
int RandomEffectId(int objectsOnly);

struct EffectEntry {
    EffectRenderer renderer;
    EffectCleanup cleanup; // none for most families
};
// The renderer and clean-up of an id; false outside 0..139 (113 included: it is random).
bool LookUpEffect(int id, EffectEntry *out);
