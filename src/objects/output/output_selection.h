// The output selection of the current display (drawing into a brush, mask, alpha channel or
// picture instead of the window) and the renderer of image objects.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct DirtyRect;
struct DisplayObject;
struct LayerTags;
struct TransformTags;
struct VmState;
struct vxLayer;

// Flags of DisplayImageObject (2, 0x100 and 0x200 pass through to AddLayer).
enum : int {
    DISPLAYIMAGE_HIDDEN = 0x1,
    DISPLAYIMAGE_LAYER_PAINTS = 0x4,
    DISPLAYIMAGE_REPLACE = 0x8,
    DISPLAYIMAGE_REBUILD = 0x10,
    DISPLAYIMAGE_DETACHED = 0x400,
};
// Draws a brush, a part of a brush or picture, an anim frame or a video frame: as a layer
// on a display with layers, else blitted into the current output. rebuildLayer and area:
// the layer to rebuild (DISPLAYIMAGE_REBUILD); position: the layer to replace
// (DISPLAYIMAGE_REPLACE). tags: parsed tags, or none to read them from tagArgument.
ErrorCode DisplayImageObject(VmState *state, vxLayer *rebuildLayer, int position, DirtyRect *area, int kind,
                             ObjectId id, BitMap *bitmap, int frame, int sx, int sy, int x, int y, int width,
                             int height, int withLayers, int tagArgument, TransformTags *tags,
                             LayerTags *layerTags, BitMap **bitmapOut, int *copiedOut, vxLayer **layerOut,
                             int flags);
// Draws the brush into the picture at x, y (position constants resolved against the
// picture, clipped) through its alpha channel, its mask or as a plain copy.
ErrorCode DrawBrushIntoBGPic(VmState *state, void *brushHandle, void *bgpicHandle, int x, int y);

// Output types 3, 28 and 30: a colour bitmap, mask or alpha channel of an object.
inline bool IsPlaneOutput(int outputType)
{
    return outputType == 3 || outputType == 28 || outputType == 30;
}

// The select mode of the selection commands (SELMODE_*); 0 while nothing is selected.
extern int OutputSelectMode;

// Sends the current display's drawing into the object's colour bitmap (output type 3), mask
// (28) or alpha channel (30); frame is 1-based where the kind has frames. In combo mode a
// colour output writes the mask and alpha channel too, combined as combine says.
ErrorCode SelectOutput(VmState *state, int kind, ObjectId id, int outputType, int frame, int mode,
                       int combine);
// Drawing commands of the current display add layers to the picture (current: the display's
// own) and only mark dirty rectangles until the selection ends.
ErrorCode SelectBGPicLayers(VmState *state, ObjectId id, int current);
// Makes the selected object's planes ready before the first drawing command: layers that
// show the object get their copy, a selected mask or alpha channel that is missing is made.
ErrorCode PrepareOutputTarget(VmState *state);
// Ends the current display's selection; with noRefresh set the display is not repainted.
ErrorCode EndSelectOutput(VmState *state, int noRefresh);
// The object that the display's selection draws into (brush, picture or anim), {-1} when
// the display itself is the output.
ObjectId SelectedOutputObject(const DisplayObject *display);
// The pseudo picture of the display's active selection (none without one) and whether it
// is prepared.
struct BGPicRecord;
BGPicRecord *DisplaySelectionPicture(const DisplayObject *display, int *prepared);
// Frees the display's selection record (the display is going).
void FreeDisplaySelection(DisplayObject *display);
