// The on-screen list of a background picture: the sprites and the videos shown on top of
// it, painted by the repaint after the layers. The sprite library fills it.
#pragma once

#include "kernel/registry/object_id.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct SpriteRecord;
struct VmState;

// One sprite or video on a picture; sprite nodes come first, later nodes on top.
struct OnScreenNode {
    OnScreenNode *next;
    ObjectId id;
    int32_t x, y, width, height;
    int32_t frame;          // from 1
    SpriteRecord *sprite;   // none for a video node
    void *video;            // none for a sprite node
    ClipRegion *clipRegion; // the picture's active region when the node was made
    int32_t drawState;      // -1: not drawn
};

// The planes of frame (1-based) and the sprite's size.
void GetSpriteFrame(SpriteRecord *sprite, int frame, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                    int *width, int *height);
// The picture's sprites and videos leave the screen.
void ClearOnScreenList(VmState *state, BGPicRecord *bgpic);
