// The layer operations that the layer commands and other libraries call: the rectangles a
// command collects and repaints once, stacking, collision tests and the layer a drawing
// selection writes into.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"
#include "objects/layer/layer_records.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct DirtyRectArray;
struct DisplayObject;
struct VmState;
struct vxLayer;

// The rectangles that a layer command collects and repaints once at its end; the display's
// own array while a picture is selected for drawing in layer mode.
DirtyRectArray *LayerRefreshArray(VmState *state);
// The library's set-up empties its array (made at first use) and its free frees it.
ErrorCode InitLayerRefreshRects();
void FreeLayerRefreshRects();
// Paints the library's array once (merged) and empties it; the display's own array is left
// for the end of its selection.
void RefreshLayerRefreshArray(VmState *state, DirtyRectArray *array);

// Layers off for the display (the layer list stays; its videos stop): 1329 during an async
// draw, 1163 while an output is selected, 1313 while the display scales layers.
ErrorCode DisableDisplayLayers(VmState *state, DisplayObject *display);
// Layers switched on for the display.
ErrorCode EnableDisplayLayers(VmState *state, DisplayObject *display);

// Exchanges two layers of the current picture (1-based) and repaints their union.
ErrorCode SwapLayerRecords(VmState *state, int index1, int index2);
// Moves the layer to position (1 bottom, 0 or past the end top); whether the list changed.
bool MoveLayerToPosition(vxLayer *layer, int position);

// Inserts a layer for an existing brush, text object, anim or video at position (0 or past
// the top: on top) and repaints its area unless norepaint or hidden: 1082/1339/1147/1167,
// 1078, 1370 for a negative position, the lookup errors, 1055 for another kind.
ErrorCode InsertObjectLayer(VmState *state, int position, int kind, ObjectId id, int x, int y, int norepaint,
                            int hidden, vxLayer **out);

// Whether two boxes (position and size) share a pixel.
int BoxesOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2);
// One image of a collision test: its box, its planes (either may be missing) with the offset
// into them, and a clip region that takes part when it has a shape.
struct CollisionImage {
    int32_t x, y, width, height;
    BitMap *mask, *alpha;
    int32_t offsetX, offsetY;
    ClipRegion *clip;
};
// Whether a pixel is solid in both images (a mask decides over an alpha channel).
int MaskCollision(const CollisionImage &a, const CollisionImage &b);

// A private, writable image of the layer's source for the output selection (text, shapes
// and paths become a brush layer first; anim layers give their 0-based frame, refusing disk
// anims with 1338 and frames out of range with 1094).
ErrorCode PrepareLayerForDrawing(VmState *state, vxLayer *layer, int frame, BitMap **bitmap, BitMap **mask,
                                 BitMap **alpha, int *width, int *height);
// Gives the layer its own copy of its source object (already private when detached and no
// other layer shows it); *object becomes the copy and the layer shows it.
ErrorCode MakeLayerSourcePrivate(VmState *state, vxLayer *layer, void **object, int detached,
                                 CopyForLayersFunction copyFunction);
// The layer of the picture at index (1081) made ready for drawing: a frame (1-based) only
// for anim layers (1155, 1338, 1094), which need one (1014).
ErrorCode FindLayerForDrawing(VmState *state, BGPicRecord *bgpic, int index, int frame, vxLayer **layer,
                              BitMap **bitmap, BitMap **mask, BitMap **alpha, int *width, int *height);
// The layer's selection ended: its contents built again or its caches dropped and its area
// repainted.
void EndLayerDrawing(VmState *state, vxLayer *layer, int outputType, int noRefresh);
// Where the layer's source keeps its mask and alpha channel, so that a selection can replace
// them (of the 1-based frame, as the selection holds it, for anim layers); none for kinds
// without.
void GetLayerSourceMaskSlots(vxLayer *layer, int frame, BitMap ***maskSlot, BitMap ***alphaSlot);

// The 0-based frame a request means: 0 the one after current (wrapping), -1 the last,
// 1..count that frame; -1 for anything else.
inline int NextFrameIndex(int requested, int current, int count)
{
    if (requested == 0) return count > 0 && current + 1 < count ? current + 1 : 0;
    if (requested == -1) return count - 1;
    if (requested >= 1 && requested <= count) return requested - 1;
    return -1;
}

// The layers library's set-up registers the command tables of the other layer files: the
// style setter and query, and the frames, move lists and video layers.
void RegisterLayerStyleCommands(VmState *state);
void RegisterLayerMoveCommands(VmState *state);
// What the layers library frees at shutdown besides its rectangles.
void FreeLayerStyleScratch();
void FreeAllMoveLists(VmState *state);
