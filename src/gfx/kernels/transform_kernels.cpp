// The general matrix transform (inverse mapping over per-row spans, nearest or bilinear)
// and the exact quarter turns.
#include "gfx/kernels/transform_kernels.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/kernel_dispatch.h"
#include "gfx/kernels/scale_kernels.h"

#include "common/number_conversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace
{

// Truncation toward 0, saturating; NaN gives 0.
int Trunc(double v)
{
    return DoubleToIntSaturated(v);
}

int CeilInt(double v)
{
    return Trunc(std::ceil(v));
}

int FloorInt(double v)
{
    return Trunc(std::floor(v));
}

// Destination pixels are sampled at their centres: the source coordinate of column X in a
// row is d·(X + 0.5) + the row's part, and the pixel holding it is its floor.
inline double Centre(int v)
{
    return v + 0.5;
}

// The nearest source column or row of a coordinate, limited to the source.
inline int NearestIndex(double v, int limit)
{
    return std::clamp(FloorInt(v), 0, limit - 1);
}

// The two bilinear neighbours of a coordinate and the weight of the second: the samples sit
// at pixel centres, so the coordinate is taken half a pixel back first.
inline void BilinearAxis(double v, int limit, int *first, int *second, double *weight)
{
    const double u = v - 0.5, whole = std::floor(u);
    const int t = std::clamp(FloorInt(u), -1, limit - 1);
    *first = std::max(t, 0);
    *second = std::min(t + 1, limit - 1);
    *weight = u - whole;
}

struct Span {
    double from, to;
    bool empty;
};

// Slack for coordinates that land on a source edge up to rounding: such a centre counts as
// inside at 0 and outside at the limit, whatever the last bit of the arithmetic says.
constexpr double kEdgeSlack = 1e-9;

// The destination columns X whose centre maps inside the source: 0 <= d·X + P < limit, where
// P already holds the half pixel (d/2 plus the row's part). Inclusive column numbers, limited
// to first..last.
Span SpanFor(double d, double P, double limit, double first, double last)
{
    Span s{first, last, false};
    if (d > 1e-10) {
        s.from = std::ceil(-P / d - kEdgeSlack);
        s.to = std::ceil((limit - P) / d - kEdgeSlack) - 1;
    } else if (d < -1e-10) {
        s.from = std::floor((limit - P) / d + kEdgeSlack) + 1;
        s.to = std::floor(-P / d + kEdgeSlack);
    } else if (!(P >= 0 && P < limit)) {
        s.empty = true;
    }
    s.from = std::max(s.from, first);
    s.to = std::min(s.to, last);
    return s;
}

bool Bit(const uint8_t *row, int64_t x)
{
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

void PutBit(uint8_t *row, int64_t x, bool on)
{
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (on)
        row[x >> 3] |= bit;
    else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
}

// Sets the mask bits first to last of a row.
void SetBitRange(uint8_t *row, int first, int last)
{
    for (; first <= last && (first & 7); first++)
        PutBit(row, first, true);
    for (; first + 8 <= last + 1; first += 8)
        row[first >> 3] = 0xFF;
    for (; first <= last; first++)
        PutBit(row, first, true);
}

// The four channels of an ARGB word as doubles, two per register (B, G) and (R, A).
inline void Channels(uint32_t pixel, __m128d *low, __m128d *high)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pixel)), zero), zero);
    *low = _mm_cvtepi32_pd(v);
    *high = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0x0E));
}

// What the 32-bit rows of row Y read: the source, and the inverse mapping, column X sampling
// source x = d·(X + 0.5) + by + ex and y = c·(X + 0.5) + ay + ey, with by and ay the row's
// parts b·(Y + 0.5) and a·(Y + 0.5).
struct SourceRow {
    const uint32_t *in;
    int64_t row;
    int w, h;
    double d, c, by, ay, ex, ey;

    double SourceX(int X) const { return d * Centre(X) + by + ex; }
    double SourceY(int X) const { return c * Centre(X) + ay + ey; }
};

SourceRow SourceRowOf(const TransformJob *job, int Y, double b, double d, double ex, double a, double c,
                      double ey)
{
    const auto *in = static_cast<const uint32_t *>(job->sourcePixels);
    return {
        in, job->sourceRowLength, job->sourceWidth, job->sourceHeight, d, c, b * Centre(Y), a * Centre(Y), ex,
        ey};
}

