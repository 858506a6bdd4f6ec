// The pen plotter and the line drawers built on it.
#include "gfx/draw/pens.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Plots points, anti-aliased lines, thick lines and coverage bitmaps through a PenState, which
// holds the destination pixels along with the optional clip, texture, mask and alpha planes. The
// line drawers trim their walk to the pixel memory with StepRange, then pass points through
// PlotChecked to PenPlotPixel, which applies the clip and updates the planes. Callers needing a
// coverage of their own go through PlotWithCoverage, which changes the shared pen for one point
// and restores it. Thick lines with a plain opaque pen bypass that path, and DirectWalk stores
// their colour itself.
uint8_t *PixelAt(PenState *pen, int x, int y)
{
    return static_cast<uint8_t *>(pen->pixels) +
           (int64_t{y} * pen->rowLength + x) * int64_t{pen->bytesPerPixel};
}

// Plots only points inside the pixel memory; coordinates come as 64-bit so that callers
// adding offsets cannot overflow.
void PlotChecked(PenState *pen, int64_t x, int64_t y)
{
    // The test runs on the 64-bit values because the casts below could wrap a far-off coordinate
    // back into range.
    if (x < 0 || y < 0 || x >= pen->width || y >= pen->height) return;
    PenPlotPixel(pen, static_cast<int>(x), static_cast<int>(y));
}

// PenPlotPixel reads coverage from the pen, so the value is swapped in for one point. Restoring it
// matters to PenPlotCoverage, whose solid mode reads pen->coverage again for the next point.
void PlotWithCoverage(PenState *pen, int64_t x, int64_t y, int coverage)
{
    int saved = pen->coverage;
    pen->coverage = coverage;
    PlotChecked(pen, x, y);
    pen->coverage = saved;
}

// The first and last step (of 0..length) whose major coordinate lies inside 0..limit - 1,
// walking from start by dir; empty when last < first.
void StepRange(int64_t start, int dir, int64_t length, int64_t limit, int64_t *first, int64_t *last)
{
    // Solves 0 <= start + dir * k < limit for k. With start -5, dir 1, limit 10 and length 20, a
    // is 5 and b is 14, so steps 5..14 visit coordinates 0..9.
    int64_t a = dir > 0 ? -start : start - (limit - 1);
    int64_t b = dir > 0 ? limit - 1 - start : start;
    *first = std::max<int64_t>(0, a);
    *last = std::min<int64_t>(length, b);
}

// An opaque pen with nothing else to keep up: the walk of PenThickLine storing the colour
// directly, one index stepped along. The Bresenham decision is a selection between two sums
// worked out beside it, so that each step waits only on that choice.
template <typename T>
void DirectWalk(T *pixels, int64_t rowLength, bool steep, int64_t m, int64_t n, int64_t steps, int dir,
                int64_t err, int64_t minor, int64_t major, int64_t half, int64_t span, int64_t low,
                int64_t limit, T colour)
{
    // The major axis is not tested here: the caller must pass only steps whose major coordinate is
    // inside the memory and clip. The minor axis is held to low..limit - 1 below.
    const int64_t majorStride = steep ? rowLength : 1, minorStride = steep ? 1 : rowLength;
    const int64_t rise = 2 * minor, riseAndFall = 2 * minor - 2 * major;
    // For a shallow line with rowLength 640 and dir -1, a diagonal step moves the index by 1 - 640
    // = -639.
    const int64_t diagonal = majorStride + dir * minorStride;
    // An index rather than a pointer, since n may start or wander outside the rows; it is used for
    // a store only after n or the span has been limited.
    int64_t at = steep ? m * rowLength + n : n * rowLength + m;
    if (span == 1) {
        for (int64_t k = 0; k < steps; k++) {
            // One unsigned comparison covers both bounds: n below low wraps to a huge value and
            // fails.
            if (static_cast<uint64_t>(n - low) < static_cast<uint64_t>(limit - low)) pixels[at] = colour;
            const bool up = err >= 0;
            err = up ? err + riseAndFall : err + rise;
            n = up ? n + dir : n;
            at = up ? at + diagonal : at + majorStride;
        }
        return;
    }
    for (int64_t k = 0; k < steps; k++) {
        const int64_t from = std::max<int64_t>(n - half, low), to = std::min<int64_t>(n - half + span, limit);
        // The index at belongs to the centre n, so the span's start is reached by from - n minor
        // strides, usually negative.
        for (int64_t i = from, j = at + (from - n) * minorStride; i < to; i++, j += minorStride)
            pixels[j] = colour;
        const bool up = err >= 0;
        err = up ? err + riseAndFall : err + rise;
        n = up ? n + dir : n;
        at = up ? at + diagonal : at + majorStride;
    }
}

} // namespace

