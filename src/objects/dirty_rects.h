// The dirty rectangles of a display (DirtyRectArray in display_object.h) and the rectangle
// helpers their consumers share. Until the layer engine is built the stand-ins sit in
// pending.cpp.
#pragma once

#include <cstdint>

using ErrorCode = int;

struct BGPicRecord;
struct BitMap;
struct DirtyRectArray;
struct DisplayObject;
struct VmState;

// x1 of an entry that was merged into another.
constexpr int32_t DIRTYRECT_MERGED = 100000;

// Appends {x, y, x + w - 1, y + h - 1}; a full array stays as it is unless grow is set.
void PushDirtyRect(DirtyRectArray *array, int x, int y, int width, int height, int grow);
// One pass that merges overlapping or touching entries into the first of each pair.
void MergeDirtyRects(DirtyRectArray *array);
// Clips {x, y, w, h} in place to the area.
void ClipRectToArea(int areaX, int areaY, int areaWidth, int areaHeight, int *x, int *y, int *width,
                    int *height);
// Composes the rectangle of the picture (and its layers) into the destination bitmap.
ErrorCode Redraw(VmState *state, DisplayObject *display, BGPicRecord *bgpic, BitMap *destination, int x,
                 int y, int width, int height, int reserved, int flags);
