// The anim builder as the sprite commands call it: the request record that CreateSprite
// fills, and the loader behind LoadSprite. The anim library provides both.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct VmState;

// Source kinds and targets of a build request.
enum : int {
    ANIMSOURCE_PICTURE = 3,
    ANIMSOURCE_ANIM = 4,
    ANIMSOURCE_TEXTOBJECT = 8,
    ANIMSOURCE_SPRITES = 32,
    ANIMTARGET_ANIM = 4,
    ANIMTARGET_SPRITE = 32,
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
};

// Builds the object the request describes: 1 when a handle was pushed, 0, or the error.
int BuildAnimObject(VmState *state, AnimBuildRequest *request);
// The body of LoadAnim and LoadSprite (target ANIMTARGET_SPRITE).
int LoadAnimOrSprite(VmState *state, int target);
