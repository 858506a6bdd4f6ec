// The geometric kernels. Each frame reads an unchanged image: when the caller gives no
// separate source, the destination and its planes are copied first.
#include "gfx/kernels/geometric_kernels.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/geometric_rows.h"
#include "gfx/kernels/kernel_dispatch.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr double TWO_PI = 6.28318530717959;

template <typename T> T *PixelPtr(void *pixels, int64_t x, int64_t y, int64_t rowLength)
{
    return static_cast<T *>(pixels) + y * rowLength + x;
}
template <typename T> T PixelAt(const void *pixels, int64_t x, int64_t y, int64_t rowLength)
{
    return static_cast<const T *>(pixels)[y * rowLength + x];
}

// S2 + ((c x (S1 - S2)) >> 8) per channel, in the blend format of the pixel size.
uint32_t BlendPixel(uint32_t first, uint32_t second, int c, int format)
{
    return ARGBToPixel32(format, BlendARGB(Pixel32ToARGB(format, second), Pixel32ToARGB(format, first), c));
}
uint16_t BlendPixel(uint16_t first, uint16_t second, int c, int format)
{
    return RGB16ToPixel16(format,
                          BlendRGB16(Pixel16ToRGB16(format, second), Pixel16ToRGB16(format, first), c));
}

void FillTrigTables(double *sinTable, double *cosTable)
{
    double angle = 0;
    for (int k = 0; k < TRIG_TABLE_SIZE; k++) {
        if (sinTable) sinTable[k] = std::sin(angle);
        if (cosTable) cosTable[k] = std::cos(angle);
        angle += 0.001;
    }
}

int TableIndex(double angle)
{
    double i = angle / 0.001;
    if (!(i > 0)) return 0;
    return i >= TRIG_TABLE_SIZE - 1 ? TRIG_TABLE_SIZE - 1 : static_cast<int>(i);
}

// Where one frame reads from and writes to, with the private copies it owns.
struct Frame {
    const void *source;
    int64_t sourceRowLength;
    const void *second;
    int64_t secondRowLength;
    void *destination;
    int64_t destinationRowLength;
    const uint8_t *alphaSource;
    int64_t alphaSourceBpr;
    uint8_t *alphaDestination;
    int64_t alphaDestinationBpr;
    const uint8_t *alphaCopy;
    int64_t alphaCopyBpr;
    const uint8_t *maskCopy;
    int64_t maskCopyBpr;
    uint8_t *mask;
    int64_t maskBpr;
    int format;
    int fade;
    void *owned[3];

    ~Frame()
    {
        for (void *p : owned)
            MemFree(p);
    }
};

void *CopyRows(const void *from, int64_t bytesPerRow, int64_t rows)
{
    size_t bytes = PlaneBufferBytes(bytesPerRow, bytesPerRow, rows);
    void *to = bytes ? MemAlloc(bytes, 0) : nullptr;
    if (to) std::memcpy(to, from, bytes);
    return to;
}

// Fills in the private copies; false when one cannot be allocated.
template <typename T> bool PrepareFrame(Frame *f, int width, int height)
{
    if (!f->source) {
        int64_t rowBytes = int64_t{width} * int64_t{sizeof(T)};
        size_t bytes = PlaneBufferBytes(width, rowBytes, height);
        void *copy = bytes ? MemAlloc(bytes, 0) : nullptr;
        if (!copy) return false;
        f->owned[0] = copy;
        for (int y = 0; y < height; y++)
            std::memcpy(static_cast<uint8_t *>(copy) + y * rowBytes,
                        PixelPtr<T>(f->destination, 0, y, f->destinationRowLength),
                        static_cast<size_t>(rowBytes));
        f->source = copy, f->sourceRowLength = width;
        if (f->mask && !f->maskCopy) {
            f->owned[1] = CopyRows(f->mask, f->maskBpr, height);
            if (!f->owned[1]) return false;
            f->maskCopy = static_cast<uint8_t *>(f->owned[1]), f->maskCopyBpr = f->maskBpr;
        }
    }
    if (f->alphaDestination && !f->alphaSource && !f->alphaCopy) {
        f->owned[2] = CopyRows(f->alphaDestination, f->alphaDestinationBpr, height);
        if (!f->owned[2]) return false;
        f->alphaCopy = static_cast<uint8_t *>(f->owned[2]), f->alphaCopyBpr = f->alphaDestinationBpr;
    }
    return true;
}

