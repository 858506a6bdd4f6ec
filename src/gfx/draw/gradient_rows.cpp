// Gradient positions four at a time in AVX2. Linear positions use the rule's own operations.
// Radial distances use a vector square root of the squared sum, conical angles an arc tangent
// good to a few units in the last place; each is within a hair of the rule's value, so the
// truncated position can differ only where that value lies within a hair of a whole number,
// and those pixels take the rule itself.
#include "gfx/draw/gradient_rows.h"

#include "gfx/draw/gradient.h"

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
    switch (g.type) {
    case LINEAR:
        return true;
    case RADIAL:
        return g.radius != 0 && std::isfinite(g.radius);
    case CONICAL:
        // Angles of at most one turn either way keep the sum below three turns.
        return g.angle >= -360 && g.angle <= 360 && std::isfinite(g.centreX) && std::isfinite(g.centreY);
    default:
        return false;
    }
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")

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

} // namespace

void GradientIndicesAvx2(const GradientGeometry &g, int y, int x0, int count, int32_t *indices)
{
    const double py = y + 0.5;
    const double rowStart = (py - g.cornerY) * g.cosA * g.linearScale, step = g.sinA * g.linearScale;
    const double dy = py - g.centreY;
    const __m256d dyv = Set(dy), dy2 = Set(dy * dy);
    const __m128i low = _mm_set1_epi32(static_cast<int32_t>(g.low)),
                  high = _mm_set1_epi32(static_cast<int32_t>(g.high));
    for (int i = 0; i < count; i += 4) {
        const __m256d px = _mm256_add_pd(
            _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x0 + i), _mm_setr_epi32(0, 1, 2, 3))), Set(0.5));
        __m256d v, unsure = _mm256_setzero_pd();
        if (g.type == LINEAR) {
            v = _mm256_mul_pd(
                _mm256_add_pd(Set(rowStart), _mm256_mul_pd(_mm256_sub_pd(px, Set(g.cornerX)), Set(step))),
                Set(65536.0));
        } else if (g.type == RADIAL) {
            const __m256d dx = _mm256_sub_pd(px, Set(g.centreX));
            const __m256d distance = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
            v = _mm256_mul_pd(_mm256_mul_pd(distance, Set(1 / g.radius)), Set(65536.0));
            unsure = NearWhole(v, 0x1p-40, 0x1p-40);
        } else {
            const __m256d angle = ArcTangent2(dyv, _mm256_sub_pd(px, Set(g.centreX)));
            const __m256d sum = _mm256_add_pd(_mm256_add_pd(angle, Set(TWO_PI)), Set(g.turn));
            // Whole turns taken off as the remainder does; below 0 one turn goes on again.
            const __m256d turns = _mm256_floor_pd(_mm256_mul_pd(sum, Set(1 / TWO_PI)));
            const __m256d turn = _mm256_sub_pd(sum, _mm256_mul_pd(turns, Set(TWO_PI)));
            v = _mm256_mul_pd(_mm256_sub_pd(Set(1.0), _mm256_mul_pd(turn, Set(1 / TWO_PI))), Set(65536.0));
            // Near the seam the position lies near 0 or 65536, so the test covers it too.
            unsure = NearWhole(v, 0, 1e-7);
        }
        unsure = _mm256_or_pd(unsure, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
        __m128i positions = Saturate(v);
        __m128i index;
        if (g.reflect) {
            const __m128i q = _mm_and_si128(positions, _mm_set1_epi32(0xFFFF));
            const __m128i odd =
                _mm_cmpeq_epi32(_mm_and_si128(positions, _mm_set1_epi32(0x10000)), _mm_set1_epi32(0x10000));
            index = _mm_blendv_epi8(q, _mm_sub_epi32(_mm_set1_epi32(65536), q), odd);
        } else {
            index = _mm_sub_epi32(_mm_min_epi32(_mm_max_epi32(positions, low), high), low);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(indices + i), index);
        if (const int mask = _mm256_movemask_pd(unsure)) {
            for (int lane = 0; lane < 4 && i + lane < count; lane++)
                if (mask & (1 << lane))
                    indices[i + lane] = GradientIndex(g, GradientPosition(g, x0 + i + lane, y));
        }
    }
}

#pragma GCC pop_options
