// Planar YUV 4:2:0 frames to RGB pixels with the BT.601 studio-range integer formulas,
// at the same size or scaled nearest-neighbour.
#include "gfx/kernels/scale_kernels.h"

#include "gfx/bitmap/bitmap.h"

#include <algorithm>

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
            for (int j = 0; j < w; j += 2) {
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