// The bilinear formula of the general transform for ARGB pixels, the same double operations
// in the same order as the per-format path, two channels per register.
void SmoothRowARGB(const SourceRow &r, uint32_t *out, int first, int last)
{
    const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    for (int X = first; X <= last; X++) {
        int x0, x1, y0, y1;
        double wx, wy;
        BilinearAxis(r.SourceX(X), r.w, &x0, &x1, &wx);
        BilinearAxis(r.SourceY(X), r.h, &y0, &y1, &wy);
        const __m128d fx = _mm_set1_pd(wx), fy = _mm_set1_pd(wy);
        const __m128d gx = _mm_sub_pd(one, fx), gy = _mm_sub_pd(one, fy);
        __m128d tl[2], tr[2], bl[2], br[2];
        Channels(r.in[y0 * r.row + x0], &tl[0], &tl[1]);
        Channels(r.in[y0 * r.row + x1], &tr[0], &tr[1]);
        Channels(r.in[y1 * r.row + x0], &bl[0], &bl[1]);
        Channels(r.in[y1 * r.row + x1], &br[0], &br[1]);
        __m128i parts[2];
        for (int k = 0; k < 2; k++) {
            __m128d top = _mm_add_pd(_mm_mul_pd(gx, tl[k]), _mm_mul_pd(fx, tr[k]));
            __m128d bottom = _mm_add_pd(_mm_mul_pd(gx, bl[k]), _mm_mul_pd(fx, br[k]));
            __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(gy, top), _mm_mul_pd(fy, bottom)), half);
            parts[k] = _mm_cvttpd_epi32(v);
        }
        __m128i all = _mm_unpacklo_epi64(parts[0], parts[1]);
        all = _mm_packs_epi32(all, all);
        out[X] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(all, all)));
    }
}

// The same row with all four channels in one 256-bit register, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256d Channels256(uint32_t pixel)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(pixel))));
}

// One pixel of the row from its coordinates already taken apart.
__attribute__((target("avx2"))) inline uint32_t SmoothPixelAvx2(const uint32_t *top, const uint32_t *bottom,
                                                                int x0, int x1, double fxs, double fys)
{
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    const __m256d fx = _mm256_set1_pd(fxs), fy = _mm256_set1_pd(fys);
    const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
    const __m256d tl = Channels256(top[x0]), tr = Channels256(top[x1]);
    const __m256d bl = Channels256(bottom[x0]), br = Channels256(bottom[x1]);
    __m256d upper = _mm256_add_pd(_mm256_mul_pd(gx, tl), _mm256_mul_pd(fx, tr));
    __m256d lower = _mm256_add_pd(_mm256_mul_pd(gx, bl), _mm256_mul_pd(fx, br));
    __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gy, upper), _mm256_mul_pd(fy, lower)), half);
    __m128i all = _mm256_cvttpd_epi32(v);
    all = _mm_packs_epi32(all, all);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(all, all)));
}

// The row's mapping in 256-bit registers, for the source coordinates of four columns at a
// time: the same double operations as SourceRow's.
struct SourceLanes {
    __m256d d, c, by, ay, ex, ey, half;
};

__attribute__((target("avx2"))) inline SourceLanes SourceLanesOf(const SourceRow &r)
{
    return SourceLanes{_mm256_set1_pd(r.d),  _mm256_set1_pd(r.c),  _mm256_set1_pd(r.by), _mm256_set1_pd(r.ay),
                       _mm256_set1_pd(r.ex), _mm256_set1_pd(r.ey), _mm256_set1_pd(0.5)};
}

// The source coordinates of columns X to X + 3; false when one is NaN, since NaN saturates
// differently: those pixels go the portable way.
__attribute__((target("avx2"))) inline bool SourceColumns4(const SourceLanes &v, int X, __m256d *px,
                                                           __m256d *py)
{
    const __m256d xs = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(X), _mm256_setr_pd(0, 1, 2, 3)), v.half);
    *px = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(v.d, xs), v.by), v.ex);
    *py = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(v.c, xs), v.ay), v.ey);
    return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(*px, *px, _CMP_ORD_Q),
                                            _mm256_cmp_pd(*py, *py, _CMP_ORD_Q))) == 0xF;
}

