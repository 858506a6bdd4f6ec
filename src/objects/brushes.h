// Brush records as the rest of the runtime makes and frees them. Until the brush library is
// built the stand-ins sit in pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct BitMap;
struct BrushRecord;
struct LoadedImage;
struct VmState;

// Registers a brush over the planes (taken over). An id with a non-zero handle gets the
// record's address as its handle, written back.
ErrorCode NewBrushRecord(ObjectId *id, int vector, int width, int height, int rowLength, int transformed,
                         LoadedImage *source, BitMap *bitmap, int keyColour, BitMap *mask, BitMap *alpha,
                         const ObjectId *display, BrushRecord **out);
// Frees the brush unless it is in use; with report unset a missing brush is no error.
ErrorCode FreeBrushIfUnused(VmState *state, ObjectId id, int report);
