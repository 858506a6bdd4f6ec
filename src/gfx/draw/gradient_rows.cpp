// Gradient positions four at a time in AVX2. Linear positions use the rule's own operations.
// Radial distances use a vector square root of the squared sum, conical angles an arc tangent
// good to a few units in the last place; each is within a hair of the rule's value, so the
// truncated position can differ only where that value lies within a hair of a whole number,
// and those pixels take the rule itself.
#include "gfx/draw/gradient_rows.h"

#include "gfx/draw/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace
{

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 2 * PI;

} // namespace

bool GradientRowsFitAvx2(const GradientGeometry &g)
{
    if (g.low < INT32_MIN || g.high > INT32_MAX) return false;
    // Centres within 2^100 keep every squared offset far from overflowing.
    const bool near = std::fabs(g.centreX) < 0x1p100 && std::fabs(g.centreY) < 0x1p100;
    switch (g.type) {
    case LINEAR:
        return true;
    case RADIAL:
        return near && g.radius != 0 && std::isfinite(g.radius);
    case CONICAL:
        // Angles of at most one turn either way keep the sum below three turns.
        return near && g.angle >= -360 && g.angle <= 360;
    default:
        return false;
    }
}

// clang ignores GCC's target pragma, so the fuzzing build needs its own form.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace
{

inline __m256d Set(double v)
{
    return _mm256_set1_pd(v);
}

// Truncated to 32 bits, saturating, as DoubleToIntSaturated for every number that is not NaN.
inline __m128i Saturate(__m256d v)
{
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, Set(-2147483648.0)), Set(2147483647.0)));
}

// Lanes whose value lies within tolerance x |value| (and at least floor) of a whole number.
inline __m256d NearWhole(__m256d v, double tolerance, double floor)
{
    const __m256d gap =
        _mm256_andnot_pd(Set(-0.0), _mm256_sub_pd(v, _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT)));
    const __m256d limit =
        _mm256_max_pd(_mm256_mul_pd(_mm256_andnot_pd(Set(-0.0), v), Set(tolerance)), Set(floor));
    return _mm256_cmp_pd(gap, limit, _CMP_LE_OQ);
}

// Lanes whose position is no number or infinite: the rule settles them.
inline __m256d Unsettled(__m256d v)
{
    return _mm256_cmp_pd(_mm256_andnot_pd(Set(-0.0), v), Set(HUGE_VAL), _CMP_NLT_UQ);
}

// The arc tangent of y / x in the quadrant of (x, y), within a unit in the last place of pi:
// the ratio of the smaller to the larger magnitude, the rational approximation of the arc
// tangent on 0..1 (reduced about 1 above 0.66), then the quadrant.
inline __m256d ArcTangent2(__m256d y, __m256d x)
{
    const __m256d sign = Set(-0.0);
    const __m256d ax = _mm256_andnot_pd(sign, x), ay = _mm256_andnot_pd(sign, y);
    const __m256d swap = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    const __m256d small = _mm256_blendv_pd(ay, ax, swap), large = _mm256_blendv_pd(ax, ay, swap);
    // Above 0.66 the ratio r goes in as (r - 1) / (r + 1), from the magnitudes themselves.
    const __m256d reduce = _mm256_cmp_pd(small, _mm256_mul_pd(large, Set(0.66)), _CMP_GT_OQ);
    const __m256d top = _mm256_blendv_pd(small, _mm256_sub_pd(small, large), reduce);
    const __m256d bottom = _mm256_blendv_pd(large, _mm256_add_pd(small, large), reduce);
    const __m256d w = _mm256_div_pd(top, bottom), z = _mm256_mul_pd(w, w);
    __m256d p = Set(-8.750608600031904122785e-1);
    p = _mm256_fmadd_pd(p, z, Set(-1.615753718733365076637e1));
    p = _mm256_fmadd_pd(p, z, Set(-7.500855792314704667340e1));
    p = _mm256_fmadd_pd(p, z, Set(-1.228866684490136173410e2));
    p = _mm256_fmadd_pd(p, z, Set(-6.485021904942025371773e1));
    __m256d q = _mm256_add_pd(z, Set(2.485846490142306297962e1));
    q = _mm256_fmadd_pd(q, z, Set(1.650270098316988542046e2));
    q = _mm256_fmadd_pd(q, z, Set(4.328810604912902668951e2));
    q = _mm256_fmadd_pd(q, z, Set(4.853903996359136964868e2));
    q = _mm256_fmadd_pd(q, z, Set(1.945506571482613964425e2));
    __m256d a = _mm256_fmadd_pd(w, _mm256_div_pd(_mm256_mul_pd(z, p), q), w);
    a = _mm256_and_pd(a, _mm256_cmp_pd(bottom, _mm256_setzero_pd(), _CMP_NEQ_OQ)); // 0 / 0 is 0
    a = _mm256_add_pd(a, _mm256_and_pd(reduce, Set(PI / 4 + 3.061616997868382943065e-17)));
    a = _mm256_blendv_pd(a, _mm256_sub_pd(Set(PI / 2), a), swap);
    a = _mm256_blendv_pd(a, _mm256_sub_pd(Set(PI), a), _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_or_pd(a, _mm256_and_pd(sign, y));
}

inline __m256d PixelCentres(int x)
{
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))),
                         Set(0.5));
}