// The coordinates of four pixels at a time: the same double operations as the portable row,
// the truncation limited in doubles first (the same as saturating and then limiting).
__attribute__((target("avx2"))) void SmoothRowARGBAvx2(const SourceRow &r, uint32_t *out, int first, int last)
{
    const SourceLanes lanes = SourceLanesOf(r);
    const __m256d low = _mm256_set1_pd(-1.0), highX = _mm256_set1_pd(r.w - 1),
                  highY = _mm256_set1_pd(r.h - 1);
    const __m128i zero = _mm_setzero_si128(), oneI = _mm_set1_epi32(1);
    const __m128i lastX = _mm_set1_epi32(r.w - 1), lastY = _mm_set1_epi32(r.h - 1);
    int X = first;
    for (; X + 3 <= last; X += 4) {
        __m256d px, py;
        if (!SourceColumns4(lanes, X, &px, &py)) break;
        const __m256d ux = _mm256_sub_pd(px, lanes.half), uy = _mm256_sub_pd(py, lanes.half);
        const __m256d wholeX = _mm256_floor_pd(ux), wholeY = _mm256_floor_pd(uy);
        alignas(32) double fx[4], fy[4];
        alignas(16) int32_t x0[4], x1[4], y0[4], y1[4];
        _mm256_store_pd(fx, _mm256_sub_pd(ux, wholeX));
        _mm256_store_pd(fy, _mm256_sub_pd(uy, wholeY));
        const __m128i tx = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(wholeX, low), highX));
        const __m128i ty = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(wholeY, low), highY));
        _mm_store_si128(reinterpret_cast<__m128i *>(x0), _mm_max_epi32(tx, zero));
        _mm_store_si128(reinterpret_cast<__m128i *>(x1), _mm_min_epi32(_mm_add_epi32(tx, oneI), lastX));
        _mm_store_si128(reinterpret_cast<__m128i *>(y0), _mm_max_epi32(ty, zero));
        _mm_store_si128(reinterpret_cast<__m128i *>(y1), _mm_min_epi32(_mm_add_epi32(ty, oneI), lastY));
        for (int k = 0; k < 4; k++)
            out[X + k] =
                SmoothPixelAvx2(r.in + y0[k] * r.row, r.in + y1[k] * r.row, x0[k], x1[k], fx[k], fy[k]);
    }
    for (; X <= last; X++) {
        int x0, x1, y0, y1;
        double wx, wy;
        BilinearAxis(r.SourceX(X), r.w, &x0, &x1, &wx);
        BilinearAxis(r.SourceY(X), r.h, &y0, &y1, &wy);
        out[X] = SmoothPixelAvx2(r.in + y0 * r.row, r.in + y1 * r.row, x0, x1, wx, wy);
    }
}

// Nearest sampling of 32-bit pixels without planes to read.
void NearestRow32(const SourceRow &r, uint32_t *out, int first, int last)
{
    for (int X = first; X <= last; X++)
        out[X] = r.in[NearestIndex(r.SourceY(X), r.h) * r.row + NearestIndex(r.SourceX(X), r.w)];
}

// The nearest row with the coordinates of four pixels at a time, as in the bilinear row.
__attribute__((target("avx2"))) void NearestRow32Avx2(const SourceRow &r, uint32_t *out, int first, int last)
{
    const SourceLanes lanes = SourceLanesOf(r);
    const __m256d zero = _mm256_setzero_pd(), highX = _mm256_set1_pd(r.w - 1),
                  highY = _mm256_set1_pd(r.h - 1);
    int X = first;
    for (; X + 3 <= last; X += 4) {
        __m256d px, py;
        if (!SourceColumns4(lanes, X, &px, &py)) break;
        alignas(16) int32_t xs4[4], ys4[4];
        _mm_store_si128(
            reinterpret_cast<__m128i *>(xs4),
            _mm256_cvttpd_epi32(_mm256_min_pd(
                _mm256_max_pd(_mm256_round_pd(px, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), zero), highX)));
        _mm_store_si128(
            reinterpret_cast<__m128i *>(ys4),
            _mm256_cvttpd_epi32(_mm256_min_pd(
                _mm256_max_pd(_mm256_round_pd(py, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), zero), highY)));
        for (int k = 0; k < 4; k++)
            out[X + k] = r.in[ys4[k] * r.row + xs4[k]];
    }
    NearestRow32(r, out, X, last);
}

} // namespace

