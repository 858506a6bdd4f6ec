// Least stand-ins for the functions of other graphics helpers that SafeBlt calls.
#include "gfx/graphics/cross_a.h"

// Stands for the clip-region record: no region can be made yet, so any has an empty area.
void GetClipRegionArea(const ClipRegion *, int *x, int *y, int *width, int *height, BitMap **shape)
{
    *x = *y = *width = *height = 0;
    *shape = nullptr;
}