// Writes destination pixel (x, y) from source point (sx, sy) at fade level c.
template <typename T> void Output(const Frame &f, int x, int y, int sx, int sy, int c)
{
    T *out = PixelPtr<T>(f.destination, x, y, f.destinationRowLength);
    T pixel = PixelAt<T>(f.source, sx, sy, f.sourceRowLength);
    if (f.alphaSource) {
        int a = f.alphaSource[sy * f.alphaSourceBpr + sx];
        uint8_t *alphaOut = f.alphaDestination ? f.alphaDestination + y * f.alphaDestinationBpr + x : nullptr;
        if (a) {
            *out = pixel;
            if (alphaOut) *alphaOut = static_cast<uint8_t>(f.fade ? a * (255 - c) / 255 : c * a / 255);
        } else if (alphaOut) {
            *alphaOut = 0;
        }
        return;
    }
    if (f.second) {
        *out = BlendPixel(pixel, PixelAt<T>(f.second, sx, sy, f.secondRowLength), c, f.format);
        return;
    }
    *out = pixel;
    if (f.mask && f.maskCopy) {
        uint8_t *row = f.mask + y * f.maskBpr;
        if (MaskBit(f.maskCopy + sy * f.maskCopyBpr, sx))
            SetMaskBit(row, x);
        else
            ClearMaskBit(row, x);
    }
    if (f.alphaDestination && f.alphaCopy)
        f.alphaDestination[y * f.alphaDestinationBpr + x] = f.alphaCopy[sy * f.alphaCopyBpr + sx];
}

// IntSqrt, inlined into the per-pixel loops.
inline int32_t SquareRoot(int32_t n)
{
    return n < 0 ? -1 : static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
}

int ClampTo(double v, int size)
{
    if (!(v > 0)) return 0;
    return v >= size - 1 ? size - 1 : static_cast<int>(v);
}

// A frame that only moves colour pixels (no planes, no second image) writes them directly.
bool PlainFrame(const Frame &f)
{
    return !f.alphaSource && !f.second && !(f.mask && f.maskCopy) && !(f.alphaDestination && f.alphaCopy);
}

template <typename T, bool Plain> void Put(const Frame &f, int x, int y, int sx, int sy, int c)
{
    if constexpr (Plain)
        *PixelPtr<T>(f.destination, x, y, f.destinationRowLength) =
            PixelAt<T>(f.source, sx, sy, f.sourceRowLength);
    else
        Output<T>(f, x, y, sx, sy, c);
}

// The turn depends only on the integer distance d, so its sine and cosine are looked up once
// per distance and frame; each pixel then costs a square root, a few products and one division.
template <typename T, bool Plain>
void SwirlRows(const Frame &f, int w, int h, double cx, double cy, double radius, double xs, double ys,
               const double *turns, int distances, int c)
{
    for (int y = 0; y < h; y++) {
        double dy = (y - cy) * ys;
        for (int x = 0; x < w; x++) {
            double dx = (x - cx) * xs, q = dx * dx + dy * dy;
            int sx = x, sy = y;
            if (q < radius * radius) {
                int d = std::min(SquareRoot(static_cast<int32_t>(q)), distances - 1);
                double s = turns[2 * d], co = turns[2 * d + 1];
                double u = co * dx - s * dy, v = s * dx + co * dy;
                // Division by 1 is exact: only the scaled axis pays for it.
                sx = ClampTo(cx + (xs == 1 ? u : u / xs), w);
                sy = ClampTo(cy + (ys == 1 ? v : v / ys), h);
            }
            Put<T, Plain>(f, x, y, sx, sy, c);
        }
    }
}

// The vector rows: the source points of a whole row first, then the pixels moved.
template <typename T, bool Plain>
void PutRow(const Frame &f, int y, const int32_t *sx, const int32_t *sy, int w, int c)
{
    for (int x = 0; x < w; x++)
        Put<T, Plain>(f, x, y, sx[x], sy[x], c);
}