void TransformPixels(TransformJob *job)
{
    const double *m = job->placement;
    const double xx = m[0], xy = m[1], yx = m[2], yy = m[3], tx = m[4], ty = m[5];
    const int w = job->sourceWidth, h = job->sourceHeight, W = job->destinationWidth,
              H = job->destinationHeight;
    const int bpp = job->bytesPerPixel, f = job->pixelFormat;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    const double det = xx * yy - yx * xy;
    // A singular matrix maps the image onto a line: nothing to draw.
    if (det == 0 || !std::isfinite(det)) return;
    const double cx[4] = {0, double(w), double(w), 0}, cy[4] = {0, 0, double(h), double(h)};
    double minY = 1e300, maxY = -1e300;
    for (int k = 0; k < 4; k++) {
        const double Y = cx[k] * xy + cy[k] * yy + ty;
        minY = std::min(minY, Y), maxY = std::max(maxY, Y);
    }
    const double a = xx / det, b = -yx / det, c = -xy / det, d = yy / det;
    const double ex = -d * tx - b * ty, ey = -c * tx - a * ty;
    // The rows of the box; each row's spans keep only the pixels whose centres map inside
    // the source.
    const int firstRow = minY < 0 ? 0 : CeilInt(minY - 0.5);
    const int lastRow = maxY >= H ? H - 1 : std::min(FloorInt(maxY + 0.5), H - 1);
    const bool pixels = job->sourcePixels && job->destinationPixels && (bpp == 2 || bpp == 4);
    auto *in = static_cast<const uint8_t *>(job->sourcePixels);
    auto *out = static_cast<uint8_t *>(job->destinationPixels);
    // Bilinear ARGB without planes to read takes the vectorised row.
    const bool fastSmooth =
        job->smooth && pixels && f == PIXFMT_ARGB32 && !job->sourceMask && !job->sourceAlpha;
    const bool avx2 = KernelsUseAvx2();
    const bool fastNearest = !job->smooth && pixels && bpp == 4 && !job->sourceMask && !job->sourceAlpha;
    // The 32-bit row of those two cases, vectorised where the processor allows.
    void (*const fastRow)(const SourceRow &, uint32_t *, int, int) =
        fastNearest  ? (avx2 ? NearestRow32Avx2 : NearestRow32)
        : fastSmooth ? (avx2 ? SmoothRowARGBAvx2 : SmoothRowARGB)
                     : nullptr;
    // The pixels of columns first..last of row Y.
    auto segment = [&](int Y, int first, int last) {
        uint8_t *outRow = pixels ? out + int64_t{Y} * job->destinationRowLength * bpp : nullptr;
        uint8_t *maskRow = job->destinationMask
                               ? job->destinationMask + int64_t{Y} * job->destinationMaskBytesPerRow
                               : nullptr;
        uint8_t *alphaRow = job->destinationAlpha
                                ? job->destinationAlpha + int64_t{Y} * job->destinationAlphaBytesPerRow
                                : nullptr;
        if (fastRow) {
            fastRow(SourceRowOf(job, Y, b, d, ex, a, c, ey), reinterpret_cast<uint32_t *>(outRow), first,
                    last);
            if (maskRow) SetBitRange(maskRow, first, last);
            return;
        }
        for (int X = first; X <= last; X++) {
            const double px = d * Centre(X) + b * Centre(Y) + ex, py = c * Centre(X) + a * Centre(Y) + ey;
            const int nx = NearestIndex(px, w), ny = NearestIndex(py, h);
            auto sourceBit = [&](int x, int y) {
                return Bit(job->sourceMask + int64_t{y} * job->sourceMaskBytesPerRow,
                           int64_t{job->sourceX} + x);
            };
            auto alphaAt = [&](int x, int y) {
                return job->sourceAlpha[int64_t{y} * job->sourceAlphaBytesPerRow + x];
            };
            auto pixelAt = [&](int x, int y) { return in + (int64_t{y} * job->sourceRowLength + x) * bpp; };
            if (!job->smooth) {
                if (pixels) std::memcpy(outRow + int64_t{X} * bpp, pixelAt(nx, ny), size_t(bpp));
                if (alphaRow && job->sourceAlpha) alphaRow[X] = alphaAt(nx, ny);
                if (maskRow) PutBit(maskRow, X, job->sourceMask ? sourceBit(nx, ny) : true);
                continue;
            }
            int x0, x1, y0, y1;
            double fx, fy;
            BilinearAxis(px, w, &x0, &x1, &fx);
            BilinearAxis(py, h, &y0, &y1, &fy);
            const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
            uint8_t s[4][4] = {};
            double alphas[4] = {0, 0, 0, 0};
            bool opaque[4] = {true, true, true, true};
            for (int k = 0; k < 4; k++) {
                if (pixels) UnpackPixelRGBA(pixelAt(xs[k], ys[k]), f, s[k]);
                if (job->sourceAlpha)
                    alphas[k] = alphaAt(xs[k], ys[k]);
                else if (job->sourceMask)
                    opaque[k] = sourceBit(xs[k], ys[k]);
            }
            if (job->sourceMask && !job->sourceAlpha) {
                int firstOpaque = -1;
                for (int k = 0; k < 4 && firstOpaque < 0; k++)
                    if (opaque[k]) firstOpaque = k;
                if (firstOpaque < 0) {
                    if (maskRow) PutBit(maskRow, X, false);
                    continue;
                }
                for (int k = 0; k < 4; k++)
                    if (!opaque[k]) std::memcpy(s[k], s[firstOpaque], 4);
            }
            auto mix = [&](double tl, double tr, double bl, double br) {
                return Trunc((1 - fy) * ((1 - fx) * tl + fx * tr) + fy * ((1 - fx) * bl + fx * br) + 0.5);
            };
            if (pixels) {
                uint8_t result[4];
                for (int ch = 0; ch < 4; ch++)
                    result[ch] =
                        static_cast<uint8_t>(std::clamp(mix(s[0][ch], s[1][ch], s[2][ch], s[3][ch]), 0, 255));
                PackPixelRGBA(outRow + int64_t{X} * bpp, f, result);
            }
            if (alphaRow && job->sourceAlpha)
                alphaRow[X] =
                    static_cast<uint8_t>(std::clamp(mix(alphas[0], alphas[1], alphas[2], alphas[3]), 0, 255));
            if (maskRow) PutBit(maskRow, X, job->sourceMask ? sourceBit(nx, ny) : true);
        }
    };
    // Rows go in bands and each band in tiles of columns, so that the source pixels that a
    // tile reads stay in the cache whatever way the matrix turns the image. Every pixel is
    // still computed on its own, so the order changes nothing in the result.
    constexpr int Band = 16, Tile = 128;
    for (int top = firstRow; top <= lastRow; top += Band) {
        const int bottom = std::min(lastRow, top + Band - 1);
        int firsts[Band], lasts[Band], left = W, right = -1;
        for (int Y = top; Y <= bottom; Y++) {
            int &first = firsts[Y - top], &last = lasts[Y - top];
            first = 0, last = -1;
            const double Yc = Centre(Y);
            const Span sx = SpanFor(d, d * 0.5 + b * Yc + ex, w, 0, W - 1),
                       sy = SpanFor(c, c * 0.5 + a * Yc + ey, h, 0, W - 1);
            if (sx.empty || sy.empty) continue;
            const double start = std::max(sx.from, sy.from), end = std::min(sx.to, sy.to);
            if (end < start) continue;
            first = Trunc(start);
            last = Trunc(end);
            if (first <= last) left = std::min(left, first), right = std::max(right, last);
        }
        for (int from = left; from <= right; from += Tile) {
            const int to = std::min(right, from + Tile - 1);
            for (int Y = top; Y <= bottom; Y++) {
                const int first = std::max(firsts[Y - top], from), last = std::min(lasts[Y - top], to);
                if (first <= last) segment(Y, first, last);
            }
        }
    }
}

