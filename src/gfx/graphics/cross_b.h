// Functions of the other graphics helpers that this side calls; until they land their
// least stand-ins sit in pending_b_commands.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct ClipRegion;
struct VmState;

// Owner D (clip regions and pointer images): free one object of the library's lists; a
// lookup error is returned only when report is set.
ErrorCode FreeClipRegionObject(VmState *state, ObjectId id, int report);
ErrorCode FreePointerImage(VmState *state, ObjectId id, int report);

// Owner D: the rectangle of a clip region.
void GetClipRegionBox(const ClipRegion *region, int *x, int *y, int *width, int *height);
