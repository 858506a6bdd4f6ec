// The dirty-rectangle arrays of displays and the rectangle arithmetic of the repaint:
// pushing, marking everything, merging, intersecting, clipping and scaling rectangles.
#include "objects/layer/dirty_rects.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "gfx/graphics/clip_regions.h"
#include "objects/layer/layer_repaint.h"

#include <algorithm>
#include <cmath>

namespace
{

// Far enough out to cover any picture, near enough that widths stay in 32 bits.
constexpr int32_t kEverywhere = 1 << 29;

// A full array stays consistent whichever way it is read: by its count (everything), or
// entry by entry (one rectangle over everything, the rest merged), so that a later push
// that grows it cannot lose the mark.
void MarkFull(DirtyRectArray *array)
{
    // Without a buffer there is no entry to write, so setting count to capacity is the whole mark.
    // Even 0 of 0 satisfies the count >= capacity test in DirtyRectsFull.
    if (array->capacity <= 0 || !array->entries) {
        array->count = array->capacity;
        return;
    }
    array->entries[0] = DirtyRect{-kEverywhere, -kEverywhere, kEverywhere, kEverywhere, 0};
    // Raising count to capacity exposes slots that no push has filled, so they are flagged as
    // merged and readers skip them before looking at their coordinates. With capacity 4 and count
    // 2, slots 2 and 3 get the flag, while slot 1 keeps its rectangle, which entry 0 covers
    // anyway. Starting at 1 or later keeps entry 0 live when the array was empty.
    for (int i = std::max(array->count, 1); i < array->capacity; i++)
        array->entries[i].flags = DIRTYRECT_MERGED;
    array->count = array->capacity;
}

} // namespace

ErrorCode ResetDirtyRectArray(DirtyRectArray *array, int capacity)
{
    auto *entries = static_cast<DirtyRect *>(MemAlloc(sizeof(DirtyRect) * size_t(capacity), 1));
    if (!entries) return ERR_MEM;
    // The array owns its buffer, so the old one is released here, once the new one is known to
    // exist.
    MemFree(array->entries);
    *array = DirtyRectArray{entries, 0, capacity};
    return 0;
}

bool DirtyRectsFull(const DirtyRectArray *array)
{
    return array->count >= array->capacity;
}

void PushDirtyRect(DirtyRectArray *array, int x, int y, int width, int height, int grow)
{
    // Empty rectangles are dropped first, so they neither use a slot nor cause a growth.
    if (width <= 0 || height <= 0) return;
    if (array->count >= array->capacity) {
        if (!grow) return;
        // The new capacity is computed in 64 bits because capacity and count are 32-bit. A step
        // past INT32_MAX takes the same path as a failed allocation.
        const int64_t capacity = int64_t{array->capacity} + DIRTYRECT_BLOCK;
        auto *entries = capacity <= INT32_MAX
                            ? static_cast<DirtyRect *>(MemAlloc(sizeof(DirtyRect) * size_t(capacity), 0))
                            : nullptr;
        if (!entries) {
            MarkFull(array);
            return;
        }
        if (array->count > 0) std::copy_n(array->entries, array->count, entries);
        MemFree(array->entries);
        array->entries = entries;
        array->capacity = static_cast<int32_t>(capacity);
    }
    // The stored corners are inclusive: x 10 with width 5 ends at 14. The sum is made in 64 bits
    // and capped, so a rectangle near INT32_MAX cannot wrap to a negative corner.
    const int64_t x2 = int64_t{x} + width - 1, y2 = int64_t{y} + height - 1;
    array->entries[array->count++] = DirtyRect{x, y, static_cast<int32_t>(std::min<int64_t>(x2, INT32_MAX)),
                                               static_cast<int32_t>(std::min<int64_t>(y2, INT32_MAX)), 0};
}

void AddDirtyRect(DirtyRectArray *array, int x, int y, int width, int height)
{
    const BGPicRecord *bgpic = CurrentPicture();
    // Only the picture's unscaled size counts here. Without a current picture the rectangle is
    // pushed like any other.
    if (bgpic && x <= 0 && y <= 0 && width >= bgpic->unscaledWidth && height >= bgpic->unscaledHeight) {
        MarkFull(array);
        return;
    }
    PushDirtyRect(array, x, y, width, height, 0);
}

