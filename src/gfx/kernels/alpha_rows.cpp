// One colour or a source row blended through a coverage row, two rows mixed, eight ARGB
// pixels at a time in AVX2; alpha bytes scaled 32 at a time, and cleared.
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

// Byte values on 16-bit lanes times k, divided by 255.
inline __m256i ScaleLanes(__m256i bytes, __m256i k, __m256i reciprocal)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(bytes, k), reciprocal), 7);
}

// Source pixels blended over out through a coverage row: one colour (*in for every pixel)
// or a row of its own (in[j]).
template <bool kRow>
void BlendThroughCoverage(uint32_t *out, const uint32_t *in, const uint8_t *coverage, int width)
{
    const __m256i zero = _mm256_setzero_si256(), keep = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i colour = kRow ? zero : _mm256_set1_epi32(static_cast<int>(*in));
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
        const __m256i s = kRow ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + j)) : colour;
        if (run == ~uint64_t{0}) {
            _mm256_storeu_si256(at, s);
            continue;
        }
        const __m256i a = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(run)), spread);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i aLo = _mm256_unpacklo_epi8(a, zero), aHi = _mm256_unpackhi_epi8(a, zero);
        const __m256i lo = BlendLanes(_mm256_unpacklo_epi8(d, zero),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), aLo), aLo);
        const __m256i hi = BlendLanes(_mm256_unpackhi_epi8(d, zero),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), aHi), aHi);
        __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), keep);
        blended = _mm256_blendv_epi8(blended, d, _mm256_cmpeq_epi32(a, zero));
        blended = _mm256_blendv_epi8(blended, s, _mm256_cmpeq_epi32(a, _mm256_set1_epi32(-1)));
        _mm256_storeu_si256(at, blended);
    }
    for (; j < width; j++) {
        const int a = coverage[j];
        const uint32_t source = kRow ? in[j] : *in;
        if (a == 255)
            out[j] = source;
        else if (a)
            out[j] = BlendARGB(out[j], source, a);
    }
}

} // namespace

void BlendColourRowAvx2(uint32_t *out, const uint8_t *coverage, int width, uint32_t colour)
{
    BlendThroughCoverage<false>(out, &colour, coverage, width);
}

void BlendRowAvx2(uint32_t *out, const uint32_t *in, const uint8_t *coverage, int width)
{
    BlendThroughCoverage<true>(out, in, coverage, width);
}

void MixRowAvx2(uint32_t *out, const uint32_t *under, const uint32_t *over, int width, int level)
{
    const __m256i zero = _mm256_setzero_si256(), keep = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i a = _mm256_set1_epi16(static_cast<short>(level));
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(under + j));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(over + j));
        const __m256i lo = BlendLanes(_mm256_unpacklo_epi8(d, zero),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), a), a);
        const __m256i hi = BlendLanes(_mm256_unpackhi_epi8(d, zero),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), a), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j),
                            _mm256_and_si256(_mm256_packus_epi16(lo, hi), keep));
    }
    for (; j < width; j++)
        out[j] = BlendARGB(under[j], over[j], level);
}

void ScaleAlphaRowAvx2(uint8_t *out, const uint8_t *in, int64_t count, int intensity)
{
    // t / 255 for every t = intensity x byte up to 255 x 255 is (t x 0x8081) >> 23.
    const __m256i zero = _mm256_setzero_si256(), k = _mm256_set1_epi16(static_cast<short>(intensity));
    const __m256i reciprocal = _mm256_set1_epi16(static_cast<short>(0x8081));
    int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_packus_epi16(ScaleLanes(_mm256_unpacklo_epi8(x, zero), k, reciprocal),
                                                ScaleLanes(_mm256_unpackhi_epi8(x, zero), k, reciprocal)));
    }
    for (; i < count; i++)
        out[i] = static_cast<uint8_t>(intensity * in[i] / 255);
}

void ClearAlphaRowAvx2(uint32_t *pixels, int64_t count)
{
    const __m256i keep = _mm256_set1_epi32(0x00FFFFFF);
    auto *p = reinterpret_cast<__m256i *>(pixels);
    int64_t i = 0;
    // Four vectors a step: a decoder's fresh rows go through at the speed of the cache.
    for (; i + 32 <= count; i += 32, p += 4) {
        const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
        const __m256i c = _mm256_loadu_si256(p + 2), d = _mm256_loadu_si256(p + 3);
        _mm256_storeu_si256(p, _mm256_and_si256(a, keep));
        _mm256_storeu_si256(p + 1, _mm256_and_si256(b, keep));
        _mm256_storeu_si256(p + 2, _mm256_and_si256(c, keep));
        _mm256_storeu_si256(p + 3, _mm256_and_si256(d, keep));
    }
    for (; i + 8 <= count; i += 8, p++)
        _mm256_storeu_si256(p, _mm256_and_si256(_mm256_loadu_si256(p), keep));
    for (; i < count; i++)
        pixels[i] &= 0x00FFFFFF;
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
