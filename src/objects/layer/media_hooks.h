// What the layer engine asks of the anims and videos that layers show. The media engine sits
// above the layers, so the player fills this record at start-up (InstallPlatformHooks).
// The functions behave as their namesakes of media/media_layers.h.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct VmState;

struct LayerMediaHooks {
    // GetAnimFramePlanes: the planes and size of the anim's 0-based frame.
    ErrorCode (*animFramePlanes)(ObjectId id, int frame, int detached, BitMap **bitmap, BitMap **mask,
                                 BitMap **alpha, int *width, int *height);
    // GetAnimFrameInfo: frame count and the frame's delay.
    void (*animFrameInfo)(ObjectId id, int frame, int *frameCount, int *delay);
    // GetAnimOutputPlanes: the planes a selection draws into.
    ErrorCode (*animOutputPlanes)(VmState *state, ObjectId id, int frame, int modify, void **record,
                                  BitMap **bitmap, BitMap ***maskSlot, BitMap ***alphaSlot, int *width,
                                  int *height);
    // FindAnimForLayer, CopyAnimForLayer and GetAnimFrameSlots: drawing into a layer's anim.
    ErrorCode (*findAnimForLayer)(ObjectId id, void **record, int *frameCount, int *detached);
    ErrorCode (*copyAnimForLayer)(VmState *state, void *record, void **copy);
    void (*animFrameSlots)(ObjectId id, int frame, BitMap ***maskSlot, BitMap ***alphaSlot);
    // FreeOrphanAnims; unset, there are no anims to free.
    void (*freeOrphanAnims)(VmState *state);
    // GetVideoFrameSize, GetVideoCurrentFrame and StopVideoObject.
    ErrorCode (*videoFrameSize)(ObjectId id, int detached, int *width, int *height);
    void (*videoCurrentFrame)(void *video, BitMap **bitmap, BitMap **mask, BitMap **alpha);
    void (*stopVideo)(VmState *state, ObjectId id);
    // FreeOrphanVideos; unset, there are no videos to free.
    void (*freeOrphanVideos)(VmState *state);
};
extern LayerMediaHooks MediaHooks;