void AddLayerDirtyRect(DirtyRectArray *array, void *layer)
{
    auto *l = static_cast<vxLayer *>(layer);
    int x = 0, y = 0, width = 0, height = 0;
    GetLayerBounds(nullptr, l, l->display, &x, &y, &width, &height);
    PushDirtyRect(array, x, y, width, height, 1);
}

void MergeDirtyRects(DirtyRectArray *array)
{
    // A full array already means everything, so merging its entries would gain nothing.
    if (DirtyRectsFull(array)) return;
    for (int i = 0; i < array->count; i++) {
        DirtyRect &a = array->entries[i];
        if (a.flags & DIRTYRECT_MERGED) continue;
        // The inner loop starts at 0, not i + 1, because an entry that comes later can touch an
        // earlier one that has grown meanwhile. With columns 0..9, 20..29 and 10..19 on the same
        // rows, the first entry absorbs the third and becomes 0..19, then the second absorbs the
        // first and becomes 0..29.
        for (int j = 0; j < array->count; j++) {
            DirtyRect &b = array->entries[j];
            if (j == i || (b.flags & DIRTYRECT_MERGED)) continue;
            // A difference of 1 between inclusive edges means adjacent pixels: 0..9 and 10..19
            // merge, while 0..9 and 11..19 leave a free column and stay apart. The subtraction is
            // 64-bit because corners can lie at opposite ends of the int range.
            if (int64_t{b.x1} - a.x2 > 1 || int64_t{a.x1} - b.x2 > 1 || int64_t{b.y1} - a.y2 > 1 ||
                int64_t{a.y1} - b.y2 > 1)
                continue;
            a.x1 = std::min(a.x1, b.x1);
            a.y1 = std::min(a.y1, b.y1);
            a.x2 = std::max(a.x2, b.x2);
            a.y2 = std::max(a.y2, b.y2);
            // The absorbed entry stays in its slot and count does not change, so readers must test
            // the flag, as DirtyRectBox does.
            b.flags |= DIRTYRECT_MERGED;
        }
    }
}

bool DirtyRectBox(const DirtyRect &entry, int *x, int *y, int *width, int *height)
{
    // On false the four outputs are left unwritten, so the caller must not use them.
    if (entry.flags & (DIRTYRECT_MERGED | DIRTYRECT_NONE)) return false;
    *x = entry.x1;
    *y = entry.y1;
    *width = static_cast<int>(std::clamp<int64_t>(int64_t{entry.x2} - entry.x1 + 1, 0, INT32_MAX));
    *height = static_cast<int>(std::clamp<int64_t>(int64_t{entry.y2} - entry.y1 + 1, 0, INT32_MAX));
    return true;
}

DirtyRect EmptyDirtyRect(int collectOnly)
{
    // The corners 0 and -1 describe width 0, but it is the DIRTYRECT_NONE flag that
    // AccumulateDirtyRect goes by.
    return DirtyRect{0, 0, -1, -1, DIRTYRECT_NONE | (collectOnly ? DIRTYRECT_COLLECT : 0u)};
}

void AccumulateDirtyRect(DirtyRect *area, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    const int32_t x2 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width - 1, INT32_MAX));
    const int32_t y2 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height - 1, INT32_MAX));
    // The first area replaces the placeholder corners. Taking the minimum with them would stretch
    // an area at 50,50 back to 0,0. Only DIRTYRECT_NONE is cleared, so DIRTYRECT_COLLECT survives.
    if (area->flags & DIRTYRECT_NONE) {
        area->x1 = x, area->y1 = y, area->x2 = x2, area->y2 = y2;
        area->flags &= ~DIRTYRECT_NONE;
        return;
    }
    area->x1 = std::min(area->x1, x);
    area->y1 = std::min(area->y1, y);
    area->x2 = std::max(area->x2, x2);
    area->y2 = std::max(area->y2, y2);
}

