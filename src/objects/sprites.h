// Sprites: multi-frame images shown over a background picture through its on-screen list
// while layers are off. The move engine, collisions and brush conversion use them here.
#pragma once

#include "kernel/registry/object_id.h"

#include <cstdint>

using ErrorCode = int;

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct LoadedImage;
struct OnScreenNode;
struct VmState;

struct SpriteRecord {
    ObjectHeader header;
    int32_t width, height; // every frame's size
    int32_t frameCount;
    int32_t lockCount; // modifying fails with 1314 while not 0
    int32_t detached;
    SpriteRecord **members; // a linked sprite's members, ended by none; none otherwise
    uint32_t keyColour;
    LoadedImage *image; // dropped once display bitmaps exist
    BitMap **bitmaps, **masks, **alphas;
    uint32_t **keptPixels; // ARGB per frame while no display exists yet
};

// Flags of GetSprite.
enum : int { SPRITE_MODIFY = 1, SPRITE_DETACHED_OK = 2 };

// Appends a record; an automatic id (0) makes the record its own handle. The arrays and the
// image are taken over. 1000 without memory (nothing taken over).
ErrorCode NewSpriteRecord(ObjectId id, int width, int height, LoadedImage *image, uint32_t **keptPixels,
                          BitMap **bitmaps, BitMap **masks, BitMap **alphas, int frameCount,
                          uint32_t keyColour, SpriteRecord **members, SpriteRecord **out);
// The sprite's node in the current picture's on-screen list and its 0-based index: 1325 for
// a handle, 1220 with the number when it is not on screen.
ErrorCode FindOnScreenSprite(VmState *state, const ObjectId &id, OnScreenNode **node, int *index);
// Shows, moves or re-frames the sprite (frame 0: the next one) without the command's guard.
ErrorCode DisplaySpriteCore(VmState *state, SpriteRecord *sprite, int x, int y, int frame);
int CountOnScreenSprites(const BGPicRecord *bgpic);
