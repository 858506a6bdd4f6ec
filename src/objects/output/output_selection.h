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
// What DisplayImageObject draws, where, and what it hands back.
struct ImageDisplayRequest {
    int kind = 0;             // OBJ_BRUSH, OBJ_BRUSHPART, OBJ_BGPICPART, OBJ_ANIM or OBJ_VIDEO
    ObjectId id{};            // OBJ_BGPICPART: {-1, none} is the current picture
    BitMap *bitmap = nullptr; // OBJ_VIDEO: the frame, which the call takes over
    int frame = 0;            // OBJ_ANIM: the frame, from 0
    // The part of the object and where it goes (position constants resolved); brushes and
    // anims are drawn whole.
    int sx = 0, sy = 0, x = 0, y = 0, width = 0, height = 0;
    int withLayers = 0; // OBJ_BGPICPART: the part with the picture's layers
    // Parsed tags (layerTags none: the default layer tags), or none to read them from the
    // script argument tagArgument (0: the defaults).
    const TransformTags *tags = nullptr;
    const LayerTags *layerTags = nullptr;
    int tagArgument = 0;
    int flags = 0;                   // DISPLAYIMAGE_*
    int position = 0;                // DISPLAYIMAGE_REPLACE: the layer to replace
    vxLayer *rebuildLayer = nullptr; // DISPLAYIMAGE_REBUILD: the layer to rebuild and its area
    DirtyRect *area = nullptr;
    // OBJ_BGPICPART without layers: the part handed out instead of drawn (*copiedOut set
    // when it is a copy, the caller's).
    BitMap **bitmapOut = nullptr;
    int *copiedOut = nullptr;
    vxLayer **layerOut = nullptr; // the layer made, on a display with layers
};

// Draws a brush, a part of a brush or picture, an anim frame or a video frame: as a layer
// on a display with layers, else transformed, filtered, made transparent and blitted into
// the current output.
ErrorCode DisplayImageObject(VmState *state, const ImageDisplayRequest &request);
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