// Room for rows of source points, each with 8 spare points on either side, or none when the
// frame takes the portable rows.
struct RowPoints {
    int32_t *block = nullptr;
    int64_t stride = 0;
    RowPoints(bool vector, int w, int rows)
    {
        stride = int64_t{w} + 16;
        if (vector)
            block = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * size_t(stride) * size_t(rows), 0));
    }
    ~RowPoints() { MemFree(block); }
    RowPoints(const RowPoints &) = delete;
    RowPoints &operator=(const RowPoints &) = delete;
    int32_t *operator[](int i) const { return block + i * stride + 8; }
};

// The byte mask that keeps the colour channels of a 32-bit format, whose blend then works on
// the pixel words' bytes in place; 0 for a format the byte blend does not cover.
uint32_t ColourBytes(int format)
{
    switch (format) {
    case PIXFMT_RGB24:
    case PIXFMT_BGR24:
    case PIXFMT_ARGB32:
    case PIXFMT_ABGR32:
        return 0x00FFFFFF;
    case PIXFMT_BGRA32:
    case PIXFMT_RGBA32:
        return 0xFFFFFF00;
    default:
        return 0;
    }
}

// Whether the pixels of two pictures of h rows overlap; rows shorter than the width count as
// overlapping, as their extent is not known.
bool Overlaps(const void *a, int64_t aRowLength, const void *b, int64_t bRowLength, int w, int h, int size)
{
    if (!a || !b) return false;
    if (aRowLength < w || bRowLength < w) return true;
    const auto *p = static_cast<const uint8_t *>(a), *q = static_cast<const uint8_t *>(b);
    const int64_t aBytes = ((h - 1) * aRowLength + w) * size, bBytes = ((h - 1) * bRowLength + w) * size;
    return p < q + bBytes && q < p + aBytes;
}

// Whether the frame reads pixels that it writes.
template <typename T> bool ReadsWhatItWrites(const Frame &f, int w, int h)
{
    const void *out = f.destination;
    const int64_t d = f.destinationRowLength;
    return Overlaps(out, d, f.source, f.sourceRowLength, w, h, sizeof(T)) ||
           Overlaps(out, d, f.second, f.secondRowLength, w, h, sizeof(T));
}

// The vector crossfade of a 32-bit frame, with keep 0 when the frame cannot take it: a second
// picture and no alpha source, a covered format and level, and no picture that the frame
// writes, so that reading eight points before writing eight pixels changes nothing.
PointBlend VectorBlend(const Frame &f, int w, int h, int c)
{
    PointBlend b{static_cast<const uint32_t *>(f.source),
                 f.sourceRowLength,
                 static_cast<const uint32_t *>(f.second),
                 f.secondRowLength,
                 h,
                 c,
                 ColourBytes(f.format)};
    if (!f.second || f.alphaSource || !b.keep || c < 0 || c > 256 || ReadsWhatItWrites<uint32_t>(f, w, h))
        b.keep = 0;
    return b;
}

// Emits the moved pixels of row y from its source points.
template <typename T, bool Plain> auto PixelRows(const Frame &f, int w, int c)
{
    return [&f, w, c](int y, const int32_t *sx, const int32_t *sy) { PutRow<T, Plain>(f, y, sx, sy, w, c); };
}

auto BlendRows(const Frame &f, const PointBlend &b, int w)
{
    return [&f, &b, w](int y, const int32_t *sx, const int32_t *sy) {
        BlendPointsAvx2(b, sx, sy, PixelPtr<uint32_t>(f.destination, 0, y, f.destinationRowLength), w);
    };
}

// Row 0 and (for an even height) the middle row alone, every other row with its mirror row,
// unless the frame reads the pixels it writes, where rows must go in order.
template <typename T, typename Emit>
void SwirlRowsVector(const Frame &f, const SwirlGeometry &g, const RowPoints &points, Emit emit)
{
    const int h = g.height;
    const auto rowPoints = KernelsUseAvx512() ? SwirlPointsAvx512 : SwirlPointsAvx2;
    auto alone = [&](int y) {
        rowPoints(g, y, points[0], points[1], nullptr, nullptr);
        emit(y, points[0], points[1]);
    };
    if (ReadsWhatItWrites<T>(f, g.width, h)) {
        for (int y = 0; y < h; y++)
            alone(y);
        return;
    }
    alone(0);
    for (int y = 1; y < h - y; y++) {
        rowPoints(g, y, points[0], points[1], points[2], points[3]);
        emit(y, points[0], points[1]);
        emit(h - y, points[2], points[3]);
    }
    if (h % 2 == 0) alone(h / 2);
}

