// Source points of swirl and ripple rows four at a time in AVX2 (eight at a time in AVX-512),
// and the crossfade of the pixels at them.
#include "gfx/kernels/geometric_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <immintrin.h>

bool SwirlFitsAvx2(const SwirlGeometry &g)
{
    return g.radius * g.radius < double(INT_MAX) && g.distances > 0 && g.width < INT_MAX - 8;
}

// Everything below runs only where the processor has AVX2.
// clang ignores GCC's target pragma, so the fuzzing build needs its own form.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace
{

// Table entries at four indices. Loads one by one: hardware gathers are no faster on every
// processor, and slower on some.
inline __m256d Pick(const double *table, __m128i index)
{
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(at), index);
    return _mm256_setr_pd(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
}

// The sine and cosine pairs at four distances, as a vector of sines and one of cosines.
inline void PickTurns(const double *turns, __m128i distance, __m256d *s, __m256d *c)
{
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(at), distance);
    const __m256d even = _mm256_set_m128d(_mm_loadu_pd(turns + 2 * at[2]), _mm_loadu_pd(turns + 2 * at[0]));
    const __m256d odd = _mm256_set_m128d(_mm_loadu_pd(turns + 2 * at[3]), _mm_loadu_pd(turns + 2 * at[1]));
    *s = _mm256_unpacklo_pd(even, odd);
    *c = _mm256_unpackhi_pd(even, odd);
}

// Limited to 0..size - 1 and truncated, as the portable ClampTo; NaN gives 0.
inline __m128i Clamp(__m256d v, __m256d last)
{
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), last));
}

// Runs four(x, sx, sy) over the row in steps of 4; the last step writes through a scratch
// so that nothing lands past the row.
template <typename Four> inline void ByFour(int w, int32_t *sx, int32_t *sy, Four four)
{
    int x = 0;
    for (; x + 4 <= w; x += 4)
        four(x, sx + x, sy + x);
    if (x < w) {
        alignas(16) int32_t tx[4], ty[4];
        four(x, tx, ty);
        std::copy(tx, tx + (w - x), sx + x);
        std::copy(ty, ty + (w - x), sy + x);
    }
}

} // namespace

void SwirlPointsAvx2(const SwirlGeometry &g, int y, int32_t *sx, int32_t *sy, int32_t *mirrorX,
                     int32_t *mirrorY)
{
    const int w = g.width;
    const double dy = (y - g.centreY) * g.yScale;
    const __m256d cx = _mm256_set1_pd(g.centreX), cy = _mm256_set1_pd(g.centreY);
    const __m256d xs = _mm256_set1_pd(g.xScale), ys = _mm256_set1_pd(g.yScale);
    const __m256d dyv = _mm256_set1_pd(dy), dy2 = _mm256_set1_pd(dy * dy);
    const __m256d r2 = _mm256_set1_pd(g.radius * g.radius);
    const __m256d lastX = _mm256_set1_pd(w - 1), lastY = _mm256_set1_pd(g.height - 1);
    const __m128i lastD = _mm_set1_epi32(g.distances - 1), row = _mm_set1_epi32(y);
    const __m128i mirrorRow = _mm_set1_epi32(g.height - y), across = _mm_set1_epi32(w);
    const bool divideX = g.xScale != 1, divideY = g.yScale != 1;
    // Points 0..w: the row takes 0..w - 1, the mirror row (w - x) for x of 1..w.
    for (int x = 0; x <= w; x += 4) {
        const __m128i xi = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d dx = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(xi), cx), xs);
        const __m256d q = _mm256_add_pd(_mm256_mul_pd(dx, dx), dy2);
        const __m256d inside = _mm256_cmp_pd(q, r2, _CMP_LT_OQ);
        // The whole distance: the truncated root of the truncated square, limited to the table.
        const __m128i root = _mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(q))));
        const __m128i d = _mm_min_epi32(_mm_max_epi32(root, _mm_setzero_si128()), lastD);
        __m256d s, co;
        PickTurns(g.turns, d, &s, &co);
        __m256d u = _mm256_sub_pd(_mm256_mul_pd(co, dx), _mm256_mul_pd(s, dyv));
        __m256d v = _mm256_add_pd(_mm256_mul_pd(s, dx), _mm256_mul_pd(co, dyv));
        if (divideX) u = _mm256_div_pd(u, xs);
        if (divideY) v = _mm256_div_pd(v, ys);
        // The 64-bit lanes of the comparison narrowed to 32.
        const __m128i in = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(inside), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
        const __m128i turnedX = Clamp(_mm256_add_pd(cx, u), lastX),
                      turnedY = Clamp(_mm256_add_pd(cy, v), lastY);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sx + x), _mm_blendv_epi8(xi, turnedX, in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sy + x), _mm_blendv_epi8(row, turnedY, in));
        if (!mirrorX) continue;
        // The mirror point's offsets are exactly the negated ones, and so are its turned offsets.
        const __m128i backX = Clamp(_mm256_sub_pd(cx, u), lastX), backY = Clamp(_mm256_sub_pd(cy, v), lastY);
        const __m128i mx = _mm_blendv_epi8(_mm_sub_epi32(across, xi), backX, in);
        const __m128i my = _mm_blendv_epi8(mirrorRow, backY, in);
        // Lane i is mirror column w - x - i: stored in reverse from w - x - 3 on.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mirrorX + (w - x - 3)), _mm_shuffle_epi32(mx, 0x1B));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mirrorY + (w - x - 3)), _mm_shuffle_epi32(my, 0x1B));
    }
}

