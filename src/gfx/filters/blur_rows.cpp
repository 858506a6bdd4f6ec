// The AVX2 passes of the blur: pixels to doubles once, k fused multiply-adds per result in tap
// order, eight sums of four lanes in flight. Neither pass needs a padded copy of the plane: the
// horizontal pass reads each row before writing it, and the vertical pass keeps the k rows its
// results need in a ring, read before any of them is written.
#include "gfx/filters/blur_rows.h"

#include "gfx/kernels/kernel_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace filters
{
namespace
{

#define VX_AVX2 __attribute__((target("avx2,fma")))

VX_AVX2 void ToDoubles(double *to, const uint8_t *from, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from + i));
        __m256i words = _mm256_cvtepu8_epi32(bytes);
        _mm256_storeu_pd(to + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(words)));
        _mm256_storeu_pd(to + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(words, 1)));
    }
    for (; i < count; i++)
        to[i] = from[i];
}

VX_AVX2 inline void StoreChannel(double *to, __m256i words, int shift)
{
    const __m256i v = _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xFF));
    _mm256_storeu_pd(to, _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)));
    _mm256_storeu_pd(to + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)));
}

// The channel values of count pixels of row i from column from on, as doubles.
VX_AVX2 void LoadDoubles(const ChannelWork &work, int i, int from, int count, double *const to[3])
{
    if (work.IsARGB32()) {
        const uint32_t *in = static_cast<const uint32_t *>(work.PlaneRow(i)) + from;
        int j = 0;
        for (; j + 8 <= count; j += 8) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + j));
            StoreChannel(to[0] + j, words, 16), StoreChannel(to[1] + j, words, 8),
                StoreChannel(to[2] + j, words, 0);
        }
        for (; j < count; j++)
            to[0][j] = (in[j] >> 16) & 0xFF, to[1][j] = (in[j] >> 8) & 0xFF, to[2][j] = in[j] & 0xFF;
        return;
    }
    if (work.IsBytes()) {
        ToDoubles(to[0], static_cast<const uint8_t *>(work.PlaneRow(i)) + from, count);
        return;
    }
    // Other formats through their own conversions, a piece at a time.
    constexpr int Piece = 256;
    uint8_t bytes[3][Piece];
    uint8_t *channels[3] = {bytes[0], bytes[1], bytes[2]};
    for (int j = 0; j < count; j += Piece) {
        const int n = std::min(Piece, count - j);
        work.LoadSpan(i, from + j, n, channels);
        for (int c = 0; c < 3; c++)
            ToDoubles(to[c] + j, bytes[c], n);
    }
}

// Limited to 0..255 and truncated, as Channel() does for every finite sum.
VX_AVX2 inline __m128i Limit(__m256d v)
{
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

VX_AVX2 inline void Store4(uint8_t *out, __m256d v)
{
    __m128i words = _mm_packs_epi32(Limit(v), _mm_setzero_si128());
    int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, 4);
}

VX_AVX2 inline void Store16(uint8_t *out, __m256d a, __m256d b, __m256d c, __m256d d)
{
    __m128i low = _mm_packs_epi32(Limit(a), Limit(b)), high = _mm_packs_epi32(Limit(c), Limit(d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
}

// Results 0..count - 1 of one line: result j sums taps[t] x in[j + t x step] for t < k.
// 32 results at a time, then 4, then one by one.
VX_AVX2 void SumLine(uint8_t *out, const double *in, int64_t step, const double *taps, int k, int count)
{
    int j = 0;
    for (; j + 32 <= count; j += 32) {
        __m256d s[8];
        for (auto &v : s)
            v = _mm256_setzero_pd();
        const double *p = in + j;
        for (int t = 0; t < k; t++, p += step) {
            const __m256d tap = _mm256_broadcast_sd(taps + t);
            for (int r = 0; r < 8; r++)
                s[r] = _mm256_fmadd_pd(tap, _mm256_loadu_pd(p + 4 * r), s[r]);
        }
        Store16(out + j, s[0], s[1], s[2], s[3]);
        Store16(out + j + 16, s[4], s[5], s[6], s[7]);
    }
    for (; j + 4 <= count; j += 4) {
        __m256d s = _mm256_setzero_pd();
        const double *p = in + j;
        for (int t = 0; t < k; t++, p += step)
            s = _mm256_fmadd_pd(_mm256_broadcast_sd(taps + t), _mm256_loadu_pd(p), s);
        Store4(out + j, s);
    }
    for (; j < count; j++) {
        double s = 0.0;
        const double *p = in + j;
        for (int t = 0; t < k; t++, p += step)
            s = std::fma(taps[t], *p, s);
        out[j] = static_cast<uint8_t>(Channel(s));
    }
}

// The same sums eight lanes wide, where the processor has AVX-512.
// clang ignores GCC's target pragma, so the fuzzing build needs its own form.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f,avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
#endif

// Limited and truncated as in Limit(), sixteen results to bytes. The zero-masked forms with
// every lane selected: GCC 12 warns about the undefined start of the plain ones.
inline __m512d Limit(__m512d v)
{
    return _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, v, _mm512_setzero_pd()),
                               _mm512_set1_pd(255.0));
}