// The vector rows of a frame: the crossfade where it fits, else the moved pixels.
template <typename T, typename Rows> void VectorFrame(const Frame &f, int w, int h, int c, Rows rows)
{
    if constexpr (sizeof(T) == 4) {
        const PointBlend blend = VectorBlend(f, w, h, c);
        if (blend.keep) return rows(BlendRows(f, blend, w));
    }
    if (PlainFrame(f))
        rows(PixelRows<T, true>(f, w, c));
    else
        rows(PixelRows<T, false>(f, w, c));
}

// The frame of a swirl or ripple job, whose fields share their names.
template <typename Job> Frame JobFrame(const Job *job)
{
    return Frame{job->source,
                 job->sourceRowLength,
                 job->second,
                 job->secondRowLength,
                 job->destination,
                 job->destinationRowLength,
                 job->alphaSource,
                 job->alphaSourceBytesPerRow,
                 job->alphaDestination,
                 job->alphaDestinationBytesPerRow,
                 nullptr,
                 0,
                 job->maskCopy,
                 job->maskCopyBytesPerRow,
                 job->mask,
                 job->maskBytesPerRow,
                 job->pixelFormat,
                 job->fadeDirection,
                 {}};
}

template <typename T> int Swirl(SwirlJob *job, int angle)
{
    int w = job->width, h = job->height;
    if (!job->destination || w <= 0 || h <= 0) return 0;
    Frame f = JobFrame(job);
    double cx = w / 2.0, cy = h / 2.0, radius = std::max(cx, cy);
    double xs = 1, ys = 1;
    if (h < w)
        ys = static_cast<double>(w) / h;
    else
        xs = static_cast<double>(h) / w;
    int g = angle < 360 ? angle : 720 - angle;
    double l = g * 0.017453292519943295;
    int c = angle * 255 / 720;
    bool tables = g >= 0 && job->sinTable && job->cosTable;
    int distances = static_cast<int>(radius) + 2;
    auto *turns = static_cast<double *>(MemAlloc(sizeof(double) * 2 * size_t(distances), 0));
    if (!turns || !PrepareFrame<T>(&f, w, h)) {
        MemFree(turns);
        return ERR_MEM;
    }
    for (int d = 0; d < distances; d++) {
        double k = 1 - d / radius, theta = l * k * k;
        if (tables) {
            int i = TableIndex(theta);
            turns[2 * d] = job->sinTable[i], turns[2 * d + 1] = job->cosTable[i];
        } else {
            turns[2 * d] = std::sin(theta), turns[2 * d + 1] = std::cos(theta);
        }
    }
    const SwirlGeometry geometry{w, h, cx, cy, radius, xs, ys, turns, distances};
    const RowPoints points(KernelsUseAvx2() && SwirlFitsAvx2(geometry), w, 4);
    if (points.block)
        VectorFrame<T>(f, w, h, c, [&](auto emit) { SwirlRowsVector<T>(f, geometry, points, emit); });
    else if (PlainFrame(f))
        SwirlRows<T, true>(f, w, h, cx, cy, radius, xs, ys, turns, distances, c);
    else
        SwirlRows<T, false>(f, w, h, cx, cy, radius, xs, ys, turns, distances, c);
    MemFree(turns);
    return 0;
}

// The displacement factor k of a pixel at distance g.
double RippleFactor(const RippleJob *job, double phase, int g)
{
    double b = (g / job->waveLength) * TWO_PI - phase;
    if (b < 0 || b >= TWO_PI) b -= std::floor(b / TWO_PI) * TWO_PI;
    double k = 0;
    if (job->maximumRadius > 0) {
        k = job->amplitude * job->sinTable[TableIndex(b)] *
            (static_cast<double>(job->maximumRadius - g) / job->maximumRadius);
        if (g != 0) k *= job->waveLength / g;
    }
    return k;
}