// Settles clipping first, then writes colour, mask and alpha in turn. A null pixel pointer or a
// clipped point leaves all three untouched.
void PenPlotPixel(PenState *pen, int x, int y)
{
    if (!pen->pixels || x < 0 || y < 0 || x >= pen->width || y >= pen->height) return;
    if (pen->clip) {
        int64_t cx = int64_t{x} - pen->clipX, cy = int64_t{y} - pen->clipY;
        if (cx < 0 || cy < 0 || cx >= pen->clipWidth || cy >= pen->clipHeight) return;
        // The clip mask is addressed from the clip rectangle's own corner, not from the corner of
        // the pixel memory.
        if (pen->clipMask && !MaskBit(pen->clipMask + cy * pen->clipMaskBytesPerRow, cx)) return;
    }
    // Other pixel sizes skip the colour but still update the mask and alpha planes.
    int bpp = pen->bytesPerPixel;
    if (bpp == 4 || bpp == 2) {
        uint8_t *p = PixelAt(pen, x, y);
        uint32_t source = pen->colourPixel;
        if (pen->texture) {
            // The texture is read at the destination's own x and y with the same pixel size, so it
            // must reach as far as the points plotted.
            const uint8_t *t = static_cast<const uint8_t *>(pen->texture) +
                               (int64_t{y} * pen->textureRowLength + x) * int64_t{bpp};
            source =
                bpp == 4 ? *reinterpret_cast<const uint32_t *>(t) : *reinterpret_cast<const uint16_t *>(t);
        }
        // With an alpha plane the source is stored unblended, and the coverage goes into that
        // plane at the end instead.
        if (pen->coverage >= 255 || pen->alpha) {
            if (bpp == 4)
                *reinterpret_cast<uint32_t *>(p) = source;
            else
                *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(source);
        } else if (bpp == 4) {
            // Blending takes an untextured colour from red, green and blue, while opaque stores
            // take colourPixel, so both must describe the same colour.
            uint32_t s = pen->texture
                             ? Pixel32ToARGB(pen->pixelFormat, source)
                             : static_cast<uint32_t>((pen->red << 16) | (pen->green << 8) | pen->blue);
            uint32_t d = Pixel32ToARGB(pen->pixelFormat, *reinterpret_cast<uint32_t *>(p));
            *reinterpret_cast<uint32_t *>(p) =
                ARGBToPixel32(pen->pixelFormat, BlendARGB(d, s, pen->coverage));
        } else {
            uint16_t s = pen->texture ? Pixel16ToRGB16(pen->pixelFormat, static_cast<uint16_t>(source))
                                      : static_cast<uint16_t>(((pen->red >> 3) << 11) |
                                                              ((pen->green >> 2) << 5) | (pen->blue >> 3));
            uint16_t d = Pixel16ToRGB16(pen->pixelFormat, *reinterpret_cast<uint16_t *>(p));
            *reinterpret_cast<uint16_t *>(p) =
                RGB16ToPixel16(pen->pixelFormat, BlendRGB16(d, s, pen->coverage));
        }
    }
    if (pen->mask) {
        uint8_t *row = pen->mask + int64_t{y} * pen->maskBytesPerRow;
        switch (pen->maskMode) {
        case MASKINVISIBLE:
            ClearMaskBit(row, x);
            break;
        case MASKXOR:
            // Mask bits run from the most significant down: x = 10 is bit 0x20 of byte 1. Plotting
            // the same point twice in this mode restores the bit.
            row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
            break;
        case MASKVISIBLE:
        case MASKVANILLACOPY:
        case MASKOR:
            SetMaskBit(row, x);
            break;
        default:
            break;
        }
    }
    if (pen->alpha)
        pen->alpha[int64_t{y} * pen->alphaBytesPerRow + x] =
            static_cast<uint8_t>(std::clamp(pen->coverage, 0, 255));
}

