// Sprites: multi-frame images shown over a background picture through its on-screen list
// while layers are off. The move engine, collisions and brush conversion use them here.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct DisplayObject;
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

// A sprite's key colour when it has none.
constexpr uint32_t SPRITE_NO_KEY = 0xFFFFFFFFu;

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

// ---- The registry ----------------------------------------------------------------------------

// The sprites: 1219 with the number for a number that names none. Removal frees (nothing
// shows a sprite by its id).
extern const ObjectKind<SpriteRecord> Sprites;
// The sprite with that id (OBJLOOKUP_ flags).
inline ErrorCode GetSprite(VmState *state, const ObjectId &id, SpriteRecord **out, int flags)
{
    return Sprites.Find(state, id, flags, out);
}
int GetSpriteFrameCount(SpriteRecord *sprite);
// Make display bitmaps for the sprites loaded before the first display opened.
ErrorCode CreatePendingSpriteBitmaps(VmState *state);
// Frees every sprite (shutdown).
void FreeAllSprites(VmState *state);

// The first sprite of the registry (creation order), for walks.
SpriteRecord *FirstSprite();
SpriteRecord *NextSprite(const SpriteRecord *sprite);
// Frees the sprite with that id: a missing one is an error (1041, 1219) only when report is
// set; a locked one always fails with 1314. Linked sprites that show it go first.
ErrorCode FreeSpriteById(VmState *state, ObjectId id, int report);
// Takes the sprite's node off every picture, repainting where a display shows it.
void RemoveSpriteNodes(VmState *state, SpriteRecord *sprite);
// Whether some picture's on-screen list holds the sprite.
bool IsSpriteOnScreen(const SpriteRecord *sprite);
// Whether a linked sprite has the sprite among its members.
bool IsSpriteLinkMember(const SpriteRecord *sprite);
// A new registered sprite with copies of the source's planes (or its member list) and data.
// id: a number, or {0, non-null} for an automatic id (then it becomes the new handle).
ErrorCode CopySpriteRecord(VmState *state, SpriteRecord *source, ObjectId *id, SpriteRecord **out);
// Every frame scaled into new planes first; only when all are made do they replace the old
// ones, so that on failure the sprite keeps its frames and size.
ErrorCode ScaleSpriteRecord(SpriteRecord *sprite, int width, int height, int smooth);
// Every frame mirrored in place (left to right when horizontal is set).
ErrorCode FlipSpriteRecord(SpriteRecord *sprite, int horizontal);

// ---- The on-screen list ------------------------------------------------------------------------

// Makes a node (frame 0 becomes 1) and links it: a sprite node after the last sprite node,
// a video node at the end. 1000 without memory.
ErrorCode AddOnScreenNode(BGPicRecord *bgpic, int x, int y, int width, int height, int frame,
                          SpriteRecord *sprite, void *video, ClipRegion *region, ObjectId id,
                          OnScreenNode **out);
// Drops the clip region from the on-screen nodes of the shown picture and repaints there.
void ClearOnScreenClipRegion(VmState *state, void *region);
// Takes a video's node off whichever picture holds it (no repaint).
void RemoveOnScreenVideoNode(void *video);
// The refusal of the commands that change what is on screen: selections, double buffering
// and layers (1056, 1229, 1339, 1082, 1147, 1167, 1162); 0 when sprites may be shown.
ErrorCode CheckSpriteOutput(const DisplayObject *display);
// Takes the sprite off the current picture and repaints where it was: 1325 or 1220 when it
// is not on screen.
ErrorCode RemoveSpriteCore(VmState *state, SpriteRecord *sprite);
// Takes every sprite off the current picture (video nodes stay); 1314 before anything
// changes when one is locked. With keep, their look stays in the display's background.
ErrorCode RemoveSpritesCore(VmState *state, int keep);
// Moves the sprite's node to position (1 the bottom, 0 or beyond the end the top): 1055 for
// the current position, a negative one, or the top for the node already there.
ErrorCode SetSpriteZPosCore(VmState *state, SpriteRecord *sprite, int position);
