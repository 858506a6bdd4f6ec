// Planar YUV 4:2:0 frames to RGB pixels with the BT.601 studio-range integer formulas,
// at the same size or scaled nearest-neighbour.
#include "gfx/kernels/scale_kernels.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/kernel_dispatch.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace
{

inline int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline void StoreRGB(uint8_t *to, int format, int bytesPerPixel, uint32_t rgb)
{
    switch (bytesPerPixel) {
    case 4:
        *reinterpret_cast<uint32_t *>(to) = format == PIXFMT_ARGB32 ? rgb : ARGBToPixelFormat(rgb, format, 0);
        break;
    case 3: {
        uint32_t v = ARGBToPixelFormat(rgb, format, 0);
        to[0] = static_cast<uint8_t>(v >> 16), to[1] = static_cast<uint8_t>(v >> 8),
        to[2] = static_cast<uint8_t>(v);
        break;
    }
    case 2:
        *reinterpret_cast<uint16_t *>(to) = static_cast<uint16_t>(ARGBToPixelFormat(rgb, format, 0));
        break;
    default:
        break;
    }
}

} // namespace

uint32_t YUVToRGBPixel(int y, int u, int v)
{
    int r = Clamp255((1904000 * y + 2609823 * v - 363703744) / 1635200);
    int g = Clamp255((3827562 * y - 1287801 * u - 2672387 * v + 447306710) / 3287200);
    int b = Clamp255((952000 * y + 1649289 * u - 225932192) / 817600);
    return static_cast<uint32_t>((r << 16) | (g << 8) | b);
}

namespace
{

// Red depends on (Y, V) and blue on (Y, U) only: both come from tables of the exact
// formulas. Green needs all three: its numerator is split into a luma part and a chroma
// part shared by the pixels of a 2 x 2 block, and divided per pixel.
struct YUVTables {
    uint8_t red[256][256];  // [V][Y]
    uint8_t blue[256][256]; // [U][Y]
    int32_t greenLuma[256];
    YUVTables()
    {
        for (int c = 0; c < 256; c++)
            for (int y = 0; y < 256; y++) {
                red[c][y] = static_cast<uint8_t>(Clamp255((1904000 * y + 2609823 * c - 363703744) / 1635200));
                blue[c][y] = static_cast<uint8_t>(Clamp255((952000 * y + 1649289 * c - 225932192) / 817600));
            }
        for (int y = 0; y < 256; y++)
            greenLuma[y] = 3827562 * y;
    }
};

const YUVTables &Tables()
{
    static const YUVTables tables;
    return tables;
}

// The green numerator is below 2^31; a negative one truncates to 0 or below.
inline uint32_t Green(int32_t numerator)
{
    if (numerator <= 0) return 0;
    uint32_t g = static_cast<uint32_t>(numerator) / 3287200u;
    return g > 255 ? 255 : g;
}

// The AVX2 rows rest on exact rewrites of the formulas (a negative quotient limits to 0
// whether it is truncated or floored, so floors serve). Red is
// floor((85 x 22400 Y + t) / (73 x 22400)) with t = 2609823 V - 363703744, which equals
// floor((85 Y + floor(t / 22400)) / 73); blue likewise with 11200. Green, with its chroma part
// c and both halved, is floor((1913781 Y + c') / 1643600) with c' = floor(c / 2); as
// 73 x 1913781 = 85 x 1643600 + 13, it equals floor((85 Y + T + [13 Y >= E]) / 73) with
// T = floor(73 c' / 1643600) and E = 1643600 - (73 c' mod 1643600). Every term then fits 16
// bits: 16 pixels per register, the per-sample terms from tables. The tests compare all 2^24
// samples with the formulas.

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One entry per chroma sample (U, V) with the four 16-bit terms: green's T + 1, the least Y
// from which 13 Y >= E (256 for none), red's and blue's.
struct YUVVectorTables {
    uint64_t terms[65536]; // [U << 8 | V]
    YUVVectorTables()
    {
        auto word = [](int64_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
        for (int u = 0; u < 256; u++)
            for (int v = 0; v < 256; v++) {
                const int64_t half = FloorDiv(447306710LL - 1287801LL * u - 2672387LL * v, 2);
                const int64_t T = FloorDiv(73 * half, 1643600), E = 1643600 - (73 * half - T * 1643600);
                const int64_t red = FloorDiv(2609823LL * v - 363703744, 22400);
                const int64_t blue = FloorDiv(1649289LL * u - 225932192, 11200);
                terms[u << 8 | v] = word(T + 1) | word((std::min<int64_t>(E, 3316) + 12) / 13) << 16 |
                                    word(red) << 32 | word(blue) << 48;
            }
    }
};

const YUVVectorTables &VectorTables()
{
    static const YUVVectorTables tables;
    return tables;
}

// floor(m / 73) for m = 85 Y + term in signed 16-bit lanes. A sum that saturates gives more
// than 255 either way, and 28729 / 2^21 is exact wherever the channel does not limit to 255
// (the tests compare all samples); a negative m gives a negative result, limited to 0 later.
__attribute__((target("avx2"))) inline __m256i Channel(__m256i y85, __m256i term)
{
    return _mm256_srai_epi16(_mm256_mulhi_epi16(_mm256_adds_epi16(y85, term), _mm256_set1_epi16(28729)), 5);
}

// 16 pixels of one row from the chroma terms of their 8 samples. The lanes hold the pixels in
// the order 0-3, 8-11 | 4-7, 12-15, which the byte unpacking at the end puts back in order.
__attribute__((target("avx2"))) inline void Row16(const uint8_t *ys, uint32_t *out, __m256i times85,
                                                  __m256i red, __m256i green, __m256i edge, __m256i blue)
{
    const __m256i y = _mm256_permute4x64_epi64(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ys))), 0xD8);
    const __m256i y85 = _mm256_mullo_epi16(y, times85);
    const __m256i r = Channel(y85, red), b = Channel(y85, blue);
    // The compare gives -1 below the edge: green's term already holds the 1 it takes away.
    const __m256i g = Channel(_mm256_add_epi16(y85, _mm256_cmpgt_epi16(edge, y)), green);
    const __m256i br = _mm256_packus_epi16(b, r), g0 = _mm256_packus_epi16(g, _mm256_setzero_si256());
    const __m256i bg = _mm256_unpacklo_epi8(br, g0), r0 = _mm256_unpackhi_epi8(br, g0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_unpacklo_epi16(bg, r0));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), _mm256_unpackhi_epi16(bg, r0));
}

