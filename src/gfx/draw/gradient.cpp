// Colour ramps and the gradient renderer.
#include "gfx/draw/gradient.h"

#include "common/memory.h"
#include "common/number_conversions.h"
#include "gfx/draw/gradient_rows.h"
#include "gfx/kernels/kernel_dispatch.h"
#include "platform/time_console.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Turns a gradient description into pixels in a clipped rectangle of a locked bitmap. The
// description becomes a list of ramp stops plus a geometry; the geometry maps a pixel centre to a
// 16.16 position along the gradient, and the ramp maps that position to a colour. The ramp caches
// the segment it last used, so looking up a colour changes its state and it must be initialised
// first. RenderGradient tries table-driven AVX2 rows and otherwise computes pixel by pixel; both
// routes take their colours from the same ramp.
constexpr double PI = 3.141592653589793;

// Keeps the high byte of the 16-bit channel in bits 8 to 15. Those bits are clear in the red-blue
// word, so the two halves can be or-ed into one 0xRRGGBB colour.
uint32_t StopGreen(const GradientRampStop &s)
{
    return uint32_t{static_cast<uint32_t>(s.green >> 8)} << 8;
}
uint32_t StopRedBlue(const GradientRampStop &s)
{
    return (uint32_t{static_cast<uint32_t>(s.red >> 8)} << 16) | static_cast<uint32_t>(s.blue >> 8);
}

// Reflect mode folds every position into one period, 0 to 65536.
int64_t Fold(const GradientRamp *ramp, int32_t position)
{
    if (ramp->spread != SPREAD_REFLECT) return position;
    // The unsigned view makes negative positions fold too. Bit 16 marks the mirrored half: 70000
    // is 65536 + 4464 and folds to 61072, while -1 folds to 1.
    auto p = static_cast<uint32_t>(position);
    int64_t q = p & 0xFFFF;
    return (p & 0x10000) ? 65536 - q : q;
}

// Blends one 8-bit channel with weight d of 256. With d = 256 the right colour comes out exactly;
// 0 and 255 at d = 128 give 127, as the shift rounds down.
int Channel(uint32_t left, uint32_t right, int shift, int64_t d)
{
    int l = static_cast<int>((left >> shift) & 0xFF), r = static_cast<int>((right >> shift) & 0xFF);
    return static_cast<int>((r * d + l * (256 - d)) >> 8);
}

uint32_t RampColour(GradientRamp *ramp, int32_t position)
{
    int64_t p = Fold(ramp, position);
    // The cached segment is half-open, so a position equal to right belongs to the next segment
    // and forces a new seek.
    if (ramp->reset || p < ramp->left || p >= ramp->right) GradientRampSeek(ramp, position);
    // step is 2^24 divided by the segment length, so d runs from 0 to 256: over 0 to 65536 step is
    // 256 and position 32768 gives d = 128. The clamp matters on very long segments, where
    // rounding step up overshoots: length 10000000 gives step 2, and d would reach 305.
    int64_t d = std::clamp<int64_t>(((p - ramp->left) * ramp->step) >> 16, 0, 256);
    uint32_t left = ramp->leftGreen | ramp->leftRedBlue, right = ramp->rightGreen | ramp->rightRedBlue;
    return (static_cast<uint32_t>(Channel(left, right, 16, d)) << 16) |
           (static_cast<uint32_t>(Channel(left, right, 8, d)) << 8) |
           static_cast<uint32_t>(Channel(left, right, 0, d));
}

// Multiplying by 257 repeats the byte in both halves (0x80 becomes 0x8080), so taking the high
// byte later returns the original value.
GradientRampStop MakeStop(int32_t position, uint32_t colour)
{
    GradientRampStop s{};
    s.position = position;
    s.red = static_cast<uint16_t>(((colour >> 16) & 0xFF) * 257);
    s.green = static_cast<uint16_t>(((colour >> 8) & 0xFF) * 257);
    s.blue = static_cast<uint16_t>((colour & 0xFF) * 257);
    return s;
}