// k depends only on the distance: it is computed once per distance and frame.
template <typename T, bool Plain>
void RippleRows(RippleJob *job, const Frame &f, double phase, const double *factors, int count, int c)
{
    int w = job->width, h = job->height;
    const int32_t *distance = job->distanceTable;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int g = *distance++;
            double k = g >= 0 && g < count ? factors[g] : RippleFactor(job, phase, g);
            int sx = ClampTo(std::trunc(k * (x - job->centreX) + x), w);
            int sy = ClampTo(std::trunc(k * (y - job->centreY) + y), h);
            Put<T, Plain>(f, x, y, sx, sy, c);
            job->displacedX = sx, job->displacedY = sy;
        }
    }
    job->distanceCursor = int64_t{w} * h;
}

struct RippleContext {
    const RippleJob *job;
    double phase;
};

double OutsideFactor(const void *context, int g)
{
    auto *r = static_cast<const RippleContext *>(context);
    return RippleFactor(r->job, r->phase, g);
}

template <typename Emit>
void RippleRowsVector(RippleJob *job, const RippleGeometry &g, const RowPoints &points, Emit emit)
{
    const int w = g.width, h = g.height;
    const auto rowPoints = KernelsUseAvx512() ? RipplePointsAvx512 : RipplePointsAvx2;
    for (int y = 0; y < h; y++) {
        rowPoints(g, job->distanceTable + int64_t{y} * w, y, points[0], points[1]);
        emit(y, points[0], points[1]);
    }
    job->displacedX = points[0][w - 1], job->displacedY = points[1][w - 1];
    job->distanceCursor = int64_t{w} * h;
}

template <typename T> int Ripple(RippleJob *job, int step)
{
    int w = job->width, h = job->height;
    if (!job->destination || !job->distanceTable || !job->sinTable || w <= 0 || h <= 0) return 0;
    Frame f = JobFrame(job);
    int c = 0;
    if (step >= 0) {
        int hp = std::max(job->halfPeriod, 1);
        job->amplitude = (step < hp ? step : 2 * hp - step) * job->amplitudeStep;
        c = static_cast<int>(int64_t{step} * 255 / (2 * hp));
    }
    // A transition hands over its own phase (its frame number), as the brush filter does.
    const double phase = job->phase;
    // Distances reach at most the farthest corner from the centre.
    int64_t fx =
        std::max<int64_t>(std::llabs(int64_t{job->centreX}), std::llabs(int64_t{w} - 1 - job->centreX));
    int64_t fy =
        std::max<int64_t>(std::llabs(int64_t{job->centreY}), std::llabs(int64_t{h} - 1 - job->centreY));
    int count = IntSqrt(static_cast<int32_t>(std::min<int64_t>(fx * fx + fy * fy, INT32_MAX))) + 1;
    auto *factors = static_cast<double *>(MemAlloc(sizeof(double) * size_t(count), 0));
    if (!factors || !PrepareFrame<T>(&f, w, h)) {
        MemFree(factors);
        return ERR_MEM;
    }
    for (int g = 0; g < count; g++)
        factors[g] = RippleFactor(job, phase, g);
    const RippleContext context{job, phase};
    const RippleGeometry geometry{w, h, job->centreX, job->centreY, factors, count, OutsideFactor, &context};
    const RowPoints points(KernelsUseAvx2(), w, 2);
    if (points.block)
        VectorFrame<T>(f, w, h, c, [&](auto emit) { RippleRowsVector(job, geometry, points, emit); });
    else if (PlainFrame(f))
        RippleRows<T, true>(job, f, phase, factors, count, c);
    else
        RippleRows<T, false>(job, f, phase, factors, count, c);
    MemFree(factors);
    return 0;
}