void PenAntiAliasLine(PenState *pen, int x1, int y1, int x2, int y2)
{
    auto scaled = [pen](int coverage) {
        return pen->penAlpha == 255 ? coverage : coverage * pen->penAlpha / 255;
    };
    if (x1 == x2 && y1 == y2) {
        PlotWithCoverage(pen, x1, y1, pen->penAlpha);
        return;
    }
    int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    bool xMajor = std::llabs(dx) > std::llabs(dy);
    int64_t m1 = xMajor ? x1 : y1, m2 = xMajor ? x2 : y2, n1 = xMajor ? y1 : x1, n2 = xMajor ? y2 : x2;
    // Ascending major order lets the walk always go forward. The major difference cannot be zero,
    // since equal endpoints have already returned.
    if (m1 > m2) std::swap(m1, m2), std::swap(n1, n2);
    int64_t step = ((n2 - n1) * 65536) / (m2 - m1);
    int64_t first = 0, last = 0;
    StepRange(m1, 1, m2 - m1, xMajor ? pen->width : pen->height, &first, &last);
    for (int64_t k = first; k <= last; k++) {
        // The minor position is 16.16 and computed from k directly, so the walk can begin at any
        // step. From (0,10) to (4,12) step is 32768; at k = 1, n is 10 and f is 128, giving
        // coverages 127 and 128 to rows 10 and 11.
        int64_t m = m1 + k, v = n1 * 65536 + k * step;
        int f = static_cast<int>((v >> 8) & 0xFF);
        int64_t n = v >> 16;
        if (xMajor) {
            PlotWithCoverage(pen, m, n, scaled(255 - f));
            PlotWithCoverage(pen, m, n + 1, scaled(f));
        } else {
            PlotWithCoverage(pen, n, m, scaled(255 - f));
            PlotWithCoverage(pen, n + 1, m, scaled(f));
        }
    }
}