uint32_t ToPixelFormat32(int format, uint32_t rgb)
{
    return format == PIXFMT_ARGB32 ? rgb : ARGBToPixel32(format, rgb);
}

} // namespace

void GradientRampInit(GradientRamp *ramp, const GradientRampStop *stops, int count, int spread)
{
    // Stops beyond the capacity are dropped. The rest are copied, so the caller's array need not
    // outlive the call.
    count = std::clamp(count, 0, GRADIENT_MAX_STOPS + 1);
    ramp->count = count;
    std::copy(stops, stops + count, ramp->stops);
    ramp->spread = spread;
    ramp->left = ramp->right = 0;
    ramp->step = 0;
    ramp->leftGreen = ramp->leftRedBlue = ramp->rightGreen = ramp->rightRedBlue = 0;
    ramp->reset = 1;
}

// Loads the segment around the position into the cache: its bounds, both end colours and the blend
// step. It scans the stops linearly, which is why callers seek only when they leave the cached
// segment.
void GradientRampSeek(GradientRamp *ramp, int32_t position)
{
    ramp->reset = 0;
    if (ramp->count <= 0) {
        // With no stops the ramp is flat black over the position range.
        ramp->left = INT32_MIN, ramp->right = INT32_MAX, ramp->step = 0;
        ramp->leftGreen = ramp->leftRedBlue = ramp->rightGreen = ramp->rightRedBlue = 0;
        return;
    }
    int64_t p = Fold(ramp, position);
    const GradientRampStop &first = ramp->stops[0], &last = ramp->stops[ramp->count - 1];
    bool reflect = ramp->spread == SPREAD_REFLECT;
    // The neighbours beyond the ends: the mirrored end stops when reflecting, else the end
    // colours held out to the ends of the position range.
    int64_t beforePos = reflect ? -int64_t{first.position} : INT32_MIN;
    int64_t afterPos = reflect ? 2 * int64_t{65536} - last.position : INT32_MAX;
    const GradientRampStop *l = nullptr, *r = nullptr;
    int64_t lp = beforePos, rp = afterPos;
    // Going up, the last stop at or before p wins; going down, the first stop after p wins. Two
    // stops at one position therefore make a hard edge: the earlier one ends the segment below it,
    // the later one starts the segment above.
    for (int i = 0; i < ramp->count; i++) {
        if (ramp->stops[i].position <= p) l = &ramp->stops[i], lp = ramp->stops[i].position;
    }
    for (int i = ramp->count - 1; i >= 0; i--) {
        if (ramp->stops[i].position > p) r = &ramp->stops[i], rp = ramp->stops[i].position;
    }
    if (!l) l = &first, lp = std::min(beforePos, p);
    // The p + 1 keeps p inside the half-open segment. When reflecting with the last stop at 65536,
    // its mirror image is also at 65536, so for p = 65536 right becomes 65537.
    if (!r) r = &last, rp = std::max(afterPos, p + 1);
    ramp->left = lp, ramp->right = rp;
    ramp->leftGreen = StopGreen(*l), ramp->leftRedBlue = StopRedBlue(*l);
    ramp->rightGreen = StopGreen(*r), ramp->rightRedBlue = StopRedBlue(*r);
    bool sameColour = ramp->leftGreen == ramp->rightGreen && ramp->leftRedBlue == ramp->rightRedBlue;
    int64_t length = rp - lp;
    // Rounded to nearest. A step of 0 marks a flat segment, which lets FillRampTable write it as a
    // single run.
    ramp->step = (length <= 0 || sameColour) ? 0 : ((int64_t{1} << 24) + length / 2) / length;
}

uint32_t GradientRampColor32(GradientRamp *ramp, int32_t position)
{
    return RampColour(ramp, position);
}

