// Turns position constants with their offsets into coordinates within the picture or the
// area a command places into.
#include "gfx/graphics/positions.h"

#include "common/number_conversions.h"
#include "display/background/bgpic_record.h"
#include "display/display_state.h"
#include "gfx/graphics/clip_regions.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace
{

constexpr int kMaxOffset = 4999;

// The current picture's drawing area along one axis.
void PictureArea(int vertical, int *origin, int *area)
{
    *origin = 0;
    *area = 0;
    BGPicRecord *bgpic = CurrentBGPic();
    if (!bgpic) return;
    if (bgpic->activeClipRegion) {
        int x, y, width, height;
        GetClipRegionBox(static_cast<const ClipRegion *>(bgpic->activeClipRegion), &x, &y, &width, &height);
        *origin = vertical ? y : x;
        *area = vertical ? height : width;
        return;
    }
    int width, height;
    GetBGPicSize(bgpic, &width, &height);
    *area = vertical ? height : width;
}

// The constant the value names (with an offset), 0 for a plain coordinate.
int PositionConstantOf(int value, int vertical)
{
    const int start = vertical ? POS_TOP : POS_LEFT;
    const int end = vertical ? POS_BOTTOM : POS_RIGHT;
    const int before = vertical ? POS_TOPOUT : POS_LEFTOUT;
    const int after = vertical ? POS_BOTTOMOUT : POS_RIGHTOUT;
    for (int constant : {static_cast<int>(POS_CENTER), start, end, before, after}) {
        const int64_t offset = int64_t{value} - constant;
        if (offset >= -kMaxOffset && offset <= kMaxOffset) return constant;
    }
    return 0;
}

} // namespace

int ClampPosition(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, -POSITION_LIMIT, POSITION_LIMIT));
}

namespace
{

// An object no picture could hold (a rectangle sized freely, wider than POSITION_LIMIT) keeps
// its place within the int range: brought to POSITION_LIMIT it could come to cover a picture
// it lies wholly beside. Its callers work out its ends in 64 bits.
int Placed(int64_t position, int size)
{
    if (size > POSITION_LIMIT) return static_cast<int>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
    return ClampPosition(position);
}

} // namespace

bool IsPositionConstant(int value, int vertical)
{
    return PositionConstantOf(value, vertical) != 0;
}

int ResolvePosition(int value, int size, int origin, int area, double anchor, int vertical)
{
    const int start = vertical ? POS_TOP : POS_LEFT;
    const int end = vertical ? POS_BOTTOM : POS_RIGHT;
    const int before = vertical ? POS_TOPOUT : POS_LEFTOUT;
    if (const int constant = PositionConstantOf(value, vertical)) {
        const int64_t offset = int64_t{value} - constant;
        // In 64 bits: an object as wide as the integer range placed beside the area must land
        // beside it, not wrap round to the other side.
        const int64_t o = origin, s = size, a = DoubleToIntSaturated(size * anchor);
        const int64_t base = constant == POS_CENTER ? o + (int64_t{area} - s) / 2
                             : constant == start    ? o
                             : constant == end      ? o + area - s
                             : constant == before   ? o - s
                                                    : o + area;
        return Placed(base + offset + a, size);
    }
    return Placed(value, size);
}

int ResolvePositionX(int value, int width, int areaWidth, double anchor)
{
    int origin = 0, area = areaWidth;
    if (areaWidth == 0) PictureArea(0, &origin, &area);
    return ResolvePosition(value, width, origin, area, anchor, 0);
}

int ResolvePositionY(int value, int height, int areaHeight, double anchor)
{
    int origin = 0, area = areaHeight;
    if (areaHeight == 0) PictureArea(1, &origin, &area);
    return ResolvePosition(value, height, origin, area, anchor, 1);
}