void IntersectRects(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int *x, int *y, int *w,
                    int *h)
{
    // Right and bottom are exclusive here, unlike in DirtyRect. Spans 0..10 and 20..30 give left
    // 20, right 10 and width -10, so callers must test for a positive size or clamp it as
    // ClipRectToArea does.
    const int64_t left = std::max(x1, x2), top = std::max(y1, y2);
    const int64_t right = std::min(int64_t{x1} + w1, int64_t{x2} + w2);
    const int64_t bottom = std::min(int64_t{y1} + h1, int64_t{y2} + h2);
    *x = static_cast<int>(left);
    *y = static_cast<int>(top);
    *w = static_cast<int>(std::clamp<int64_t>(right - left, INT32_MIN, INT32_MAX));
    *h = static_cast<int>(std::clamp<int64_t>(bottom - top, INT32_MIN, INT32_MAX));
}

bool RectsOverlap(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2)
{
    // Sharing one pixel counts as overlap, but mere adjacency does not: 0..9 meets 9..15 and
    // misses 10..15. MergeDirtyRects is looser by one pixel.
    return !(ax2 < bx1 || bx2 < ax1 || ay2 < by1 || by2 < ay1);
}

void UnionRect(int *x, int *y, int *width, int *height, int x2, int y2, int w2, int h2)
{
    // The far edges are taken before x and y are overwritten, since they depend on the old origin.
    // Sizes are not checked, so an empty rectangle still pulls the box out to its position.
    const int64_t right = std::max(int64_t{*x} + *width, int64_t{x2} + w2);
    const int64_t bottom = std::max(int64_t{*y} + *height, int64_t{y2} + h2);
    *x = std::min(*x, x2);
    *y = std::min(*y, y2);
    *width = static_cast<int>(std::min<int64_t>(right - *x, INT32_MAX));
    *height = static_cast<int>(std::min<int64_t>(bottom - *y, INT32_MAX));
}

void ClipRectToArea(int areaX, int areaY, int areaWidth, int areaHeight, int *x, int *y, int *width,
                    int *height)
{
    // When the two do not meet, the size becomes 0 but the origin still moves to the larger left
    // and top edges.
    int cx = 0, cy = 0, cw = 0, ch = 0;
    IntersectRects(*x, *y, *width, *height, areaX, areaY, areaWidth, areaHeight, &cx, &cy, &cw, &ch);
    *x = cx;
    *y = cy;
    *width = std::max(cw, 0);
    *height = std::max(ch, 0);
}

void ClipRectsToClipRegion(const ClipRegion *region, int *x, int *y, int *sx, int *sy, int *width,
                           int *height)
{
    if (!region) return;
    const int oldX = *x, oldY = *y;
    ClipRectToArea(region->x, region->y, region->width, region->height, x, y, width, height);
    // The source origin follows the clipped edge so that each remaining pixel keeps its source
    // pixel: clipping x from 4 to 10 adds 6 to sx.
    if (sx) *sx += *x - oldX;
    if (sy) *sy += *y - oldY;
}

void ScaleRect(int x, int y, int width, int height, double scaleX, double scaleY, int *outX, int *outY,
               int *outWidth, int *outHeight)
{
    // nearbyint rounds half to even in the default rounding mode.
    const int sx = DoubleToIntSaturated(std::nearbyint(x * scaleX));
    const int sy = DoubleToIntSaturated(std::nearbyint(y * scaleY));
    // The first and last pixels are scaled and rounded separately, and the size is taken between
    // the results. With x 3, width 5 and scale 0.5, the edges 1.5 and 3.5 round to 2 and 4, giving
    // width 3. Adding in double avoids integer overflow.
    const int ex = DoubleToIntSaturated(std::nearbyint((double(x) + width - 1) * scaleX));
    const int ey = DoubleToIntSaturated(std::nearbyint((double(y) + height - 1) * scaleY));
    if (outX) *outX = sx;
    if (outY) *outY = sy;
    if (outWidth)
        *outWidth = static_cast<int>(std::clamp<int64_t>(int64_t{ex} - sx + 1, INT32_MIN, INT32_MAX));
    if (outHeight)
        *outHeight = static_cast<int>(std::clamp<int64_t>(int64_t{ey} - sy + 1, INT32_MIN, INT32_MAX));
}