// Packs the colour as 5-6-5 bits by dropping the low bits of each channel, without rounding.
uint16_t GradientRampColor16(GradientRamp *ramp, int32_t position)
{
    uint32_t c = RampColour(ramp, position);
    return static_cast<uint16_t>((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}

namespace
{

// The frame's colour stops in ramp form: the given stops, or the start and end colours.
int FrameStops(const GradientSpec &spec, GradientRampStop *stops)
{
    int count = 0;
    if (spec.stopCount > 0) {
        count = std::min<int>(spec.stopCount, GRADIENT_MAX_STOPS);
        for (int i = 0; i < count; i++)
            stops[i] = MakeStop(DoubleToIntSaturated(spec.stops[i].position * 65536), spec.stops[i].colour);
    } else if (spec.type == CONICAL) {
        // The end colour stands at both ends of the turn and the start colour at the balance
        // point, so the sweep closes without a seam.
        stops[count++] = MakeStop(0, spec.endColour);
        stops[count++] = MakeStop(DoubleToIntSaturated(spec.balance * 65536), spec.startColour);
        stops[count++] = MakeStop(65536, spec.endColour);
    } else {
        stops[count++] = MakeStop(0, spec.startColour);
        stops[count++] = MakeStop(65536, spec.endColour);
    }
    return count;
}

GradientGeometry FrameGeometry(const GradientJob *job)
{
    const GradientSpec &spec = job->spec;
    GradientGeometry g{};
    g.type = spec.type;
    double w = job->width, h = job->height;
    g.centreX = w * spec.centreX, g.centreY = h * spec.centreY;
    g.sinA = 0, g.cosA = 1;
    if (spec.type == LINEAR) {
        // The remainder keeps the sign of the angle, so -90 first stays -90 and then becomes 270.
        int a = spec.angle % 360;
        if (a < 0) a += 360;
        if (a == 0 || a == 90 || a == 180 || a == 270) {
            // Exact values for the quarter turns: std::sin and std::cos leave tiny remainders
            // there, which would tilt the gradient slightly and could pick the wrong starting
            // corner by their sign.
            g.sinA = a == 90 ? 1 : a == 270 ? -1 : 0;
            g.cosA = a == 0 ? 1 : a == 180 ? -1 : 0;
        } else {
            g.sinA = std::sin(a * PI / 180), g.cosA = std::cos(a * PI / 180);
        }
        // Starts at the corner that projects lowest on the gradient direction, so the position
        // runs from 0 there to 1 at the opposite corner. Angle 0 goes top to bottom, 90 left to
        // right, 180 bottom to top, 270 right to left.
        g.cornerX = g.sinA >= 0 ? 0 : w, g.cornerY = g.cosA >= 0 ? 0 : h;
        double extent = w * std::fabs(g.sinA) + h * std::fabs(g.cosA);
        g.linearScale = extent > 0 ? 1 / extent : 0;
    }
    if (spec.type == RADIAL) {
        // A border of exactly 1 would give a zero radius, so a factor of about 0.01 is used
        // instead.
        double f = spec.border == 1 ? 0.010000000000000009 : 1 - spec.border;
        // For a centred gradient the factor is half the diagonal, so the end colour falls on the
        // corners: a 300 x 400 frame without border gets radius 250. Moving the centre off the
        // middle enlarges it.
        g.radius = f * (std::max(std::fabs(0.5 - spec.centreX), std::fabs(0.5 - spec.centreY)) + 0.5) *
                   std::sqrt(w * w + h * h);
    }
    g.angle = spec.angle;
    g.turn = spec.angle * PI / 180;
    return g;
}

// The final pixel of a ramp position in the job's pixel format.
uint32_t RampPixel(GradientRamp *ramp, int bpp, int format, int32_t position)
{
    if (bpp == 4) return ToPixelFormat32(format, GradientRampColor32(ramp, position));
    uint16_t c = GradientRampColor16(ramp, position);
    return format == PIXFMT_RGB16 ? c : RGB16ToPixel16(format, c);
}

// table[i] = the pixel of position low + i for i < size, with one ramp look-up per run of one
// colour: within a segment the colour changes only where d = ((p - left) x step) >> 16 does.
// Positions here are their own folds (0..65536 when reflecting).
void FillRampTable(GradientRamp *ramp, int bpp, int format, int64_t low, int64_t size, uint32_t *table)
{
    for (int64_t i = 0; i < size;) {
        const int64_t p = low + i;
        // This look-up must come before right, left and step are read below, because it is what
        // moves the ramp to the segment holding p.
        const uint32_t pixel = RampPixel(ramp, bpp, format, static_cast<int32_t>(p));
        int64_t end = ramp->right;
        const int64_t d = ((p - ramp->left) * ramp->step) >> 16;
        // The division rounds up to the first position reaching the next blend weight: with step
        // 256 and d = 0 that is left + 256. Once d is 256 or more the clamp holds the colour to
        // the segment's end.
        if (ramp->step > 0 && d < 256) {
            // The first position whose d is d + 1.
            const int64_t next = ramp->left + (((d + 1) << 16) + ramp->step - 1) / ramp->step;
            end = std::min(end, next);
        }
        const int64_t stop = std::min(size, end - low);
        // Advancing by at least one entry guarantees that the loop ends.
        std::fill(table + i, table + std::max(stop, i + 1), pixel);
        i = std::max(stop, i + 1);
    }
}

// Pixel centres mirror exactly through a centre whose doubled coordinate is a whole number.
void MirrorThroughCentre(GradientGeometry *g)
{
    // A pixel centre x + 0.5 mirrors to 2c - x - 0.5, which is pixel 2c - 1 - x. For c = 50 the
    // stored sum is 99, pairing pixel 0 with 99. The magnitude limit keeps the conversion to an
    // integer in range.
    auto mirror = [](double c, bool *has, int64_t *line) {
        const double twice = 2 * c;
        *has = std::floor(twice) == twice && std::fabs(twice) < 0x1p40;
        *line = *has ? static_cast<int64_t>(twice) - 1 : 0;
    };
    mirror(g->centreX, &g->columnsMirror, &g->mirrorColumn);
    mirror(g->centreY, &g->rowsMirror, &g->mirrorRow);
}

template <typename T> void StoreRow(T *out, const uint32_t *table, const int32_t *indices, int count)
{
    for (int i = 0; i < count; i++)
        out[i] = static_cast<T>(table[indices[i]]);
}

// The vector rows: every pixel's ramp position through one table of final pixels, made from the
// ramp itself. The colour must be a function of the position alone, which it is for stops in
// order (the ramp then reloads a segment only where a fresh look-up would give another), and
// the table must cost no more than the pixels it serves.
bool RenderRowsAvx2(const GradientJob *job, const GradientGeometry &geometry, GradientRamp *ramp,
                    const GradientRampStop *stops, int count, int x0, int x1, int y0, int y1)
{
    // Each false return in this function comes before a pixel is written, so the caller can still
    // draw the whole area by the scalar route.
    if (!KernelsUseAvx2() || count <= 0) return false;
    for (int i = 1; i < count; i++)
        if (stops[i].position < stops[i - 1].position) return false;
    GradientGeometry g = geometry;
    g.reflect = g.type == CONICAL;
    // Pad: positions before the first stop and from the last on take one colour each.
    g.low = g.reflect ? 0 : int64_t{stops[0].position} - 1;
    // For stops at 0 and 65536 the table covers -1 to 65536: entry 0 serves all earlier positions
    // and the last entry all later ones.
    g.high = g.reflect ? 65536 : int64_t{stops[count - 1].position};
    const int64_t size = g.high - g.low + 1, width = x1 - x0;
    // A table of 65538 entries is too costly for a 200 x 200 area (40000 pixels) but allowed for
    // 300 x 300 (90000).
    if (size > (int64_t{1} << 20) || size > width * (y1 - y0) || !GradientRowsFitAvx2(g)) return false;
    auto *table = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * size_t(size), 0));
    auto *indices = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * size_t(width + 4), 0));
    if (!table || !indices) {
        MemFree(table), MemFree(indices);
        return false;
    }
    const int bpp = job->bytesPerPixel;
    FillRampTable(ramp, bpp, job->pixelFormat, g.low, size, table);
    auto store = [&](int y) {
        // x0 is part of the row start because indices[0] belongs to pixel x0, not to the frame's
        // left edge.
        int64_t rowIndex = int64_t{job->y + y} * job->rowLength + job->x + x0;
        if (bpp == 4)
            StoreRow(static_cast<uint32_t *>(job->pixels) + rowIndex, table, indices, x1 - x0);
        else
            StoreRow(static_cast<uint16_t *>(job->pixels) + rowIndex, table, indices, x1 - x0);
    };
    MirrorThroughCentre(&g);
    if (g.type == CONICAL) {
        auto *angles = static_cast<double *>(MemAlloc(sizeof(double) * size_t(width + 4), 0));
        if (!angles) {
            MemFree(table), MemFree(indices);
            return false;
        }
        // The conical angles depend only on the offsets from the centre: a row and its
        // mirror row share them, negated.
        for (int y = y0; y < y1; y++) {
            // With mirror sum 99, row 10 also draws row 89, which is then skipped. If row 10 was
            // clipped away, row 89 is computed itself. The value -1 fails both range tests, since
            // y0 is never negative.
            const int64_t mirror = g.rowsMirror ? g.mirrorRow - y : -1;
            if (mirror >= y0 && mirror < y) continue; // done with its mirror
            ConicalAnglesAvx2(g, y, x0, x1 - x0, angles);
            ConicalIndicesAvx2(g, y, x0, x1 - x0, angles, false, indices);
            store(y);
            if (mirror > y && mirror < y1) {
                ConicalIndicesAvx2(g, static_cast<int>(mirror), x0, x1 - x0, angles, true, indices);
                store(static_cast<int>(mirror));
            }
        }
        MemFree(angles);
    } else if (g.type == RADIAL) {
        // A row and its mirror row have the same radial positions.
        for (int y = y0; y < y1; y++) {
            const int64_t mirror = g.rowsMirror ? g.mirrorRow - y : -1;
            if (mirror >= y0 && mirror < y) continue;
            GradientIndicesAvx2(g, y, x0, x1 - x0, indices);
            store(y);
            if (mirror > y && mirror < y1) {
                auto *pixels = static_cast<uint8_t *>(job->pixels);
                // Copies finished pixels, so row y must be stored first. The target is always a
                // later row.
                std::memcpy(
                    pixels + (int64_t{job->y} + mirror) * job->rowLength * bpp + int64_t{job->x + x0} * bpp,
                    pixels + (int64_t{job->y} + y) * job->rowLength * bpp + int64_t{job->x + x0} * bpp,
                    size_t(width) * size_t(bpp));
            }
        }
    } else {
        for (int y = y0; y < y1; y++) {
            GradientIndicesAvx2(g, y, x0, x1 - x0, indices);
            store(y);
        }
    }
    MemFree(table), MemFree(indices);
    return true;
}

} // namespace