void RipplePointsAvx2(const RippleGeometry &g, const int32_t *distances, int y, int32_t *sx, int32_t *sy)
{
    const __m256d dyv = _mm256_set1_pd(static_cast<double>(y - g.centreY)), yv = _mm256_set1_pd(y);
    const __m256d lastX = _mm256_set1_pd(g.width - 1), lastY = _mm256_set1_pd(g.height - 1);
    const __m128i count = _mm_set1_epi32(g.count), centre = _mm_set1_epi32(g.centreX);
    ByFour(g.width, sx, sy, [&](int x, int32_t *ox, int32_t *oy) {
        const int n = std::min(4, g.width - x);
        alignas(16) int32_t at[4] = {0, 0, 0, 0};
        // Only the row's last step copies its distances, so that nothing past the table is read.
        if (n < 4) std::copy(distances + x, distances + x + n, at);
        const __m128i dist = n < 4 ? _mm_load_si128(reinterpret_cast<const __m128i *>(at))
                                   : _mm_loadu_si128(reinterpret_cast<const __m128i *>(distances + x));
        const __m128i table =
            _mm_andnot_si128(_mm_cmplt_epi32(dist, _mm_setzero_si128()), _mm_cmplt_epi32(dist, count));
        __m256d k;
        if (_mm_movemask_epi8(table) == 0xFFFF) {
            k = Pick(g.factors, dist);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(at), dist);
            alignas(32) double f[4];
            for (int i = 0; i < 4; i++)
                f[i] = at[i] >= 0 && at[i] < g.count ? g.factors[at[i]] : g.outside(g.context, at[i]);
            k = _mm256_load_pd(f);
        }
        const __m128i xi = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d fx = _mm256_add_pd(_mm256_mul_pd(k, _mm256_cvtepi32_pd(_mm_sub_epi32(xi, centre))),
                                         _mm256_cvtepi32_pd(xi));
        const __m256d fy = _mm256_add_pd(_mm256_mul_pd(k, dyv), yv);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ox), Clamp(fx, lastX));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(oy), Clamp(fy, lastY));
    });
}

namespace
{

// Eight pixels at the given offsets, loaded one by one: hardware gathers of these scattered
// words measured slower on the processors at hand, as for the table pairs above.
inline __m256i Load8(const uint32_t *pixels, const int32_t *at)
{
    return _mm256_setr_epi32(int(pixels[at[0]]), int(pixels[at[1]]), int(pixels[at[2]]), int(pixels[at[3]]),
                             int(pixels[at[4]]), int(pixels[at[5]]), int(pixels[at[6]]), int(pixels[at[7]]));
}

} // namespace