// The lanes of step i whose position the vector arithmetic could not settle take the rule.
inline void Settle(const GradientGeometry &g, int y, int x0, int i, int count, int lanes, int32_t *indices)
{
    for (int lane = 0; lanes && lane < 4 && i + lane < count; lane++)
        if (lanes & (1 << lane)) indices[i + lane] = GradientIndex(g, GradientPosition(g, x0 + i + lane, y));
}

} // namespace

namespace
{

// Linear and radial indices of columns from..to - 1 of row y, written from indices[from - x0].
void IndicesBetween(const GradientGeometry &g, int y, int x0, int64_t from, int64_t to, int32_t *indices)
{
    const double py = y + 0.5;
    const double rowStart = (py - g.cornerY) * g.cosA * g.linearScale, step = g.sinA * g.linearScale;
    const double dy = py - g.centreY;
    const __m256d dy2 = Set(dy * dy);
    const __m128i low = _mm_set1_epi32(static_cast<int32_t>(g.low)),
                  high = _mm_set1_epi32(static_cast<int32_t>(g.high));
    const int count = static_cast<int>(to - x0);
    for (int i = static_cast<int>(from - x0); i < count; i += 4) {
        const __m256d px = PixelCentres(x0 + i);
        __m256d v, unsure = _mm256_setzero_pd();
        if (g.type == LINEAR) {
            v = _mm256_mul_pd(
                _mm256_add_pd(Set(rowStart), _mm256_mul_pd(_mm256_sub_pd(px, Set(g.cornerX)), Set(step))),
                Set(65536.0));
        } else {
            const __m256d dx = _mm256_sub_pd(px, Set(g.centreX));
            const __m256d distance = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
            v = _mm256_mul_pd(_mm256_mul_pd(distance, Set(1 / g.radius)), Set(65536.0));
            unsure = NearWhole(v, 0x1p-40, 0x1p-40);
        }
        unsure = _mm256_or_pd(unsure, Unsettled(v));
        const __m128i index = _mm_sub_epi32(_mm_min_epi32(_mm_max_epi32(Saturate(v), low), high), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(indices + i), index);
        Settle(g, y, x0, i, count, _mm256_movemask_pd(unsure), indices);
    }
}

// The columns of a row that lie left of the centre and whose mirror column lies in the row:
// derived..mid - 1 (mid: the first column right of the centre, or on it).
void LeftMirrors(const GradientGeometry &g, int64_t x0, int64_t x1, int64_t *derived, int64_t *mid)
{
    const int64_t m = g.mirrorColumn;
    *mid = std::clamp<int64_t>((m + 1) >> 1, x0, x1);
    *derived = std::clamp<int64_t>(m - x1 + 1, x0, *mid);
}

} // namespace