// Maps a pixel, by its centre, to a ramp position where 65536 is the full length. Coordinates are
// relative to the frame, not the bitmap.
int32_t GradientPosition(const GradientGeometry &g, int x, int y)
{
    double px = x + 0.5, py = y + 0.5, t = 0;
    switch (g.type) {
    case LINEAR: {
        double rowStart = (py - g.cornerY) * g.cosA * g.linearScale, step = g.sinA * g.linearScale;
        t = rowStart + (px - g.cornerX) * step;
        break;
    }
    case RADIAL:
        t = g.radius != 0 ? std::hypot(px - g.centreX, py - g.centreY) / g.radius : 0;
        break;
    case CONICAL: {
        // Adding a full turn makes the atan2 result positive, but a negative gradient angle can
        // still leave a negative remainder, corrected below.
        double turn = std::fmod(std::atan2(py - g.centreY, px - g.centreX) + 2 * PI + g.turn, 2 * PI);
        if (turn < 0) turn += 2 * PI;
        // The position falls as the angle grows, clockwise on screen since y points down. At angle
        // 0, a point right of the centre gives 65536 and one straight below gives 49152.
        t = 1 - turn / (2 * PI);
        break;
    }
    default:
        break;
    }
    return DoubleToIntSaturated(t * 65536);
}

