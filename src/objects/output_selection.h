// The output selection of the current display (drawing into a brush, mask, alpha channel or
// picture instead of the window) and the renderer of image objects. Until they are built
// the stand-ins sit in pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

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

// Ends the current display's selection; with noRefresh set the display is not repainted.
ErrorCode EndSelectOutput(VmState *state, int noRefresh);
// The object that the display's selection draws into (brush, picture or anim), {-1} when
// the display itself is the output.
ObjectId SelectedOutputObject(const DisplayObject *display);
