// The line renderer's clipping of a segment to a range on one axis.
#include "text/draw/line_render.h"

#include <algorithm>

int ClipLineSegment(int *a, int *b, int *c, int *d, int low, int high)
{
    int64_t a1 = *a, b1 = *b, a2 = *c, b2 = *d;
    if ((a1 < low && a2 < low) || (a1 > high && a2 > high)) return 0;
    // The other coordinate at position on the axis; the product can exceed 64 bits.
    auto at = [&](int64_t position) {
        const __int128 product = static_cast<__int128>(b2 - b1) * (position - a1);
        return b1 + static_cast<int64_t>(product / (a2 - a1));
    };
    int64_t nb1 = b1, nb2 = b2;
    if (a1 < low) nb1 = at(low);
    if (a1 > high) nb1 = at(high);
    if (a2 < low) nb2 = at(low);
    if (a2 > high) nb2 = at(high);
    *a = static_cast<int>(std::clamp<int64_t>(a1, low, high));
    *c = static_cast<int>(std::clamp<int64_t>(a2, low, high));
    *b = static_cast<int>(nb1);
    *d = static_cast<int>(nb2);
    return 1;
}
