// The layer commands as other libraries call them: the rectangles a command collects and
// repaints once, stacking, collision tests and the layer a drawing selection writes into.
#pragma once

#include <cstdint>

using ErrorCode = int;

struct BitMap;
struct ClipRegion;
struct DirtyRectArray;
struct VmState;
struct vxLayer;

// The rectangles that a layer command collects and repaints once at its end; the display's
// own array while a picture is selected for drawing in layer mode.
DirtyRectArray *LayerRefreshArray(VmState *state);
// Allocates and frees the library's array (the layers library's set-up and free).
ErrorCode InitLayerRefreshRects();
void FreeLayerRefreshRects();

// Exchanges two layers of the current picture (1-based) and repaints their union.
ErrorCode SwapLayerRecords(VmState *state, int index1, int index2);
// Moves the layer to position (1 bottom, 0 or past the end top); whether the list changed.
bool MoveLayerToPosition(vxLayer *layer, int position);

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
// and paths become a brush layer first).
ErrorCode PrepareLayerForDrawing(VmState *state, vxLayer *layer, int frame, BitMap **bitmap, BitMap **mask,
                                 BitMap **alpha, int *width, int *height);
// Where the layer's source keeps its mask and alpha channel, so that a selection can replace
// them; none for kinds without.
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
