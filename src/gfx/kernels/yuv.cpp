// Planar YUV 4:2:0 frames to RGB pixels with the BT.601 studio-range integer formulas,
// at the same size or scaled nearest-neighbour.
#include "gfx/kernels/scale_kernels.h"

#include "gfx/bitmap/bitmap.h"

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

// floor(max(n, 0) / (2^shiftIn x q)) per 32-bit lane, exactly: after the power of two the
// quotient by the odd q is a multiply by ceil(2^shiftOut / q) and a shift, exact for the
// numerators' range (the error of the magic number times the numerator stays below 2^shiftOut).
template <int ShiftIn, uint32_t Q, int ShiftOut>
__attribute__((target("avx2"))) inline __m256i DivideLanes(__m256i n)
{
    constexpr uint32_t magic = static_cast<uint32_t>((uint64_t{1} << ShiftOut) / Q + 1);
    n = _mm256_srli_epi32(_mm256_max_epi32(n, _mm256_setzero_si256()), ShiftIn);
    const __m256i m = _mm256_set1_epi32(static_cast<int>(magic));
    __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, m), ShiftOut);
    __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), ShiftOut);
    return _mm256_min_epi32(_mm256_or_si256(even, _mm256_slli_epi64(odd, 32)), _mm256_set1_epi32(255));
}

__attribute__((target("avx2"))) inline __m256i Times(__m256i x, int k)
{
    return _mm256_mullo_epi32(x, _mm256_set1_epi32(k));
}

// Eight ARGB pixels per step from the formulas in 32-bit lanes, where the processor has AVX2.
// Returns how many pixels of the row it wrote.
__attribute__((target("avx2"))) int YUVRowAvx2(const uint8_t *ys, const uint8_t *us, const uint8_t *vs,
                                               uint32_t *out, int width)
{
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        __m128i y8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(ys + j));
        uint32_t u4, v4;
        std::memcpy(&u4, us + j / 2, 4);
        std::memcpy(&v4, vs + j / 2, 4);
        __m128i u8 = _mm_cvtsi32_si128(static_cast<int>(u4)), v8 = _mm_cvtsi32_si128(static_cast<int>(v4));
        __m256i y = _mm256_cvtepu8_epi32(y8);
        __m256i u = _mm256_cvtepu8_epi32(_mm_unpacklo_epi8(u8, u8));
        __m256i v = _mm256_cvtepu8_epi32(_mm_unpacklo_epi8(v8, v8));
        __m256i nr = _mm256_add_epi32(_mm256_add_epi32(Times(y, 1904000), Times(v, 2609823)),
                                      _mm256_set1_epi32(-363703744));
        __m256i ng = _mm256_add_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(Times(y, 3827562), Times(u, 1287801)), Times(v, 2672387)),
            _mm256_set1_epi32(447306710));
        __m256i nb = _mm256_add_epi32(_mm256_add_epi32(Times(y, 952000), Times(u, 1649289)),
                                      _mm256_set1_epi32(-225932192));
        __m256i r = DivideLanes<7, 12775, 38>(nr), g = DivideLanes<5, 102725, 43>(ng),
                b = DivideLanes<6, 12775, 37>(nb);
        __m256i rgb = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), rgb);
    }
    return j;
}

} // namespace

void YUVToRGB(YUVFrameJob *job)
{
    const int w = job->sourceWidth, h = job->sourceHeight, bpp = job->bytesPerPixel, f = job->pixelFormat;
    if (bpp < 2 || bpp > 4) return;
    const YUVTables &t = Tables();
    for (int r = 0; r < h; r++) {
        const uint8_t *ys = job->planes[0] + int64_t{r} * job->pitches[0];
        const uint8_t *us = job->planes[1] + int64_t{r / 2} * job->pitches[1];
        const uint8_t *vs = job->planes[2] + int64_t{r / 2} * job->pitches[2];
        uint8_t *to = static_cast<uint8_t *>(job->destination) + int64_t{r} * job->destinationRowLength * bpp;
        if (f == PIXFMT_ARGB32) {
            auto *o = reinterpret_cast<uint32_t *>(to);
            static const bool avx2 = __builtin_cpu_supports("avx2");
            for (int j = avx2 ? YUVRowAvx2(ys, us, vs, o, w) : 0; j < w; j += 2) {
                const int u = us[j >> 1], v = vs[j >> 1];
                const uint8_t *red = t.red[v], *blue = t.blue[u];
                const int32_t chroma = 447306710 - 1287801 * u - 2672387 * v;
                const int y0 = ys[j];
                o[j] = (uint32_t{red[y0]} << 16) | (Green(t.greenLuma[y0] + chroma) << 8) | blue[y0];
                if (j + 1 < w) {
                    const int y1 = ys[j + 1];
                    o[j + 1] = (uint32_t{red[y1]} << 16) | (Green(t.greenLuma[y1] + chroma) << 8) | blue[y1];
                }
            }
            continue;
        }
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
