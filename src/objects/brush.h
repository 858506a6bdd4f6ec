// Brushes as the display code calls them. Until the brush library is built the stand-ins
// sit in pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct BitMap;
struct BrushRecord;
struct LoadedImage;
struct VmState;

// The brush with that id: 0 with *out set; 1041 for a handle that names none, 1174 with the
// number for a number. Flag 1: the caller will modify it; flag 2: detached brushes match.
ErrorCode GetBrush(VmState *state, ObjectId id, BrushRecord **out, int flags);
// The brush's colour bitmap and its size.
BitMap *GetBrushBitMap(BrushRecord *brush, int *width, int *height);
// Registers a brush over the planes (taken over). An id with a non-zero handle gets the
// record's address as its handle, written back.
ErrorCode NewBrushRecord(ObjectId *id, int vector, int width, int height, int rowLength, int transformed,
                         LoadedImage *source, BitMap *bitmap, int keyColour, BitMap *mask, BitMap *alpha,
                         const ObjectId *display, BrushRecord **out);
// Frees the brush unless it is in use; with report unset a missing brush is no error.
ErrorCode FreeBrushIfUnused(VmState *state, ObjectId id, int report);
// The brush's mask and alpha channel (either may be none) and its size.
void GetBrushPlanes(BrushRecord *brush, BitMap **mask, BitMap **alpha, int *width, int *height);
// The brush's mask and alpha channel become these (taken over); the ones they replace are
// freed.
void SetBrushMaskAndAlpha(BrushRecord *brush, BitMap *mask, BitMap *alpha);
// The image a vector brush renders from again, none for a raster brush.
LoadedImage *GetBrushVectorImage(BrushRecord *brush);
// Frees the detached brushes that no layer shows any more.
void FreeOrphanBrushes(VmState *state);