template <typename T> void Pixelate(PixelateJob *job)
{
    int w = job->width, h = job->height, block = job->blockSize;
    if (!job->source || !job->destination || w <= 0 || h <= 0 || block <= 0) return;
    for (int by = 0; by < h; by += block) {
        int bh = std::min(block, h - by);
        for (int bx = 0; bx < w; bx += block) {
            int bw = std::min(block, w - bx);
            T sample = PixelAt<T>(job->source, bx, by, job->sourceRowLength);
            bool visible = true;
            int alpha = 255;
            if (job->sourceMask)
                visible = MaskBit(job->sourceMask + int64_t{by} * job->sourceMaskBytesPerRow, bx);
            else if (job->sourceAlpha)
                alpha = job->sourceAlpha[int64_t{by} * job->sourceAlphaBytesPerRow + bx],
                visible = alpha != 0;
            for (int y = by; y < by + bh; y++) {
                if (visible)
                    std::fill_n(PixelPtr<T>(job->destination, bx, y, job->destinationRowLength), bw, sample);
                if (job->destinationMask) {
                    uint8_t *row = job->destinationMask + int64_t{y} * job->destinationMaskBytesPerRow;
                    for (int x = bx; x < bx + bw; x++)
                        visible ? SetMaskBit(row, x) : ClearMaskBit(row, x);
                }
                if (job->destinationAlpha)
                    std::memset(job->destinationAlpha + int64_t{y} * job->destinationAlphaBytesPerRow + bx,
                                visible ? alpha : 0, static_cast<size_t>(bw));
            }
        }
    }
}

template <typename T> void RollCopy(RollJob *job, int sx, int sy, int width, int height, int dx, int dy)
{
    for (int i = 0; i < height; i++) {
        const T *in = static_cast<const T *>(job->source) + int64_t{sy + i} * job->sourceRowLength + sx;
        T *out = PixelPtr<T>(job->destination, dx, dy + i, job->destinationRowLength);
        if (job->sourceMask) {
            const uint8_t *bits = job->sourceMask + int64_t{sy + i} * job->sourceMaskBytesPerRow;
            uint8_t *outBits = job->destinationMask
                                   ? job->destinationMask + int64_t{dy + i} * job->destinationMaskBytesPerRow
                                   : nullptr;
            for (int j = 0; j < width; j++) {
                bool set = MaskBit(bits, sx + j);
                if (set) out[j] = in[j];
                if (outBits) set ? SetMaskBit(outBits, dx + j) : ClearMaskBit(outBits, dx + j);
            }
        } else if (job->sourceAlpha) {
            const uint8_t *a = job->sourceAlpha + int64_t{sy + i} * job->sourceAlphaBytesPerRow + sx;
            uint8_t *outA =
                job->destinationAlpha
                    ? job->destinationAlpha + int64_t{dy + i} * job->destinationAlphaBytesPerRow + dx
                    : nullptr;
            for (int j = 0; j < width; j++) {
                if (a[j]) out[j] = in[j];
                if (outA) outA[j] = a[j];
            }
        } else {
            std::copy_n(in, width, out);
        }
    }
}

} // namespace

// The rounded double square root of a 32-bit integer never reaches the next whole number
// (the gap below it, 1 / (2 x 46341), is far above the rounding error), so truncating it is
// exact.
int32_t IntSqrt(int32_t n)
{
    return SquareRoot(n);
}

void SwirlSetup(SwirlJob *job)
{
    FillTrigTables(job->sinTable, job->cosTable);
}

int SwirlPixels32(SwirlJob *job, int angle)
{
    return Swirl<uint32_t>(job, angle);
}

int SwirlPixels16(SwirlJob *job, int angle)
{
    return Swirl<uint16_t>(job, angle);
}

void RippleSetup(RippleJob *job)
{
    FillTrigTables(job->sinTable, nullptr);
    if (!job->distanceTable) return;
    int32_t *d = job->distanceTable;
    for (int y = 0; y < job->height; y++) {
        int64_t dy = int64_t{y} - job->centreY;
        for (int x = 0; x < job->width; x++) {
            int64_t dx = int64_t{x} - job->centreX, q = dy * dy + dx * dx;
            *d++ = IntSqrt(static_cast<int32_t>(std::min<int64_t>(q, INT32_MAX)));
        }
    }
}

int RipplePixels32(RippleJob *job, int step)
{
    return Ripple<uint32_t>(job, step);
}

