// The anim builder as the sprite commands call it: the request record that CreateSprite
// fills, and the loader behind LoadSprite. The anim library provides both.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct AnimFile;
struct BitMap;
struct PluginInfo;
struct VmState;

// Source kinds and targets of a build request.
enum : int {
    ANIMSOURCE_PICTURE = 3,
    ANIMSOURCE_ANIM = 4,
    ANIMSOURCE_TEXTOBJECT = 8,
    ANIMSOURCE_SPRITES = 32,
    ANIMTARGET_ANIM = 4,
    ANIMTARGET_SPRITE = 32,
    ANIMTARGET_PLAYDISK = 64, // an anim as ANIMTARGET_ANIM, for PlayAnimDisk
};

struct AnimBuildRequest {
    ObjectId *id;     // the new object's id; a handle request when its handle is set
    ObjectId *source; // brush, anim, text object or first sprite
    int32_t sourceKind, target;
    int32_t frameWidth, frameHeight;
    int32_t frameCount, framesPerRow;
    int32_t x, y;
    int32_t argumentCount; // above 3: a frame grid is given
    int32_t keyColour;     // -1 none
    // Loads (LoadAnim, LoadSprite): the open anim file (source kind ANIM), or the loaded
    // picture (source kind PICTURE without a source id): its planes, or at start-up its
    // pixels with their row length, which stay raw frames until the first display.
    AnimFile *file;
    BitMap *bitmap, *mask, *alpha;
    const uint32_t *pixels;
    int32_t rowLength;
    int32_t pictureWidth, pictureHeight;
    int32_t fromDisk, alphaFlag, loadTransparency, deinterlace;
    int32_t startup;
    const char *fileName, *adapter;
    const PluginInfo *loader;
    // Sprite links: the member ids (source kind SPRITES).
    const ObjectId *members;
    int32_t memberCount;
};

// Builds the object the request describes: 1 when a handle was pushed, 0, or the error.
int BuildAnimObject(VmState *state, AnimBuildRequest *request);
// The engine of BuildAnimObject: the record is made and registered (a handle request gets
// its handle in *request->id). On failure everything made is freed; the request's own
// planes, pixels and file stay the caller's. Frame 1 takes over the request's bitmap and
// mask when a loaded picture is used whole (not at start-up): *taken is then set.
ErrorCode BuildAnimRecord(VmState *state, AnimBuildRequest *request, int *taken);
// The body of LoadAnim and LoadSprite (target ANIMTARGET_SPRITE).
int LoadAnimOrSprite(VmState *state, int target);
