// Brushes as the display code calls them. Until the brush library is built the stand-ins
// sit in pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct BitMap;
struct BrushRecord;
struct VmState;

// The brush with that id: 0 with *out set; 1041 for a handle that names none, 1174 with the
// number for a number. Flag 1: the caller will modify it; flag 2: detached brushes match.
ErrorCode GetBrush(VmState *state, ObjectId id, BrushRecord **out, int flags);
// The brush's colour bitmap and its size.
BitMap *GetBrushBitMap(BrushRecord *brush, int *width, int *height);