int RipplePixels16(RippleJob *job, int step)
{
    return Ripple<uint16_t>(job, step);
}

// The phase is the job's, which both kinds of caller set before each step; the step is not
// read.
void RippleDisplace(int, int x, int y, RippleJob *job)
{
    int g = job->distanceTable[job->distanceCursor++];
    double k = RippleFactor(job, job->phase, g);
    job->displacedX = ClampTo(std::trunc(k * (x - job->centreX) + x), job->width);
    job->displacedY = ClampTo(std::trunc(k * (y - job->centreY) + y), job->height);
}

void PixelatePixels32(PixelateJob *job)
{
    Pixelate<uint32_t>(job);
}

void PixelatePixels16(PixelateJob *job)
{
    Pixelate<uint16_t>(job);
}

void DissolvePixels(DissolveJob *job, int threshold)
{
    if (!job->destination || !job->noise) return;
    for (int y = 0; y < job->height; y++) {
        const uint8_t *noise = job->noise + int64_t{y} * job->width;
        uint8_t *out = job->destination + int64_t{y} * job->destinationBytesPerRow;
        const uint8_t *in = job->source ? job->source + int64_t{y} * job->sourceBytesPerRow : nullptr;
        int x = 0;
        // Whole mask bytes at once: eight noise tests make the byte, which the source masks.
        for (; !job->alpha && x + 8 <= job->width; x += 8) {
            unsigned bits = 0;
            for (int b = 0; b < 8; b++)
                bits |= unsigned(noise[x + b] < threshold) << (7 - b);
            if (job->invert) bits = ~bits;
            if (in) bits &= in[x >> 3];
            out[x >> 3] = static_cast<uint8_t>(bits);
        }
        for (; x < job->width; x++) {
            bool hidden = (noise[x] >= threshold) != (job->invert != 0);
            if (job->alpha)
                out[x] = hidden ? 0 : in ? in[x] : 255;
            else if (hidden || (in && !MaskBit(in, x)))
                ClearMaskBit(out, x);
            else
                SetMaskBit(out, x);
        }
    }
}

namespace
{

// Each line of the curl at the job's position that lies in the area: destination, source.
template <typename F> void ForEachCurlLine(const RollJob *job, F &&line)
{
    const int n = job->curveLength;
    const int limit = job->columns ? job->width : job->height;
    for (int i = 0; i < n && job->curve; i++) {
        int64_t d = int64_t{job->position} + i - n + 1;
        int64_t e =
            int64_t{job->position} + DoubleToIntSaturated(job->curve[i] / (2 * 3.141592653589793 / n));
        if (d < 0 || d >= limit || e < 0 || e >= limit) continue;
        line(static_cast<int>(d), static_cast<int>(e));
    }
}

} // namespace

void RollCurlLines(const RollJob *job, int32_t *first, int32_t *count)
{
    int copied = 0, at = ROLL_NO_LINE;
    ForEachCurlLine(job, [&](int d, int) {
        if (at == ROLL_NO_LINE) at = d;
        copied++;
    });
    *first = at;
    *count = copied;
}

void RollCurlPixels(RollJob *job)
{
    int copied = 0, first = ROLL_NO_LINE;
    auto copy = job->bytesPerPixel == 4 ? RollCopyRect32 : job->bytesPerPixel == 2 ? RollCopyRect16 : nullptr;
    if (copy)
        ForEachCurlLine(job, [&](int di, int ei) {
            if (job->columns)
                copy(job, ei, 0, 1, job->height, di, 0);
            else
                copy(job, 0, ei, job->width, 1, 0, di);
            if (first == ROLL_NO_LINE) first = di;
            copied++;
        });
    job->linesCopied = copied;
    job->firstLineCopied = first;
    job->positionOut = job->position;
}

void RollCopyRect32(RollJob *job, int sx, int sy, int width, int height, int dx, int dy)
{
    RollCopy<uint32_t>(job, sx, sy, width, height, dx, dy);
}

void RollCopyRect16(RollJob *job, int sx, int sy, int width, int height, int dx, int dy)
{
    RollCopy<uint16_t>(job, sx, sy, width, height, dx, dy);
}
