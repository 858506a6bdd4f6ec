// Functions of other graphics helpers that SafeBlt calls; stand-ins in
// pending_a_commands.cpp until their owners' code is merged.
#pragma once

struct BitMap;
struct ClipRegion;

// Owner: helper D (clip regions). The region's rectangle and its shape mask (none without
// a shape).
void GetClipRegionArea(const ClipRegion *region, int *x, int *y, int *width, int *height, BitMap **shape);
