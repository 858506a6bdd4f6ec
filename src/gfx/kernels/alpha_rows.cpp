// One colour blended through a coverage row, eight ARGB pixels at a time in AVX2.
#include "gfx/kernels/alpha_rows.h"

#include "gfx/kernels/pixel_kernels.h"

#include <cstring>
#include <immintrin.h>

// Everything below runs only where the processor has AVX2.
// clang ignores GCC's target pragma, so the fuzzing build needs its own form.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace
{

// floor(A x (S - D) / 256) + D on 16-bit lanes without leaving 16 bits: with P = A x S and
// Q = A x D (both below 65536), the floor is (P >> 8) - (Q >> 8) - (low byte of P < low byte
// of Q).
inline __m256i BlendLanes(__m256i d, __m256i p, __m256i a)
{
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i q = _mm256_mullo_epi16(d, a);
    const __m256i borrow = _mm256_cmpgt_epi16(_mm256_and_si256(q, low), _mm256_and_si256(p, low));
    const __m256i r = _mm256_sub_epi16(_mm256_add_epi16(d, _mm256_srli_epi16(p, 8)), _mm256_srli_epi16(q, 8));
    return _mm256_add_epi16(r, borrow);
}

} // namespace

void BlendColourRowAvx2(uint32_t *out, const uint8_t *coverage, int width, uint32_t colour)
{
    const __m256i zero = _mm256_setzero_si256(), s = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i s16 = _mm256_unpacklo_epi8(s, zero), keep = _mm256_set1_epi32(0x00FFFFFF);
    // Each pixel's coverage byte spread over its four bytes (pixels 0-3 in the low lane, 4-7
    // in the high one).
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5,
                                            5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        uint64_t run;
        std::memcpy(&run, coverage + j, 8);
        if (run == 0) continue;
        auto *at = reinterpret_cast<__m256i *>(out + j);
        if (run == ~uint64_t{0}) {
            _mm256_storeu_si256(at, s);
            continue;
        }
        const __m256i a = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(run)), spread);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i aLo = _mm256_unpacklo_epi8(a, zero), aHi = _mm256_unpackhi_epi8(a, zero);
        const __m256i lo = BlendLanes(_mm256_unpacklo_epi8(d, zero), _mm256_mullo_epi16(s16, aLo), aLo);
        const __m256i hi = BlendLanes(_mm256_unpackhi_epi8(d, zero), _mm256_mullo_epi16(s16, aHi), aHi);
        __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), keep);
        blended = _mm256_blendv_epi8(blended, d, _mm256_cmpeq_epi32(a, zero));
        blended = _mm256_blendv_epi8(blended, s, _mm256_cmpeq_epi32(a, _mm256_set1_epi32(-1)));
        _mm256_storeu_si256(at, blended);
    }
    for (; j < width; j++) {
        const int a = coverage[j];
        if (a == 255)
            out[j] = colour;
        else if (a)
            out[j] = BlendARGB(out[j], colour, a);
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
