// The list the clip regions live in, and the clip area's tests.
#include "gfx/graphics/clip_regions.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/planes/planes.h"

#include <algorithm>

// Holds the head of the linked list of clip regions and answers geometry questions about drawing
// areas. A rectangle or a single pixel is tested against a ClipArea, while the getters copy the
// stored box, and optionally the mask pointer, out of a ClipRegion. Nothing here changes the list
// or a region.
ObjectHeader *ClipRegionList = nullptr;

int ClipRectToClipArea(const ClipArea &area, int *x, int *y, int *width, int *height)
{
    // 64-bit ends: a rectangle near the integer limits must not wrap into the area.
    int64_t x1 = std::max<int64_t>(*x, area.x), y1 = std::max<int64_t>(*y, area.y);
    int64_t x2 = std::min<int64_t>(int64_t{*x} + *width, int64_t{area.x} + area.width);
    int64_t y2 = std::min<int64_t>(int64_t{*y} + *height, int64_t{area.y} + area.height);
    // With an area of x 0, width 100, a rectangle at x 90, width 20 gives x1 = 90 and x2 = 100, so
    // 10 columns remain. Starting at 100 gives x2 == x1, which is empty, and *x and *y keep their
    // input.
    if (x2 <= x1 || y2 <= y1) {
        *width = *height = 0;
        return 0;
    }
    *x = static_cast<int>(x1);
    *y = static_cast<int>(y1);
    *width = static_cast<int>(x2 - x1);
    *height = static_cast<int>(y2 - y1);
    return 1;
}

int ClipAreaContains(const ClipArea &area, int x, int y)
{
    int64_t dx = int64_t{x} - area.x, dy = int64_t{y} - area.y;
    // Runs before the mask lookup because dx and dy index its rows and bits.
    if (dx < 0 || dy < 0 || dx >= area.width || dy >= area.height) return 0;
    if (!area.mask) return 1;
    auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(area.mask, BMATTR_MASK_DATA));
    auto bytesPerRow = static_cast<int64_t>(QueryBitMapAttr(area.mask, BMATTR_MASK_BPR));
    if (!data) return 0;
    return MaskBit(data + dy * bytesPerRow, dx) ? 1 : 0;
}

void GetClipRegionArea(const ClipRegion *region, int *x, int *y, int *width, int *height, BitMap **shape)
{
    GetClipRegionBox(region, x, y, width, height);
    *shape = region->mask;
}

void GetClipRegionBox(const ClipRegion *region, int *x, int *y, int *width, int *height)
{
    *x = region->x;
    *y = region->y;
    *width = region->width;
    *height = region->height;
}
