// The repaint of displays with layers: a rectangle now or collected, one layer cheaply,
// moving a layer, taking a redrawn source's new planes, a layer's area, and the hand-over of
// video frames to video layers. The output save of the output selection and the
// snapshot of a picture with its layers.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct DirtyRect;
struct DirtyRectArray;
struct DisplayObject;
struct LayerContent;
struct PendingVideoFrame;
struct VmState;
struct vxLayer;

// The five output fields of a display.
struct OutputSaveArea {
    BitMap *bitmap, *mask, *alpha;
    int32_t type;
    int32_t video;
};

// Copies the output fields into the area (when given) and makes the display itself the output.
void SaveOutputState(DisplayObject *display, OutputSaveArea *area);
void RestoreOutputState(DisplayObject *display, const OutputSaveArea *area);
// Paints the rectangle of the picture with its layers. *owned = 1: *out is a new bitmap for
// the caller to free (1522 when it cannot be made); 0: the display's own bitmap.
ErrorCode RenderLayersToBitmap(VmState *state, BGPicRecord *bgpic, int x, int y, int width, int height,
                               BitMap **out, int *owned);

// Repaints the rectangle of the current display now: composed into its composition bitmap
// and shown from there.
ErrorCode RedrawArea(VmState *state, int x, int y, int width, int height, int flags);
// Repaints now (the display is the output) or collects (its picture is selected for
// drawing); any other output does nothing.
void RefreshRect(VmState *state, int x, int y, int width, int height);
// Repaints every entry of the array that is not merged.
void RefreshRects(VmState *state, const DirtyRectArray *array);
// Repaints the layer's area; direct: only its own pixels changed, so an opaque, unclipped,
// uncovered layer goes straight to the display.
void RefreshLayer(VmState *state, vxLayer *layer, int direct);
// The content's rectangle grown by its border and shadow when they are on.
void GetLayerBounds(VmState *state, vxLayer *layer, LayerContent *content, int *x, int *y, int *width,
                    int *height);
// No visible layer above it reaches into the layer's area (shadows and borders included).
bool IsLayerUncovered(BGPicRecord *bgpic, vxLayer *layer);

// Flags of UpdateLayerArea: x (1) or y (2) is an offset from the current position.
enum : int { UPDATEAREA_RELATIVE_X = 1, UPDATEAREA_RELATIVE_Y = 2 };
// Moves the layer (KEEPPOSITION keeps a coordinate, 95001..104999 is relative) and marks
// the union of its old and new places: into area when given, else array, else repainted.
void UpdateLayerArea(VmState *state, vxLayer *layer, DirtyRect *area, int x, int y, int norepaint, int flags,
                     DirtyRectArray *array);
// Moves a content's anchor point to x, y (and its area with it).
void MoveLayerContent(vxLayer *layer, LayerContent *content, int x, int y);
// Draws source into destination at the layer's transparency through its clip region.
void LayerBlit(VmState *state, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
               int height, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
               BitMap *mask, BitMap *alpha, int transparency, ClipRegion *region);
// Flag of RebuildLayerBitMaps: a LINE keeps its left and top.
enum : int { REBUILD_KEEP_LINE_POSITION = 0x40 };
// A renderer redrew the layer's source: the display content takes the new geometry and
// planes (given planes become its own) and the union of old and new areas is repainted.
ErrorCode RebuildLayerBitMaps(VmState *state, vxLayer *layer, DirtyRect *area, int x, int y, int width,
                              int height, BitMap *bitmap, BitMap *mask, BitMap *alpha, int flags);
// Hands a decoded frame to the video layer it is aimed at, which takes the bitmap over
// (freed on failure).
ErrorCode ApplyVideoFrameToLayer(VmState *state, DisplayObject *display, PendingVideoFrame *frame,
                                 BitMap *bitmap);
