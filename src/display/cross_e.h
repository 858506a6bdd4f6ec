// Functions of the other display helpers that the double-buffer code calls, until the
// merge points these includes at their owners' headers. Stand-ins in pending_e.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct TransformTags;
struct VmState;

// ---- Helper A (display objects, background picture stand-ins) ----------------------------

// Sets up a picture record around the given planes; with zero set the record is cleared first.
void InitBGPicRecord(BGPicRecord *record, int selectedKind, void *selectedObject, int selectedNumber,
                     ObjectId id, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                     int zero);
// Makes the picture the current output background picture (the one drawing goes into).
void SetCurrentBGPic(BGPicRecord *bgpic);

// ---- Helper C (adapter routing and drawing on displays) -----------------------------------

ErrorCode BlitToDisplay(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                        int height, int scaledWidth, int scaledHeight, int flags, BitMap *mask, BitMap *alpha,
                        TransformTags *transform);
ErrorCode ClearDisplayBorders(DisplayObject *display);
ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out);
ErrorCode DisplayVWait(VmState *state, DisplayObject *display, int value);

// ---- Helper D (size, position, monitors) ------------------------------------------------------

ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height);