// Two rows sharing one chroma row (the second may be none), 16 pixels per step, where the
// processor has AVX2. The chroma terms of a stretch of samples are looked up first, then
// serve both rows. Returns how many pixels of each row it wrote.
__attribute__((target("avx2"))) int YUVRowsAvx2(const uint8_t *y0, const uint8_t *y1, const uint8_t *us,
                                                const uint8_t *vs, uint32_t *o0, uint32_t *o1, int width)
{
    const YUVVectorTables &t = VectorTables();
    const __m256i lowWords = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1,
                                              4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i highWords = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3,
                                               2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
    // One multiply beats the shifts and adds the compiler would make of a known 85.
    __m256i times85 = _mm256_set1_epi16(85);
    asm("" : "+x"(times85));
    constexpr int Stretch = 256; // chroma samples
    alignas(32) uint64_t terms[Stretch];
    const int full = width & ~15;
    for (int from = 0; from < full; from += 2 * Stretch) {
        const int to = std::min(full, from + 2 * Stretch), first = from / 2, count = (to - from) / 2;
        // Four samples per step from 32-bit reads, in plain registers (count is a multiple of 8).
        for (int k = 0; k < count; k += 4) {
            uint32_t u4, v4;
            std::memcpy(&u4, us + first + k, 4);
            std::memcpy(&v4, vs + first + k, 4);
            // Keeps the compiler from turning these loads into slower emulated gathers.
            asm("" : "+r"(u4), "+r"(v4));
            for (int n = 0; n < 4; n++, u4 >>= 8, v4 >>= 8)
                terms[k + n] = t.terms[(u4 & 0xFF) << 8 | (v4 & 0xFF)];
        }
        for (int j = from; j < to; j += 16) {
            const int k = (j - from) / 2;
            // Eight entries: green and edge words in one register, red and blue in the other,
            // samples 0, 1, 4, 5 | 2, 3, 6, 7 as the rows want them; then each word twice, once
            // per pixel of its sample.
            const __m256 a =
                _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i *>(terms + k)));
            const __m256 b =
                _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i *>(terms + k + 4)));
            const __m256i ge = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
            const __m256i rb = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
            const __m256i g = _mm256_shuffle_epi8(ge, lowWords), e = _mm256_shuffle_epi8(ge, highWords);
            const __m256i r = _mm256_shuffle_epi8(rb, lowWords), bl = _mm256_shuffle_epi8(rb, highWords);
            Row16(y0 + j, o0 + j, times85, r, g, e, bl);
            if (y1) Row16(y1 + j, o1 + j, times85, r, g, e, bl);
        }
    }
    return full;
}

