// The transformed copy of a clip region that a transformed or display-scaled layer keeps:
// its shape mask transformed, or its box scaled or turned into a polygon mask.
#include "gfx/transform/draw_tags.h"

#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/matrix.h"
#include "kernel/registry/object_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Builds a new clip region by carrying an existing one through a shape matrix, which sets its size
// and outline, and a position matrix, which can set its corner. A masked region goes through
// TransformForDisplay; a plain box is scaled as numbers while the shape matrix has no off-diagonal
// terms, and otherwise becomes a polygon mask through TurnedBoxMask. A given display replaces both
// matrices with its own scales. Cropping comes last, and a failed step returns null, so the caller
// gets a finished region or nothing.
bool HasShear(const TransformMatrix &m)
{
    return m.xy != 0 || m.yx != 0;
}

// The box turned by the matrix about its anchor, as a polygon mask at the origin. Its corner
// pixels turn as centres about the area's anchor and land in the nearest pixel, as shape
// outlines do, so that a quarter turn keeps every row.
BitMap *TurnedBoxMask(int width, int height, double anchorX, double anchorY, const TransformMatrix &m,
                      int *outWidth, int *outHeight)
{
    const double ax = width * anchorX, ay = height * anchorY;
    // Pixel centres run from 0.5 to width - 0.5, and the - 0.5 after the turn goes back to pixel
    // indexes. A 4 x 2 box turned 90 degrees about its centre covers columns 1 to 2 and rows -1 to
    // 2, a 2 x 4 mask; corners at 0 and width would make it 3 x 5.
    const double cx[4] = {0.5, width - 0.5, width - 0.5, 0.5};
    const double cy[4] = {0.5, 0.5, height - 0.5, height - 0.5};
    int px[4], py[4], minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int k = 0; k < 4; k++) {
        const double dx = cx[k] - ax, dy = cy[k] - ay;
        px[k] = RoundToPixel(ax + (dx * m.xx + dy * m.yx) - 0.5);
        py[k] = RoundToPixel(ay + (dx * m.xy + dy * m.yy) - 0.5);
        minX = std::min(minX, px[k]), maxX = std::max(maxX, px[k]);
        // Both extremes are pixels of the outline, hence the + 1 in the sizes below. They are
        // subtracted in 64 bits because saturated coordinates could overflow an int.
        minY = std::min(minY, py[k]), maxY = std::max(maxY, py[k]);
    }
    *outWidth = static_cast<int>(std::min<int64_t>(int64_t{maxX} - minX + 1, INT32_MAX));
    *outHeight = static_cast<int>(std::min<int64_t>(int64_t{maxY} - minY + 1, INT32_MAX));
    BitMap *mask = NewMask(nullptr, *outWidth, *outHeight, 1, nullptr, 0);
    if (!mask) return nullptr;
    PolygonPoint points[4];
    for (int k = 0; k < 4; k++)
        points[k] = PolygonPoint{static_cast<int32_t>(int64_t{px[k]} - minX),
                                 static_cast<int32_t>(int64_t{py[k]} - minY)};
    int32_t work[4];
    FillPolygonMask(mask, points, 4, work);
    return mask;
}

} // namespace

ClipRegion *TransformClipRegion(const ClipRegion *region, double anchorX, double anchorY,
                                const TransformMatrix *shape, const TransformMatrix *position, int rescale,
                                DisplayObject *display)
{
    if (!region) return nullptr;
    auto *made = static_cast<ClipRegion *>(MemAlloc(sizeof(ClipRegion), 1));
    if (!made) return nullptr;
    made->header.type = OBJ_CLIPREGION;
    made->copy = 1;
    TransformMatrix s = *shape, p = *position;
    if (display) s = p = TransformMatrix{display->scaleX, 0, 0, display->scaleY};
    int x = region->x, y = region->y, width = region->width, height = region->height;
    BitMap *mask = nullptr;
    if (region->mask) {
        TransformTags tags{};
        tags.matrix = s;
        // The region has only a shape.
        const DisplayTransformRequest request{.mask = region->mask,
                                              .x = x,
                                              .y = y,
                                              .width = width,
                                              .height = height,
                                              .anchorX = anchorX,
                                              .anchorY = anchorY,
                                              .tags = &tags,
                                              .keepMask = true};
        DisplayTransformResult out;
        if (TransformForDisplay(request, &out)) {
            MemFree(made);
            return nullptr;
        }
        mask = out.mask;
        x = out.x, y = out.y, width = out.width, height = out.height;
    } else if (!HasShear(s)) {
        // Scales from the coordinate origin, not the anchor, and truncates toward 0: at 1.5, x 5
        // gives 7 and width 3 gives 4.
        x = DoubleToIntSaturated(x * s.xx);
        width = DoubleToIntSaturated(width * s.xx);
        y = DoubleToIntSaturated(y * s.yy);
        height = DoubleToIntSaturated(height * s.yy);
    } else {
        // Only the corner comes from the position matrix; the size comes from the mask, which the
        // shape matrix turns.
        TransformedBoxExtent(region->x, region->y, region->width, region->height, anchorX, anchorY, &p, &x,
                             &y, nullptr, nullptr);
        mask = TurnedBoxMask(region->width, region->height, anchorX, anchorY, s, &width, &height);
        if (!mask) {
            MemFree(made);
            return nullptr;
        }
    }
    // Starts again from the untouched region and drops the x and y found above, so the display
    // scale is applied to the position only once.
    if (rescale && !display) {
        TransformedBoxExtent(region->x, region->y, region->width, region->height, anchorX, anchorY, &p, &x,
                             &y, nullptr, nullptr);
        if (const DisplayObject *current = CurrentDisplay) {
            x = DoubleToIntSaturated(x * current->scaleX);
            y = DoubleToIntSaturated(y * current->scaleY);
        }
    }
    // The crop may replace the mask, so the pointer is read again afterwards, to dispose of it or
    // to store it. An empty box ends here too: width 1 at scale 0.5 truncates to 0.
    if (CropMaskToOrigin(&x, &y, &width, &height, &mask, 0, 1) || width <= 0 || height <= 0) {
        DisposeMask(mask);
        MemFree(made);
        return nullptr;
    }
    made->x = x, made->y = y, made->width = width, made->height = height;
    made->mask = mask;
    made->maskBytesPerRow = mask ? static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR)) : 0;
    return made;
}
