// What the display code asks of the picture library (the picture, layer and sprite code above
// it) when a display changes size, scale or picture: scaled picture bitmaps, the layers
// rebuilt at the display's scale, and the display's background. The player fills this record
// at start-up (InstallUpcalls). The functions behave as their namesakes of
// objects/bgpic/bgpic.h, objects/layer/layer_operations.h and objects/sprite/on_screen.h.
#pragma once

#include "common/error_code.h"
#include "display/background/display_buffers.h"

struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct VmState;

struct PictureUpcallRecord {
    // ScaleBGPicFromInitial, ScaleBGPicRecord and ScaleBGPicSource: the picture's planes at a
    // new size.
    ErrorCode (*scaleFromInitial)(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth,
                                  BitMap **bitmap, BitMap **mask, BitMap **alpha);
    ErrorCode (*scaleRecord)(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
    ErrorCode (*scaleSource)(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
    // RebuildScaledLayers and ResetBGPicScaling: the layers at the display's scale and back.
    ErrorCode (*rebuildScaledLayers)(VmState *state, DisplayObject *display, BGPicRecord *bgpic);
    ErrorCode (*resetScaling)(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc);
    // GetDisplayBackground.
    ErrorCode (*displayBackground)(VmState *state, DisplayObject *display, BitMap **out);
    // ClearOnScreenList and EnableDisplayLayers.
    void (*clearOnScreenList)(VmState *state, BGPicRecord *bgpic);
    ErrorCode (*enableLayers)(VmState *state, DisplayObject *display);
};
extern PictureUpcallRecord PictureUpcalls;