void GradientIndicesAvx2(const GradientGeometry &g, int y, int x0, int count, int32_t *indices)
{
    const int64_t x1 = int64_t{x0} + count;
    if (g.type != RADIAL || !g.columnsMirror) {
        IndicesBetween(g, y, x0, x0, x1, indices);
        return;
    }
    // A radial position depends only on the squared offsets, so a column and its mirror share
    // it (the rule's too). The left columns first: their last step may write past their end.
    int64_t derived, mid;
    LeftMirrors(g, x0, x1, &derived, &mid);
    IndicesBetween(g, y, x0, x0, derived, indices);
    IndicesBetween(g, y, x0, mid, x1, indices);
    for (int64_t x = derived; x < mid; x++)
        indices[x - x0] = indices[g.mirrorColumn - x - x0];
}

void ConicalAnglesAvx2(const GradientGeometry &g, int y, int x0, int count, double *angles)
{
    const __m256d dy = Set(y + 0.5 - g.centreY);
    auto direct = [&](int64_t from, int64_t to) {
        for (int64_t x = from; x < to; x += 4)
            _mm256_storeu_pd(
                angles + (x - x0),
                ArcTangent2(dy, _mm256_sub_pd(PixelCentres(static_cast<int>(x)), Set(g.centreX))));
    };
    const int64_t x1 = int64_t{x0} + count;
    if (!g.columnsMirror) {
        direct(x0, x1);
        return;
    }
    // Columns from mid on lie right of the centre (or on it); a column left of it whose mirror
    // is among them takes the mirror's angle turned to its own quadrant. The left columns
    // first, so that their last step writes nothing that the right ones do not write again.
    const int64_t m = g.mirrorColumn;
    int64_t derived, mid;
    LeftMirrors(g, x0, x1, &derived, &mid);
    direct(x0, derived);
    direct(mid, x1);
    for (int64_t x = derived; x < mid; x++) {
        const double mirror = angles[m - x - x0];
        angles[x - x0] = std::copysign(PI - std::fabs(mirror), mirror);
    }
}

void ConicalIndicesAvx2(const GradientGeometry &g, int y, int x0, int count, const double *angles,
                        bool negated, int32_t *indices)
{
    const __m256d flip = negated ? Set(-0.0) : _mm256_setzero_pd();
    for (int i = 0; i < count; i += 4) {
        const __m256d angle = _mm256_xor_pd(_mm256_loadu_pd(angles + i), flip);
        const __m256d sum = _mm256_add_pd(_mm256_add_pd(angle, Set(TWO_PI)), Set(g.turn));
        // Whole turns taken off as the remainder does; below 0 one turn goes on again.
        const __m256d turns = _mm256_floor_pd(_mm256_mul_pd(sum, Set(1 / TWO_PI)));
        const __m256d turn = _mm256_sub_pd(sum, _mm256_mul_pd(turns, Set(TWO_PI)));
        const __m256d v =
            _mm256_mul_pd(_mm256_sub_pd(Set(1.0), _mm256_mul_pd(turn, Set(1 / TWO_PI))), Set(65536.0));
        // Near the seam the position lies near 0 or 65536, so this test covers it too.
        const __m256d unsure = _mm256_or_pd(NearWhole(v, 0, 1e-7), Unsettled(v));
        const __m128i position = _mm256_cvttpd_epi32(v);
        const __m128i q = _mm_and_si128(position, _mm_set1_epi32(0xFFFF));
        const __m128i odd =
            _mm_cmpeq_epi32(_mm_and_si128(position, _mm_set1_epi32(0x10000)), _mm_set1_epi32(0x10000));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(indices + i),
                         _mm_blendv_epi8(q, _mm_sub_epi32(_mm_set1_epi32(65536), q), odd));
        Settle(g, y, x0, i, count, _mm256_movemask_pd(unsure), indices);
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