inline __m128i Bytes16(__m512d a, __m512d b)
{
    const __m256i low = _mm512_maskz_cvttpd_epi32(0xFF, Limit(a)),
                  high = _mm512_maskz_cvttpd_epi32(0xFF, Limit(b));
    const __m512i words = _mm512_maskz_inserti64x4(
        0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), low, 0), high, 1);
    return _mm512_maskz_cvtepi32_epi8(0xFFFF, words);
}

// SumLine with step 1, 64 results at a time; the rest as SumLine does it.
void SumLineAvx512(uint8_t *out, const double *in, const double *taps, int k, int count)
{
    int j = 0;
    for (; j + 64 <= count; j += 64) {
        __m512d s[8];
        for (auto &v : s)
            v = _mm512_setzero_pd();
        const double *p = in + j;
        for (int t = 0; t < k; t++, p++) {
            const __m512d tap = _mm512_set1_pd(taps[t]);
            for (int r = 0; r < 8; r++)
                s[r] = _mm512_fmadd_pd(tap, _mm512_loadu_pd(p + 8 * r), s[r]);
        }
        for (int r = 0; r < 8; r += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j + 8 * r), Bytes16(s[r], s[r + 1]));
    }
    if (j < count) SumLine(out + j, in + j, 1, taps, k, count - j);
}