// Eight pixels at once; the blend is on 16-bit channels.
void BlendPointsAvx2(const PointBlend &b, const int32_t *sx, const int32_t *sy, uint32_t *out, int w)
{
    const uint32_t *first = b.first, *second = b.second;
    const int64_t firstRow = b.firstRowLength, secondRow = b.secondRowLength;
    const __m256i up = _mm256_set1_epi16(static_cast<int16_t>(b.level)),
                  down = _mm256_set1_epi16(static_cast<int16_t>(256 - b.level));
    const __m256i keep = _mm256_set1_epi32(static_cast<int32_t>(b.keep)), zero = _mm256_setzero_si256();
    const auto mix = [&](__m256i s, __m256i d) {
        const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), down),
                                            _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), up));
        const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), down),
                                            _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), up));
        return _mm256_and_si256(_mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)),
                                keep);
    };
    int x = 0;
    // 32-bit offsets: enough while the farthest pixel of either picture has one.
    const int64_t last = std::max(firstRow, secondRow) * (b.height - 1) + w - 1;
    if (last <= INT32_MAX) {
        const __m256i rowF = _mm256_set1_epi32(static_cast<int32_t>(firstRow)),
                      rowS = _mm256_set1_epi32(static_cast<int32_t>(secondRow));
        for (; x + 8 <= w; x += 8) {
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sx + x));
            const __m256i py = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sy + x));
            const __m256i f = _mm256_add_epi32(_mm256_mullo_epi32(py, rowF), px);
            const __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(py, rowS), px);
            alignas(32) int32_t at[16];
            _mm256_store_si256(reinterpret_cast<__m256i *>(at), f);
            _mm256_store_si256(reinterpret_cast<__m256i *>(at + 8), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                                mix(Load8(first, at), Load8(second, at + 8)));
        }
    }
    // The rest (and rows of pictures too large for 32-bit offsets) eight at a time through a
    // scratch, so that nothing is read or written past the row.
    for (; x < w; x += 8) {
        alignas(32) uint32_t a[8] = {}, d[8] = {}, r[8];
        const int n = std::min(8, w - x);
        for (int i = 0; i < n; i++)
            a[i] = first[sy[x + i] * firstRow + sx[x + i]], d[i] = second[sy[x + i] * secondRow + sx[x + i]];
        _mm256_store_si256(reinterpret_cast<__m256i *>(r),
                           mix(_mm256_load_si256(reinterpret_cast<const __m256i *>(a)),
                               _mm256_load_si256(reinterpret_cast<const __m256i *>(d))));
        std::copy(r, r + n, out + x);
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The points eight lanes wide. The zero-masked forms with every lane selected: GCC 12
// warns about the undefined start of the plain ones.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f,avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
#endif

namespace
{

// Limited to 0..size - 1 and truncated, as Clamp.
inline __m256i Clamp8(__m512d v, __m512d last)
{
    return _mm512_maskz_cvttpd_epi32(
        0xFF, _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, v, _mm512_setzero_pd()), last));
}

} // namespace

