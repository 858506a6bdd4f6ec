// Clip regions: a rectangle, optionally shaped by a mask, that restricts drawing into the
// background picture that has it as its active clip region.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BitMap;
struct VmState;

struct ClipRegion {
    ObjectHeader header; // type CLIPREGION (35)
    int32_t x, y, width, height;
    BitMap *mask; // width x height, owned by the region; none for a plain box
    int32_t maskBytesPerRow;
    int32_t pendingRemoval; // freed by the script while a layer still shows it
    int32_t lockCount;
    int32_t copy; // a layer's private transformed copy, freed with its content
};

// Types of CreateClipRegion.
enum : int { CLIPTYPE_BOX = 14, CLIPTYPE_MASK = 28 };

extern ObjectHeader *ClipRegionList;
// The clip regions: 1215 with the number for a number that names none; one freed while a
// layer shows it counts as detached.
extern const ObjectKind<ClipRegion> ClipRegions;

// The area drawing into the picture may touch: the active region's rectangle and mask, or
// the whole picture without one (mask none); a picture's is GetClipArea (bgpic_record.h).
struct ClipArea {
    int32_t x, y, width, height;
    const BitMap *mask;
};
// Cuts {x, y, width, height} to the area's rectangle; 0 when nothing is left.
int ClipRectToClipArea(const ClipArea &area, int *x, int *y, int *width, int *height);
// Whether the pixel (picture coordinates) lies inside the area and, with a mask, on a set bit.
int ClipAreaContains(const ClipArea &area, int x, int y);

// The region's rectangle and its shape mask (none for a plain box), for blits and positions.
void GetClipRegionArea(const ClipRegion *region, int *x, int *y, int *width, int *height, BitMap **shape);
void GetClipRegionBox(const ClipRegion *region, int *x, int *y, int *width, int *height);

// Find by id (flags: 1 will modify, 2 pending removal matches too). 0 with *out set; 1314,
// 1041 or 1215.
ErrorCode FindClipRegion(ObjectId id, ClipRegion **out, int flags);
// Looks the region up and frees it (detached while a layer shows it); a lookup error is
// returned only with report set.
ErrorCode FreeClipRegionObject(VmState *state, ObjectId id, int report);
// Shutdown: every region.
void FreeAllClipRegions(VmState *state);