namespace
{

// Destination (i, j) from source (row, column) given by the turn kind, in square tiles: 64
// rows of 64 pixels on each side (16 KB each) stay in the first-level cache while a tile is
// turned, and the rows walked through in a tile are few enough for the address translation
// to keep up.
constexpr int TurnTile = 64;

// 32-bit quarter turns in 4 x 4 blocks transposed in registers; the edges that do not fill
// a block go pixel by pixel.
template <bool First> void Turn32(TransformJob *job)
{
    const int w = job->sourceWidth, h = job->sourceHeight, W = h, H = w;
    auto *in = static_cast<const uint32_t *>(job->sourcePixels);
    auto *out = static_cast<uint32_t *>(job->destinationPixels);
    const int64_t inStride = job->sourceRowLength, outStride = job->destinationRowLength;
    const int fullH = H & ~3, fullW = W & ~3;
    for (int ti = 0; ti < fullH; ti += TurnTile) {
        const int iEnd = std::min(ti + TurnTile, fullH);
        for (int tj = 0; tj < fullW; tj += TurnTile) {
            const int jEnd = std::min(tj + TurnTile, fullW);
            for (int i = ti; i < iEnd; i += 4)
                for (int j = tj; j < jEnd; j += 4) {
                    const int64_t r0 = First ? j : h - 4 - j, c0 = First ? w - 4 - i : i;
                    const uint32_t *s = in + r0 * inStride + c0;
                    __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
                    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + inStride));
                    __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * inStride));
                    __m128i s3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * inStride));
                    __m128i t0 = _mm_unpacklo_epi32(s0, s1), t1 = _mm_unpacklo_epi32(s2, s3);
                    __m128i t2 = _mm_unpackhi_epi32(s0, s1), t3 = _mm_unpackhi_epi32(s2, s3);
                    __m128i columns[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                          _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                    for (int m = 0; m < 4; m++) {
                        // Column c0 + m of the block is destination row i + 3 - m read downwards
                        // (first kind), or row i + m read upwards (second kind).
                        if (First)
                            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (i + 3 - m) * outStride + j),
                                             columns[m]);
                        else
                            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (i + m) * outStride + j),
                                             _mm_shuffle_epi32(columns[m], 0x1B));
                    }
                }
        }
    }
    auto one = [&](int i, int j) {
        out[i * outStride + j] =
            First ? in[int64_t{j} * inStride + (w - 1 - i)] : in[int64_t{h - 1 - j} * inStride + i];
    };
    for (int i = 0; i < H; i++)
        for (int j = fullW; j < W; j++)
            one(i, j);
    for (int i = fullH; i < H; i++)
        for (int j = 0; j < fullW; j++)
            one(i, j);
}