void SwirlPointsAvx512(const SwirlGeometry &g, int y, int32_t *sx, int32_t *sy, int32_t *mirrorX,
                       int32_t *mirrorY)
{
    const int w = g.width;
    const double dy = (y - g.centreY) * g.yScale;
    const __m512d cx = _mm512_set1_pd(g.centreX), cy = _mm512_set1_pd(g.centreY);
    const __m512d xs = _mm512_set1_pd(g.xScale), ys = _mm512_set1_pd(g.yScale);
    const __m512d dyv = _mm512_set1_pd(dy), dy2 = _mm512_set1_pd(dy * dy);
    const __m512d r2 = _mm512_set1_pd(g.radius * g.radius), zero = _mm512_setzero_pd();
    const __m512d lastX = _mm512_set1_pd(w - 1), lastY = _mm512_set1_pd(g.height - 1);
    const __m256i lastD = _mm256_set1_epi32(g.distances - 1), row = _mm256_set1_epi32(y);
    const __m256i mirrorRow = _mm256_set1_epi32(g.height - y), across = _mm256_set1_epi32(w);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                  reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const bool divideX = g.xScale != 1, divideY = g.yScale != 1;
    for (int x = 0; x <= w; x += 8) {
        const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x), lanes);
        const __m512d dx = _mm512_mul_pd(_mm512_sub_pd(_mm512_maskz_cvtepi32_pd(0xFF, xi), cx), xs);
        const __m512d q = _mm512_add_pd(_mm512_mul_pd(dx, dx), dy2);
        const __mmask8 inside = _mm512_cmp_pd_mask(q, r2, _CMP_LT_OQ);
        const __m256i root = _mm512_maskz_cvttpd_epi32(
            0xFF,
            _mm512_maskz_sqrt_pd(0xFF, _mm512_maskz_cvtepi32_pd(0xFF, _mm512_maskz_cvttpd_epi32(0xFF, q))));
        const __m256i d = _mm256_min_epi32(_mm256_max_epi32(root, _mm256_setzero_si256()), lastD);
        const __m256i pair = _mm256_add_epi32(d, d);
        const __m512d s = _mm512_mask_i32gather_pd(zero, 0xFF, pair, g.turns, 8);
        const __m512d co = _mm512_mask_i32gather_pd(zero, 0xFF, pair, g.turns + 1, 8);
        __m512d u = _mm512_sub_pd(_mm512_mul_pd(co, dx), _mm512_mul_pd(s, dyv));
        __m512d v = _mm512_add_pd(_mm512_mul_pd(s, dx), _mm512_mul_pd(co, dyv));
        if (divideX) u = _mm512_div_pd(u, xs);
        if (divideY) v = _mm512_div_pd(v, ys);
        // The mask as 32-bit lanes of all ones.
        const __m256i in = _mm512_maskz_cvtepi64_epi32(0xFF, _mm512_maskz_set1_epi64(inside, -1));
        const __m256i turnedX = Clamp8(_mm512_add_pd(cx, u), lastX),
                      turnedY = Clamp8(_mm512_add_pd(cy, v), lastY);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sx + x), _mm256_blendv_epi8(xi, turnedX, in));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sy + x), _mm256_blendv_epi8(row, turnedY, in));
        if (!mirrorX) continue;
        const __m256i backX = Clamp8(_mm512_sub_pd(cx, u), lastX),
                      backY = Clamp8(_mm512_sub_pd(cy, v), lastY);
        const __m256i mx = _mm256_blendv_epi8(_mm256_sub_epi32(across, xi), backX, in);
        const __m256i my = _mm256_blendv_epi8(mirrorRow, backY, in);
        // Lane i is mirror column w - x - i: stored in reverse from w - x - 7 on.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(mirrorX + (w - x - 7)),
                            _mm256_permutevar8x32_epi32(mx, reverse));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(mirrorY + (w - x - 7)),
                            _mm256_permutevar8x32_epi32(my, reverse));
    }
}

// Eight ripple points from their distances (none read past the row), to out.
inline void RippleEight(const RippleGeometry &g, const int32_t *distances, int x, int n, __m512d dyv,
                        __m512d yv, int32_t *ox, int32_t *oy)
{
    alignas(32) int32_t at[8] = {};
    if (n < 8) std::copy(distances + x, distances + x + n, at);
    const __m256i dist = n < 8 ? _mm256_load_si256(reinterpret_cast<const __m256i *>(at))
                               : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(distances + x));
    const __m256i table = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), dist),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(g.count), dist));
    __m512d k;
    if (_mm256_movemask_epi8(table) == -1) {
        k = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, dist, g.factors, 8);
    } else {
        _mm256_store_si256(reinterpret_cast<__m256i *>(at), dist);
        alignas(64) double f[8];
        for (int i = 0; i < 8; i++)
            f[i] = at[i] >= 0 && at[i] < g.count ? g.factors[at[i]] : g.outside(g.context, at[i]);
        k = _mm512_load_pd(f);
    }
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512d fx = _mm512_add_pd(
        _mm512_mul_pd(k, _mm512_maskz_cvtepi32_pd(0xFF, _mm256_sub_epi32(xi, _mm256_set1_epi32(g.centreX)))),
        _mm512_maskz_cvtepi32_pd(0xFF, xi));
    const __m512d fy = _mm512_add_pd(_mm512_mul_pd(k, dyv), yv);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(ox), Clamp8(fx, _mm512_set1_pd(g.width - 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(oy), Clamp8(fy, _mm512_set1_pd(g.height - 1)));
}

void RipplePointsAvx512(const RippleGeometry &g, const int32_t *distances, int y, int32_t *sx, int32_t *sy)
{
    const __m512d dyv = _mm512_set1_pd(static_cast<double>(y - g.centreY)), yv = _mm512_set1_pd(y);
    const int w = g.width;
    int x = 0;
    for (; x + 8 <= w; x += 8)
        RippleEight(g, distances, x, 8, dyv, yv, sx + x, sy + x);
    if (x < w) {
        // The last points through a scratch, so that nothing lands past the row.
        alignas(32) int32_t tx[8], ty[8];
        RippleEight(g, distances, x, w - x, dyv, yv, tx, ty);
        std::copy(tx, tx + (w - x), sx + x);
        std::copy(ty, ty + (w - x), sy + x);
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
