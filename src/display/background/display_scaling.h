// What the display code asks of the picture library (defined by the picture, layer, sprite and
// output code above it) when a display changes size, scale or picture: scaled picture bitmaps,
// the layers rebuilt at the display's scale, and the display's background.
#pragma once

#include "common/error_code.h"
#include "display/background/display_buffers.h"

struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct VmState;

// New planes for the caller: the picture's initial planes at width x height (a vector
// picture rendered again, a raster one scaled).
ErrorCode ScaleBGPicFromInitial(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth,
                                BitMap **bitmap, BitMap **mask, BitMap **alpha);
// The picture at width x height (a KEEPASPRAT side from the other) from its initial planes:
// both its unscaled and display planes.
ErrorCode ScaleBGPicRecord(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
// The picture's source rendered again at width x height from its initial planes as its
// new unscaled planes (the old ones disposed unless initial).
ErrorCode ScaleBGPicSource(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
// The layers of the picture rebuilt at the display's scale.
ErrorCode RebuildScaledLayers(VmState *state, DisplayObject *display, BGPicRecord *bgpic);
// The display's scaling of the picture is dropped: display planes and layer contents back
// at scale 1; with realloc the display's buffers too.
ErrorCode ResetBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc);
// The display's background: its copy when the picture has no layers and no sprites, else
// the whole picture composed into the composition bitmap. *out may be none.
ErrorCode GetDisplayBackground(VmState *state, DisplayObject *display, BitMap **out);

// The picture's sprites and videos leave the screen.
void ClearOnScreenList(VmState *state, BGPicRecord *bgpic);
// Layers switched on for the display.
ErrorCode EnableDisplayLayers(VmState *state, DisplayObject *display);
// Draws the brush into the picture at x, y (position constants resolved against the
// picture, clipped) through its alpha channel, its mask or as a plain copy.
ErrorCode DrawBrushIntoBGPic(VmState *state, void *brushHandle, void *bgpicHandle, int x, int y);