// Pixels from..width of one ARGB row through the portable tables.
void YUVRowARGB(const uint8_t *ys, const uint8_t *us, const uint8_t *vs, uint32_t *o, int from, int width)
{
    const YUVTables &t = Tables();
    for (int j = from; j < width; j++) {
        const int u = us[j >> 1], v = vs[j >> 1], y = ys[j];
        const int32_t chroma = 447306710 - 1287801 * u - 2672387 * v;
        o[j] = (uint32_t{t.red[v][y]} << 16) | (Green(t.greenLuma[y] + chroma) << 8) | t.blue[u][y];
    }
}

} // namespace

void YUVToRGB(YUVFrameJob *job)
{
    const int w = job->sourceWidth, h = job->sourceHeight, bpp = job->bytesPerPixel, f = job->pixelFormat;
    if (bpp < 2 || bpp > 4) return;
    auto row = [job, bpp](int r) {
        return static_cast<uint8_t *>(job->destination) + int64_t{r} * job->destinationRowLength * bpp;
    };
    if (f == PIXFMT_ARGB32) {
        const bool avx2 = KernelsUseAvx2();
        for (int r = 0; r < h; r += 2) {
            const uint8_t *y0 = job->planes[0] + int64_t{r} * job->pitches[0];
            const uint8_t *y1 = r + 1 < h ? y0 + job->pitches[0] : nullptr;
            const uint8_t *us = job->planes[1] + int64_t{r / 2} * job->pitches[1];
            const uint8_t *vs = job->planes[2] + int64_t{r / 2} * job->pitches[2];
            auto *o0 = reinterpret_cast<uint32_t *>(row(r));
            auto *o1 = y1 ? reinterpret_cast<uint32_t *>(row(r + 1)) : nullptr;
            const int done = avx2 ? YUVRowsAvx2(y0, y1, us, vs, o0, o1, w) : 0;
            YUVRowARGB(y0, us, vs, o0, done, w);
            if (y1) YUVRowARGB(y1, us, vs, o1, done, w);
        }
        return;
    }
    for (int r = 0; r < h; r++) {
        const uint8_t *ys = job->planes[0] + int64_t{r} * job->pitches[0];
        const uint8_t *us = job->planes[1] + int64_t{r / 2} * job->pitches[1];
        const uint8_t *vs = job->planes[2] + int64_t{r / 2} * job->pitches[2];
        uint8_t *to = row(r);
        for (int j = 0; j < w; j++)
            StoreRGB(to + int64_t{j} * bpp, f, bpp, YUVToRGBPixel(ys[j], us[j >> 1], vs[j >> 1]));
    }
}

void ScaleYUVToRGB(YUVFrameJob *job)
{
    const int bpp = job->bytesPerPixel, f = job->pixelFormat;
    if (bpp < 2 || bpp > 4 || job->destinationWidth <= 0 || job->destinationHeight <= 0) return;
    uint32_t step = static_cast<uint32_t>(static_cast<float>(job->sourceWidth) /
                                          static_cast<float>(job->destinationWidth) * 65536.0f);
    float ratio = static_cast<float>(job->sourceHeight) / static_cast<float>(job->destinationHeight),
          accumulator = 0.0f;
    int sourceRow = 0;
    for (int r = 0; r < job->destinationHeight; r++) {
        if (r) {
            accumulator += ratio;
            sourceRow = std::min(static_cast<int>(accumulator), job->sourceHeight - 1);
        }
        const uint8_t *ys = job->planes[0] + int64_t{sourceRow} * job->pitches[0];
        const uint8_t *us = job->planes[1] + int64_t{sourceRow / 2} * job->pitches[1];
        const uint8_t *vs = job->planes[2] + int64_t{sourceRow / 2} * job->pitches[2];
        uint8_t *to = static_cast<uint8_t *>(job->destination) + int64_t{r} * job->destinationRowLength * bpp;
        uint64_t position = 0;
        for (int j = 0; j < job->destinationWidth; j++, position += step) {
            int x = static_cast<int>(std::min<uint64_t>(position >> 16, uint64_t(job->sourceWidth - 1)));
            StoreRGB(to + int64_t{j} * bpp, f, bpp, YUVToRGBPixel(ys[x], us[x >> 1], vs[x >> 1]));
        }
    }
}