void PenThickLine(PenState *pen, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2) {
        PlotChecked(pen, x1, y1);
        return;
    }
    int64_t adx = std::llabs(int64_t{x2} - x1), ady = std::llabs(int64_t{y2} - y1);
    bool steep = adx < ady;
    // Across the major axis a line is thickness / cos of its angle to that axis wide: below
    // 2 for a thickness of 1 at every angle up to 45 degrees, so one pixel.
    int64_t span = 1;
    if (pen->thickness > 1) {
        double angle = std::atan2(static_cast<double>(ady), static_cast<double>(adx));
        double width = pen->thickness / (steep ? std::sin(angle) : std::cos(angle));
        // Thickness 3 at 45 degrees gives 3 / 0.707 = 4.24, so span is 4 and covers n - 2 to n +
        // 1. The cap keeps the conversion and later sums in range.
        span = width >= 1e9 ? int64_t{1000000000} : static_cast<int64_t>(width);
        if (span <= 0) span = 1;
    }
    int64_t half = span / 2;
    // Walk along the major axis (rows when steep, else columns) from the start endpoint;
    // the minor coordinate follows Bresenham, which has the closed form used to start the
    // walk at the first step inside the pixel memory.
    int64_t major = steep ? ady : adx, minor = steep ? adx : ady;
    int64_t m0, n0;
    int dir;
    if (steep) {
        // Starting from the endpoint with the smaller major coordinate makes the major axis always
        // ascend; only the minor axis needs a direction.
        bool fromFirst = y1 <= y2;
        m0 = fromFirst ? y1 : y2, n0 = fromFirst ? x1 : x2;
        dir = (fromFirst ? x2 - x1 : x1 - x2) >= 0 ? 1 : -1;
    } else {
        bool fromFirst = x1 <= x2;
        m0 = fromFirst ? x1 : x2, n0 = fromFirst ? y1 : y2;
        dir = (fromFirst ? y2 - y1 : y1 - y2) >= 0 ? 1 : -1;
    }
    // An opaque pen with nothing else to keep up stores the colour directly, inside the
    // pixel memory and a clip rectangle without a mask taken once for the whole line.
    const bool direct = !(pen->clip && pen->clipMask) && !pen->texture && !pen->mask && !pen->alpha &&
                        pen->coverage >= 255 && pen->pixels &&
                        (pen->bytesPerPixel == 4 || pen->bytesPerPixel == 2);
    int64_t majorLow = 0, majorHigh = steep ? pen->height : pen->width;
    int64_t low = 0, limit = steep ? pen->width : pen->height;
    // Only the direct walk needs the clip folded into its limits; otherwise PenPlotPixel tests it
    // per point.
    if (direct && pen->clip) {
        const int64_t cx = pen->clipX, cy = pen->clipY;
        const int64_t cw = std::max(pen->clipWidth, 0), ch = std::max(pen->clipHeight, 0);
        majorLow = std::max(majorLow, steep ? cy : cx);
        majorHigh = std::min(majorHigh, steep ? cy + ch : cx + cw);
        low = std::max(low, steep ? cx : cy);
        limit = std::min(limit, steep ? cx + cw : cy + ch);
        if (majorHigh <= majorLow || limit <= low) return;
    }
    int64_t first = 0, last = 0;
    // Shifting by majorLow makes the clip's start count as 0, as StepRange expects; the resulting
    // steps still count from m0.
    StepRange(m0 - majorLow, 1, major, majorHigh - majorLow, &first, &last);
    if (last < first) return;
    // Minor steps already taken before step first, and the decision value at that point. With
    // major 10, minor 4 and first 5, taken is 50 / 20 = 2 and err is 48 - 10 - 40 = -2, just as
    // five single steps from err = -2 would leave them.
    int64_t taken = (2 * first * minor + major) / (2 * major);
    int64_t err = 2 * minor * (first + 1) - major - 2 * major * taken;
    int64_t n = n0 + dir * taken;
    if (direct) {
        if (pen->bytesPerPixel == 4)
            DirectWalk(static_cast<uint32_t *>(pen->pixels), pen->rowLength, steep, m0 + first, n,
                       last - first + 1, dir, err, minor, major, half, span, low, limit, pen->colourPixel);
        else
            DirectWalk(static_cast<uint16_t *>(pen->pixels), pen->rowLength, steep, m0 + first, n,
                       last - first + 1, dir, err, minor, major, half, span, low, limit,
                       static_cast<uint16_t>(pen->colourPixel));
        return;
    }
    for (int64_t k = first; k <= last; k++) {
        int64_t m = m0 + k;
        // Limiting the span to the pixel memory beforehand avoids looping over a very wide pen's
        // outside points.
        int64_t from = std::max<int64_t>(n - half, 0), to = std::min<int64_t>(n - half + span, limit);
        for (int64_t i = from; i < to; i++) {
            if (steep)
                PlotChecked(pen, i, m);
            else
                PlotChecked(pen, m, i);
        }
        if (err >= 0)
            err += 2 * minor - 2 * major, n += dir;
        else
            err += 2 * minor;
    }
}

// Zero coverage is skipped outright, leaving mask and alpha as they were. In solid mode any
// nonzero byte plots at the pen's own coverage; otherwise the byte is scaled by penAlpha, so 200
// at penAlpha 128 becomes 100.
void PenPlotCoverage(const uint8_t *coverage, int x, int y, PenState *pen, int width, int height,
                     int bytesPerRow, int solid)
{
    for (int i = 0; i < height; i++) {
        const uint8_t *row = coverage + int64_t{i} * bytesPerRow;
        for (int j = 0; j < width; j++) {
            if (!row[j]) continue;
            int c = solid ? pen->coverage : pen->penAlpha == 255 ? row[j] : row[j] * pen->penAlpha / 255;
            PlotWithCoverage(pen, int64_t{x} + j, int64_t{y} + i, c);
        }
    }
}