// The table entry for a position, which must agree with the range chosen in RenderRowsAvx2: folded
// when reflecting, otherwise clamped to low and high and counted from low.
int32_t GradientIndex(const GradientGeometry &g, int32_t position)
{
    if (g.reflect) {
        auto p = static_cast<uint32_t>(position);
        int32_t q = static_cast<int32_t>(p & 0xFFFF);
        return (p & 0x10000) ? 65536 - q : q;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(position, g.low, g.high) - g.low);
}

void RenderGradient(const GradientJob *job)
{
    int bpp = job->bytesPerPixel;
    if (!job->pixels || (bpp != 2 && bpp != 4) || job->width <= 0 || job->height <= 0) return;
    GradientRampStop stops[GRADIENT_MAX_STOPS + 1];
    int count = FrameStops(job->spec, stops);
    GradientRamp ramp;
    GradientRampInit(&ramp, stops, count, job->spec.type == CONICAL ? SPREAD_REFLECT : SPREAD_PAD);
    const GradientGeometry g = FrameGeometry(job);

    // Clips in frame coordinates: x = -10, width 100 and limit 50 leave columns 10 to 59. The
    // geometry still uses the full frame, so clipping does not shift the colours.
    int x0 = static_cast<int>(std::clamp<int64_t>(-int64_t{job->x}, 0, job->width));
    int y0 = static_cast<int>(std::clamp<int64_t>(-int64_t{job->y}, 0, job->height));
    int x1 = static_cast<int>(std::min<int64_t>(job->width, int64_t{job->limitWidth} - job->x));
    int y1 = static_cast<int>(std::min<int64_t>(job->height, int64_t{job->limitHeight} - job->y));
    if (x1 <= x0 || y1 <= y0) return;
    if (RenderRowsAvx2(job, g, &ramp, stops, count, x0, x1, y0, y1)) return;
    for (int y = y0; y < y1; y++) {
        int64_t rowIndex = int64_t{job->y + y} * job->rowLength + job->x;
        for (int x = x0; x < x1; x++) {
            uint32_t pixel = RampPixel(&ramp, bpp, job->pixelFormat, GradientPosition(g, x, y));
            if (bpp == 4)
                static_cast<uint32_t *>(job->pixels)[rowIndex + x] = pixel;
            else
                static_cast<uint16_t *>(job->pixels)[rowIndex + x] = static_cast<uint16_t>(pixel);
        }
    }
}

// Locks the bitmap for the whole rendering and takes the clipping limits from its size. The
// description is copied and must not be null; a failed lock draws nothing.
void DrawGradient(BitMap *bitmap, int x, int y, int width, int height, const GradientSpec *spec)
{
    if (!bitmap) {
        OsDebugPrintf("ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n");
        return;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    GradientJob job{};
    job.pixels = lock.pixels, job.bytesPerPixel = lock.bytesPerPixel, job.pixelFormat = lock.pixelFormat;
    job.x = x, job.y = y, job.width = width, job.height = height, job.rowLength = lock.rowLength;
    job.spec = *spec;
    job.limitWidth = lock.width, job.limitHeight = lock.height;
    RenderGradient(&job);
    UnlockBitMapPixels(&lock);
}
