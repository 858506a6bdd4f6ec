// The AVX2 passes of the blur: pixels to doubles once, k fused multiply-adds per result in tap
// order, eight sums of four lanes in flight. Neither pass needs a padded copy of the plane: the
// horizontal pass reads each row before writing it, and the vertical pass keeps the k rows its
// results need in a ring, read before any of them is written.
#include "gfx/filters/blur_rows.h"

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

} // namespace

VX_AVX2 void BlurHorizontalAvx2(ChannelWork &work, const double *taps, int k)
{
    const int w = work.Width(), h = work.Height(), e = k / 2, channels = work.Channels();
    const int64_t length = int64_t{w} + k;
    double *rows[3] = {work.RowDoubles(), work.RowDoubles() + length, work.RowDoubles() + 2 * length};
    double *const starts[3] = {rows[0] + e, rows[1] + e, rows[2] + e};
    for (int i = 0; i < h; i++) {
        LoadDoubles(work, i, 0, w, starts);
        for (int c = 0; c < channels; c++) {
            // Edge columns repeated.
            std::fill(rows[c], rows[c] + e, rows[c][e]);
            std::fill(rows[c] + e + w, rows[c] + w + k - 1, rows[c][e + w - 1]);
            SumLine(work.Out(c), rows[c], 1, taps, k, w);
        }
        work.StoreRow(i);
    }
}

// Columns go in strips of kStripWidth. Padded row r (source row r - k/2, limited to the plane)
// enters the ring at slot r mod k and again k slots on, so that the k rows of result row i
// start at slot i mod k. Row r enters before result r - k + 1 is written, and every source row
// it repeats is written only after that.
VX_AVX2 void BlurVerticalAvx2(ChannelWork &work, const double *taps, int k)
{
    const int w = work.Width(), h = work.Height(), e = k / 2, channels = work.Channels();
    const int64_t ringSize = int64_t{2} * k * kStripWidth;
    double *ring = work.Ring();
    alignas(32) uint8_t results[3][kStripWidth];
    const uint8_t *spans[3] = {results[0], results[1], results[2]};
    auto enter = [&](int r, int from, int count) {
        const int source = std::clamp(r - e, 0, h - 1), slot = r % k;
        // The strip's part of a row some rows on is fetched ahead: rows taken a strip at a time
        // are not a stream the processor foresees.
        const char *ahead = static_cast<const char *>(work.PlaneRow(std::min(source + 8, h - 1)));
        for (int64_t b = int64_t{from} * work.BytesPerPixel();
             b < int64_t{from + count} * work.BytesPerPixel(); b += 64)
            _mm_prefetch(ahead + b, _MM_HINT_T0);
        double *first[3], *second[3];
        for (int c = 0; c < channels; c++)
            first[c] = ring + c * ringSize + int64_t{slot} * kStripWidth,
            second[c] = first[c] + k * kStripWidth;
        LoadDoubles(work, source, from, count, first);
        for (int c = 0; c < channels; c++)
            std::memcpy(second[c], first[c], sizeof(double) * kStripWidth);
    };
    for (int from = 0; from < w; from += kStripWidth) {
        const int count = std::min(kStripWidth, w - from);
        for (int r = 0; r < k - 1; r++)
            enter(r, from, count);
        for (int i = 0; i < h; i++) {
            enter(i + k - 1, from, count);
            const int64_t slot = i % k;
            for (int c = 0; c < channels; c++)
                SumLine(results[c], ring + c * ringSize + slot * kStripWidth, kStripWidth, taps, k, count);
            work.StoreSpan(i, from, count, spans);
        }
    }
}

} // namespace filters
