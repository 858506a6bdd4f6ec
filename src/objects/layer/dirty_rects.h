// The dirty rectangles of a display (DirtyRectArray in display_object.h), the rectangle
// helpers of the repaint, and Redraw, the composition of a rectangle of a background
// picture with its layers, sprites and videos into a bitmap.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct DirtyRect;
struct DirtyRectArray;
struct DisplayObject;
struct VmState;

// Room the collecting code makes, and the step an array grows by.
constexpr int DIRTYRECT_BLOCK = 1024;

// A new buffer of capacity entries replaces the array's, count 0: 0, or 1000 (the array
// is left as it was).
ErrorCode ResetDirtyRectArray(DirtyRectArray *array, int capacity);
// Whether the array stands for "repaint everything".
bool DirtyRectsFull(const DirtyRectArray *array);
// Appends {x, y, x + w - 1, y + h - 1}. A full array stays as it is unless grow is set; a
// growth that finds no memory marks the array full, so that everything is repainted.
void PushDirtyRect(DirtyRectArray *array, int x, int y, int width, int height, int grow);
// Into the current display's array: a rectangle over the whole current picture marks the
// array full, any other is pushed without growing.
void AddDirtyRect(DirtyRectArray *array, int x, int y, int width, int height);
// The layer's display area with shadow and border, pushed with growing.
void AddLayerDirtyRect(DirtyRectArray *array, void *layer);
// One pass that merges overlapping or touching entries into the first of each pair.
void MergeDirtyRects(DirtyRectArray *array);
// The entry as x, y, width, height; false for a merged entry.
bool DirtyRectBox(const DirtyRect &entry, int *x, int *y, int *width, int *height);

// The rectangle accumulating several areas starts empty (and, with collectOnly, is never
// repainted from by the code that fills it).
DirtyRect EmptyDirtyRect(int collectOnly);
// Grows the accumulating rectangle to hold {x, y, width, height}.
void AccumulateDirtyRect(DirtyRect *area, int x, int y, int width, int height);

// The intersection (width or height zero or negative when they do not meet).
void IntersectRects(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int *x, int *y, int *w,
                    int *h);
// Inclusive corners: true unless one lies wholly beside the other.
bool RectsOverlap(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2);
// The first rectangle grows to the bounding box of both.
void UnionRect(int *x, int *y, int *width, int *height, int x2, int y2, int w2, int h2);
// Clips {x, y, w, h} in place to the area.
void ClipRectToArea(int areaX, int areaY, int areaWidth, int areaHeight, int *x, int *y, int *width,
                    int *height);
// With a region, clips the rectangle to its bounding box and moves sx, sy with the left and
// top edges.
void ClipRectsToClipRegion(const ClipRegion *region, int *x, int *y, int *sx, int *sy, int *width,
                           int *height);
// The rectangle that covers the scaled pixels: round half to even on the edges. Each out
// is optional.
void ScaleRect(int x, int y, int width, int height, double scaleX, double scaleY, int *outX, int *outY,
               int *outWidth, int *outHeight);

// Flags of Redraw.
enum : int {
    REDRAW_STOP_AFTER_LAYERS = 0x1,
    REDRAW_NO_BACKGROUND = 0x2,      // skip background and layers
    REDRAW_BACKGROUND_COPY = 0x4,    // the background from the display's copy
    REDRAW_NO_BACKGROUND_COPY = 0x8, // never from the display's copy
    REDRAW_UNSCALED = 0x10,          // the picture's own size, layers' transformed content
    REDRAW_DRAWING_NODES = 0x20,     // only on-screen nodes that draw
    REDRAW_STOP_AFTER_BACKGROUND = 0x40,
};
// Composes the rectangle of the picture into the destination bitmap: background, visible
// layers bottom up, then sprites and videos. A bad rectangle or no destination is reported
// on the console and draws nothing.
ErrorCode Redraw(VmState *state, DisplayObject *display, BGPicRecord *bgpic, BitMap *destination, int x,
                 int y, int width, int height, int reserved, int flags);
