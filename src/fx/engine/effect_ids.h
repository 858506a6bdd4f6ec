// The effect ids 0..139 by name, their fixed properties and the choice of a random one.
#pragma once

#include "fx/engine/effect_request.h"

// The first and last id of each family, by the names of the script's constants (113 has
// none: it draws a random effect).
enum EffectId : int {
    EFFECT_HSTRIPES = 0,
    EFFECT_HSTRIPES64 = 6,
    EFFECT_VSTRIPES = 7,
    EFFECT_VSTRIPES64 = 13,
    EFFECT_HBLINDS8 = 14,
    EFFECT_HBLINDS128 = 18,
    EFFECT_VBLINDS8 = 19,
    EFFECT_VBLINDS128 = 23,
    EFFECT_VOPENCURTAIN = 24,
    EFFECT_VCLOSECURTAIN = 25,
    EFFECT_HOPENCURTAIN = 26,
    EFFECT_HCLOSECURTAIN = 27,
    EFFECT_BARS = 28,
    EFFECT_QUARTERS = 29,
    EFFECT_REVEALLEFT = 30,
    EFFECT_REVEALRIGHT = 31,
    EFFECT_REVEALTOP = 32,
    EFFECT_REVEALBOTTOM = 33,
    EFFECT_VLINES2 = 34,
    EFFECT_HLINES2 = 35,
    EFFECT_HLINES = 36,
    EFFECT_VLINES = 37,
    EFFECT_RECTCENTER = 38,
    EFFECT_RECTNORTHWEST = 46,
    EFFECT_SCROLLLEFT = 47,
    EFFECT_SCROLLNORTHWEST = 54,
    EFFECT_STRETCHLEFT = 55,
    EFFECT_ZOOMNORTHWEST = 69,
    EFFECT_HFLOWTOP = 70,
    EFFECT_HFLOWBOTTOM = 71,
    EFFECT_VFLOWLEFT = 72,
    EFFECT_VFLOWRIGHT = 73,
    EFFECT_HOPENGATE = 74,
    EFFECT_HCLOSEGATE = 75,
    EFFECT_VOPENGATE = 76,
    EFFECT_VCLOSEGATE = 77,
    EFFECT_PUSHLEFT = 78,
    EFFECT_PUSHBOTTOM = 81,
    EFFECT_PUZZLE = 82,
    EFFECT_DIAGONAL = 83,
    EFFECT_ROLLTOP = 84,
    EFFECT_WALLPAPERLEFT = 87,
    EFFECT_RECTBACKCENTER = 88,
    EFFECT_RECTBACKNORTHWEST = 96,
    EFFECT_CLOCKWIPE = 97,
    EFFECT_STAR = 98,
    EFFECT_HSTRANGEPUSH = 99,
    EFFECT_VSTRANGEPUSH = 100,
    EFFECT_SLIDELEFT = 101,
    EFFECT_SLIDEBOTTOM = 104,
    EFFECT_SPIRAL = 105,
    EFFECT_SWISS = 106,
    EFFECT_QUADRECT = 107,
    EFFECT_HSPLIT = 108,
    EFFECT_VSPLIT = 109,
    EFFECT_UPNDOWN = 110,
    EFFECT_CARDTOP = 111,
    EFFECT_CARDBOTTOM = 112,
    EFFECT_SUN = 114,
    EFFECT_CROSSFADE = 115,
    EFFECT_FADE = 116,
    EFFECT_BLEND = 117,
    EFFECT_ZOOMIN = 118,
    EFFECT_ZOOMOUT = 119,
    EFFECT_CRUSHLEFT = 120,
    EFFECT_CRUSHBOTTOM = 123,
    EFFECT_VFLIPCOIN = 124,
    EFFECT_HLOWFLIPCOIN = 127,
    EFFECT_TURNDOWNTOP = 128,
    EFFECT_TURNDOWNRIGHT = 131,
    EFFECT_PIXELZOOM1 = 132,
    EFFECT_PIXELZOOM2 = 133,
    EFFECT_WATER1 = 134,
    EFFECT_WATER4 = 137,
    EFFECT_STRUDEL = 138,
    EFFECT_DISSOLVE = 139,
};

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
// The scroll effects, which move the layer itself rather than drawing into it.
int IsScrollEffect(int id);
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
