// What the display code needs of the layer engine and the output selection to show video
// frames. Until they are built their stand-ins sit in objects/pending.cpp.
#pragma once

#include <cstdint>

using ErrorCode = int;

struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct PendingVideoFrame;
struct VmState;

// The five output fields of a display.
struct OutputSaveArea {
    BitMap *bitmap, *mask, *alpha;
    int32_t type;
    int32_t video;
};

// Copies the output fields into the area (when given) and makes the display itself the output.
void SaveOutputState(DisplayObject *display, OutputSaveArea *area);
void RestoreOutputState(DisplayObject *display, const OutputSaveArea *area);
// Repaints the rectangle of the current display now, through its composition bitmap.
ErrorCode RedrawArea(VmState *state, int x, int y, int width, int height, int flags);
// Paints the rectangle of the picture with its layers. *owned = 1: *out is a new bitmap for
// the caller to free (1522 when it cannot be made); 0: the display's own bitmap.
ErrorCode RenderLayersToBitmap(VmState *state, BGPicRecord *bgpic, int x, int y, int width, int height,
                               BitMap **out, int *owned);
// Hands a decoded frame to the video layer it is aimed at; the bitmap stays the caller's.
ErrorCode ApplyVideoFrameToLayer(VmState *state, DisplayObject *display, PendingVideoFrame *frame,
                                 BitMap *bitmap);