template <typename T> void TurnPixels(TransformJob *job)
{
    const int w = job->sourceWidth, h = job->sourceHeight, W = h, H = w;
    auto *in = static_cast<const T *>(job->sourcePixels);
    auto *out = static_cast<T *>(job->destinationPixels);
    const int64_t inStride = job->sourceRowLength, outStride = job->destinationRowLength;
    const bool first = job->quarterTurn == 1;
    for (int ti = 0; ti < H; ti += TurnTile)
        for (int tj = 0; tj < W; tj += TurnTile) {
            const int iEnd = std::min(ti + TurnTile, H), jEnd = std::min(tj + TurnTile, W);
            for (int i = ti; i < iEnd; i++) {
                T *row = out + i * outStride;
                if (first) {
                    const T *column = in + (w - 1 - i);
                    for (int j = tj; j < jEnd; j++)
                        row[j] = column[j * inStride];
                } else {
                    const T *column = in + i;
                    for (int j = tj; j < jEnd; j++)
                        row[j] = column[(h - 1 - j) * inStride];
                }
            }
        }
}

} // namespace

void RotatePixels90(TransformJob *job)
{
    const int w = job->sourceWidth, h = job->sourceHeight;
    if (w <= 0 || h <= 0 || (job->quarterTurn != 1 && job->quarterTurn != 2)) return;
    const bool first = job->quarterTurn == 1;
    if (job->sourcePixels && job->destinationPixels) {
        if (job->bytesPerPixel == 4)
            first ? Turn32<true>(job) : Turn32<false>(job);
        else if (job->bytesPerPixel == 2)
            TurnPixels<uint16_t>(job);
    }
    // The planes only where both sides have them: a turn without planes visits no pixel twice.
    const bool alpha = job->sourceAlpha && job->destinationAlpha,
               mask = job->sourceMask && job->destinationMask;
    for (int i = 0; (alpha || mask) && i < w; i++)
        for (int j = 0; j < h; j++) {
            const int row = first ? j : h - 1 - j, column = first ? w - 1 - i : i;
            if (alpha)
                job->destinationAlpha[int64_t{i} * job->destinationAlphaBytesPerRow + j] =
                    job->sourceAlpha[int64_t{row} * job->sourceAlphaBytesPerRow + column];
            if (mask && Bit(job->sourceMask + int64_t{row} * job->sourceMaskBytesPerRow,
                            int64_t{job->sourceX} + column))
                PutBit(job->destinationMask + int64_t{i} * job->destinationMaskBytesPerRow, j, true);
        }
}