// Two result rows of a whole strip: rows 0..k - 1 of the strip rows for the first, 1..k for
// the second, each row loaded once for both. Every sum still takes its taps in order from 0.
void SumStripPairAvx512(uint8_t *first, uint8_t *second, const double *rows, const double *taps, int k)
{
    static_assert(kStripWidth == 32, "four lanes of eight per strip row");
    __m512d a[4], b[4];
    for (int r = 0; r < 4; r++)
        a[r] = _mm512_setzero_pd(), b[r] = _mm512_setzero_pd();
    for (int t = 0; t <= k; t++) {
        const double *p = rows + int64_t{t} * kStripWidth;
        const __m512d x[4] = {_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8), _mm512_loadu_pd(p + 16),
                              _mm512_loadu_pd(p + 24)};
        if (t < k) {
            const __m512d tap = _mm512_set1_pd(taps[t]);
            for (int r = 0; r < 4; r++)
                a[r] = _mm512_fmadd_pd(tap, x[r], a[r]);
        }
        if (t > 0) {
            const __m512d tap = _mm512_set1_pd(taps[t - 1]);
            for (int r = 0; r < 4; r++)
                b[r] = _mm512_fmadd_pd(tap, x[r], b[r]);
        }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(first), Bytes16(a[0], a[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(first + 16), Bytes16(a[2], a[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(second), Bytes16(b[0], b[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(second + 16), Bytes16(b[2], b[3]));
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

} // namespace

VX_AVX2 void BlurHorizontalAvx2(ChannelWork &work, const double *taps, int k)
{
    const int w = work.Width(), h = work.Height(), e = k / 2, channels = work.Channels();
    const bool wide = KernelsUseAvx512();
    const int64_t length = int64_t{w} + k;
    double *rows[3] = {work.RowDoubles(), work.RowDoubles() + length, work.RowDoubles() + 2 * length};
    double *const starts[3] = {rows[0] + e, rows[1] + e, rows[2] + e};
    // Shapes, shadows and wipes repeat whole rows: a row the same as the one before it gets the
    // same results, which are still in the result rows.
    const size_t rowBytes = size_t(w) * size_t(work.BytesPerPixel());
    uint8_t *last = work.LastRow();
    for (int i = 0; i < h; i++) {
        const void *source = work.PlaneRow(i);
        if (i > 0 && std::memcmp(source, last, rowBytes) == 0) {
            work.StoreRow(i);
            continue;
        }
        std::memcpy(last, source, rowBytes);
        LoadDoubles(work, i, 0, w, starts);
        for (int c = 0; c < channels; c++) {
            // Edge columns repeated.
            std::fill(rows[c], rows[c] + e, rows[c][e]);
            std::fill(rows[c] + e + w, rows[c] + w + k - 1, rows[c][e + w - 1]);
            if (wide)
                SumLineAvx512(work.Out(c), rows[c], taps, k, w);
            else
                SumLine(work.Out(c), rows[c], 1, taps, k, w);
        }
        work.StoreRow(i);
    }
}

// Columns go in strips of kStripWidth. Padded row r (source row r - k/2, limited to the plane)
// enters the ring at slot r mod (k + 1) and again k + 1 slots on, so that the k (or k + 1) rows
// from result row i on start at slot i mod (k + 1). A row enters only when a result needs it,
// and every source row it repeats is written only after that. Where the k + 1 rows from i - 1
// on are all the same, result row i is result row i - 1 again.
VX_AVX2 void BlurVerticalAvx2(ChannelWork &work, const double *taps, int k)
{
    const int w = work.Width(), h = work.Height(), e = k / 2, channels = work.Channels();
    const int period = k + 1;
    const int64_t ringSize = int64_t{2} * period * kStripWidth;
    const bool wide = KernelsUseAvx512();
    double *ring = work.Ring();
    alignas(64) uint8_t results[2][3][kStripWidth];
    const uint8_t *spans[2][3] = {{results[0][0], results[0][1], results[0][2]},
                                  {results[1][0], results[1][1], results[1][2]}};
    // The last padded row of this strip that differs from the row before it.
    int changed = 0;
    auto enter = [&](int r, int from, int count) {
        const int source = std::clamp(r - e, 0, h - 1), slot = r % period;
        // The strip's part of a row some rows on is fetched ahead: rows taken a strip at a time
        // are not a stream the processor foresees.
        const char *ahead = static_cast<const char *>(work.PlaneRow(std::min(source + 8, h - 1)));
        for (int64_t b = int64_t{from} * work.BytesPerPixel();
             b < int64_t{from + count} * work.BytesPerPixel(); b += 64)
            _mm_prefetch(ahead + b, _MM_HINT_T0);
        double *first[3], *second[3];
        for (int c = 0; c < channels; c++)
            first[c] = ring + c * ringSize + int64_t{slot} * kStripWidth,
            second[c] = first[c] + int64_t{period} * kStripWidth;
        LoadDoubles(work, source, from, count, first);
        bool same = r > 0;
        for (int c = 0; c < channels; c++) {
            // The row before sits just below the second copy.
            same = same && std::memcmp(first[c], second[c] - kStripWidth, sizeof(double) * count) == 0;
            std::memcpy(second[c], first[c], sizeof(double) * kStripWidth);
        }
        if (!same) changed = r;
    };
    for (int from = 0; from < w; from += kStripWidth) {
        const int count = std::min(kStripWidth, w - from);
        int entered = 0, previous = 0;
        for (int i = 0; i < h;) {
            for (; entered < i + k; entered++)
                enter(entered, from, count);
            if (i > 0 && changed < i) {
                work.StoreSpan(i, from, count, spans[previous]);
                i += 1;
                continue;
            }
            // Two result rows at once where the wide rows take a whole strip.
            const bool pair = wide && count == kStripWidth && i + 1 < h;
            if (pair && entered < i + k + 1) enter(entered++, from, count);
            const double *rows = ring + int64_t{i % period} * kStripWidth;
            if (pair) {
                for (int c = 0; c < channels; c++)
                    SumStripPairAvx512(results[0][c], results[1][c], rows + c * ringSize, taps, k);
                work.StoreSpan(i, from, count, spans[0]);
                work.StoreSpan(i + 1, from, count, spans[1]);
                previous = 1, i += 2;
            } else {
                for (int c = 0; c < channels; c++)
                    SumLine(results[0][c], rows + c * ringSize, kStripWidth, taps, k, count);
                work.StoreSpan(i, from, count, spans[0]);
                previous = 0, i += 1;
            }
        }
    }
}

} // namespace filters
