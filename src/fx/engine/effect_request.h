// A transition order as the effect commands fill it and the engine and the renderers work
// on it. The engine copies the caller's request into its own heap block; the renderers see
// only that copy. Main thread only.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct VmState;
struct vxLayer;
struct EffectRequest;

// The step function of an effect: phase 0 sets up (done is null), phase 1 draws the next
// step and sets *done after the last one, phase 2 draws the state after `step` steps at once.
using EffectRenderer = ErrorCode (*)(EffectRequest *request, int32_t *done);
// Frees what a renderer allocated besides its state block; completed is 0 after a cancel
// or an error.
using EffectCleanup = void (*)(EffectRequest *request, int completed);

// Target kinds (the object types of the same values).
enum : int {
    EFFECT_KIND_BGPIC = 1,
    EFFECT_KIND_BRUSH = 3,
    EFFECT_KIND_TEXTOBJECT = 8,
    EFFECT_KIND_BGPICPART = 13,
    EFFECT_KIND_LAYER = 22,
    EFFECT_KIND_HIDELAYER = 25,
    EFFECT_KIND_REMOVELAYER = 26,
};

enum : int {
    EFFECT_LAST_ID = 139,
    EFFECT_NO_CONSTANT = 113, // has no name; treated as a random effect
    EFFECT_RANDOM = 140,
    EFFECT_RANDOM_PARAMETER = -1,
};

// Speeds: pixels per step, or one of these, which each renderer scales to its area.
enum : int { EFFECT_NORMALSPEED = -1, EFFECT_FASTSPEED = -2, EFFECT_SLOWSPEED = -3 };

// A BGPic position that was not given.
enum : int { EFFECT_POSITION_NOT_GIVEN = 200000 };

struct EffectRequest {
    VmState *vm;
    vxLayer *layer;     // the target layer (layer kinds and objects shown as layers)
    BitMap *destBitMap; // outside layer mode: where pieces go; none = the current display
    EffectRenderer renderer;
    EffectCleanup cleanup;         // or none
    int32_t kind;                  // EFFECT_KIND_*
    int32_t effect;                // 0..139, or EFFECT_RANDOM
    ObjectId target;               // layer kinds: {1-based layer index, none}
    int32_t x, y;                  // the effect area on the display
    int32_t speed;                 // a renderer replaces it by its step size in phase 0
    int32_t givenSpeed;            // the requested speed, put back before a renderer is set up again
    int32_t parameter;             // -1: random
    int32_t width, height;         // the effect area, and the new picture's size
    int32_t areaWidth, areaHeight; // the current BGPic's size when the renderer starts
    int32_t undoKind, undoLevel;
    BitMap *newBitMap;  // what the effect reveals
    BitMap *oldBitMap;  // what it replaces, for the effects that need it
    BitMap *prevBitMap; // BGPIC: the display picture before the change
    BitMap *newMask, *newAlpha;
    int32_t layerSwapped; // the target layer shows the effect's working images
    int32_t savedPartX, savedPartY;
    int32_t layerX, layerY; // scroll effects: the layer's position when the effect starts
    BGPicRecord *oldBGPic;  // BGPIC: the picture current when the effect started
    int32_t ownsNewBitMap, ownsNewMask, ownsNewAlpha;
    int32_t partX, partY; // BGPICPART: the part in the picture
    int32_t useLayers;
    int32_t reverse;      // hiding
    int32_t blitFlags;    // SafeBlt flags outside layer mode
    int32_t toBackBuffer; // the display is auto-scaled: pieces also go to its composition bitmap
    int32_t async;
    int32_t restart;     // set in the caller's request: run the effect again
    int32_t sizeChanged; // the display size changed during a synchronous effect
    int32_t layerMode;   // drawing into the target layer's images
    int32_t forceRealtimeLayers;
    int32_t refreshLayerAtEnd, removeLayerAtEnd;
    int32_t *sourceLock; // the source object's lock counter while the effect runs
    int32_t bgpicX, bgpicY;
    int32_t bgpicEmu;
    BGPicRecord *emuBGPic;
    void *rendererState;          // the renderer's zero-filled block, freed by the engine
    BitMap *maskCopy, *alphaCopy; // coverage so far (asynchronous layer mode)
    int32_t phase;                // 0 set-up, 1 next step, 2 draw `step` directly
    int32_t step, count;
    int32_t silent; // steps are drawn without being shown
    int32_t replaying;
    int32_t finished;
    int32_t layerHasEffects; // shadow, border or filter list
    int32_t blendLevel;      // 0..255 of the blending renderers
    int32_t noBorderFade;
    int32_t bufferedSteps; // steps go to the background bitmap, then the area is shown
    int32_t forcedAsync;
    int32_t isScroll;
    int32_t recording;
    int32_t emuWidth, emuHeight;

    // The engine's own bookkeeping (callers leave it zero).
    EffectRequest *caller;   // the command's request, which learns about a restart
    int32_t addedLayer;      // the engine added the target layer for a brush, text object or part
    int32_t pictureSwitched; // BGPIC: ShowBGPic made the new picture the display's background
    int32_t inside;          // the effect area overlaps the current BGPic
    int32_t emptyArea;       // nothing to draw: the effect ends after one empty step
    int32_t started;         // set up and running: only then may an end leave its layer hidden
    void *asyncDraw;         // the effect's asynchronous draw object
    BGPicRecord *picture;    // the display's picture when the renderer started
};
