// Image objects and the layer engine as the rest of the runtime calls them: brushes,
// background pictures, sprites and layers. Until they are built their stand-ins sit in
// pending.cpp.
#pragma once

#include "vm/vm.h"

struct BGPicRecord;
struct GradientSpec;
struct ObjectDataItem;

// The 1-based index of the first layer of the picture named name (any case), 0 when none
// (or no picture).
int FindLayerIndexByName(BGPicRecord *bgpic, const char *name);
// Frees the detached image objects of the kinds (1 brushes, 2 anims, 4 text objects,
// 8 background pictures, 16 videos) that no layer shows any more.
void FreeOrphanObjects(VmState *state, int kinds);
// The object data list of the layer that the argument at index names in the current
// display's background picture (a number is the layer's index, a string its name): 0 with
// *list set; 1078 without enabled layers there, 1081 for an index out of range, 1369 for an
// unknown name, 1183 for another type.
ErrorCode GetLayerDataList(VmState *state, int index, ObjectDataItem ***list);
// Reads the gradient keys ("gradientstyle", "gradientstartcolor", ...) of the table at index
// into spec; with init the defaults are set first. 0 or the error.
ErrorCode ParseGradientTags(VmState *state, int index, GradientSpec *spec, int keep, int init);
// Writes a gradient into the table on the stack top under prefix + "style", ... .
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec);

void FreeAllBrushes(VmState *state);
void FreeAllBGPics(VmState *state);
void FreeAllSprites(VmState *state);
void FreeLayersLibrary(VmState *state);

struct DisplayObject;
// Hardware brushes bound to a display: saved while its window is closed for a moment,
// restored when it opens again, freed when it closes for good.
ErrorCode SaveHardwareBrushes(VmState *state, DisplayObject *display);
ErrorCode RestoreHardwareBrushes(VmState *state, DisplayObject *display);
void FreeDisplayBrushes(VmState *state, DisplayObject *display);
// Make display bitmaps for the brushes and sprites loaded before the first display opened.
ErrorCode CreatePendingBrushBitmaps(VmState *state);
ErrorCode CreatePendingSpriteBitmaps(VmState *state);

// ---- What clip regions, pointers and asynchronous draws call ------------------------------------

struct BitMap;
struct DirtyRectArray;
struct ObjectId;
struct SpriteRecord;
// Drops the clip region from the on-screen nodes of the shown picture and repaints there.
void ClearOnScreenClipRegion(VmState *state, void *region);
// 1 when layers showed the object (they then point at the record itself), else 0.
int RetargetLayers(int type, const ObjectId &id, void *record);
// 1 when some layer of some picture shows the object.
int FindLayerShowingObject(int type, const ObjectId &id);
// Appends the layer's display area, with shadow and border, to the dirty rectangles.
void AddLayerDirtyRect(DirtyRectArray *array, void *layer);
// The sprite with that id: 0 with *out set; 1041 for a handle, 1219 with the number.
ErrorCode GetSprite(VmState *state, const ObjectId &id, SpriteRecord **out, int flags);
int GetSpriteFrameCount(SpriteRecord *sprite);
// The planes of frame (1-based) and the sprite's size.
void GetSpriteFrame(SpriteRecord *sprite, int frame, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                    int *width, int *height);
