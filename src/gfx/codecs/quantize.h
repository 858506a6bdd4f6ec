// Colour quantization: at most 256 palette colours and one index per pixel, exact when the
// picture has few enough colours, else median cut over a 5-6-5 histogram with an inverse
// colour map filled block by block, optionally with Floyd-Steinberg dithering.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"

#include <cstdint>

struct BitMap;

struct QuantizeJob {
    const void *pixels;    // first pixel
    int32_t pixelFormat;   // PIXFMT_*
    int32_t bytesPerPixel; // 2, 3 or 4
    int32_t width;
    int32_t height;
    int32_t rowLength;    // pixels
    uint8_t *indices;     // width x height bytes, rows without gaps
    uint32_t *palette;    // at least 256 entries, written as 0x00RRGGBB
    int32_t *colourCount; // in: most colours wanted; out: palette entries
    int32_t keyColour;    // 0x00RRGGBB or -1
    int32_t reserve;      // keep one entry free after the colours
    int32_t dither;
    int32_t done;     // out: 1 when palette and indices were produced
    int32_t keyIndex; // out: palette index of the key colour, or -1
};

// One cell range of the 32 x 64 x 32 histogram.
struct ColorBox {
    int32_t rmin, rmax;
    int32_t gmin, gmax;
    int32_t bmin, bmax;
    int64_t volume;
    int64_t colourCount;
};

// The histogram: 32 planes (red) of 64 x 32 cells (green, blue). Counts stop at 65535; after
// the palette is chosen a cell holds palette index + 1, or 0 while not yet computed.
constexpr int kHistRed = 32, kHistGreen = 64, kHistBlue = 32;
constexpr int kHistCells = kHistRed * kHistGreen * kHistBlue;

// Runs the job on any pixel format; returns the done flag (0: out of memory). The key
// index is stored when keyIndex is given.
int QuantizeARGB(const void *pixels, int pixelFormat, int bytesPerPixel, int width, int height, int rowLength,
                 uint8_t *indices, uint32_t *palette, int *colourCount, int keyColour, int reserve,
                 int dither, int *keyIndex);
// Reduces a colour bitmap in place to 1..256 colours. 1000 without memory, 1152 when it
// cannot be locked.
ErrorCode QuantizeBitMap(BitMap *bitmap, int width, int height, int colours, int dither);
// Black and white in place: without dithering the grey filter's black-and-white mode, with
// dithering a two-colour quantization whose index 0 becomes black and the other white.
ErrorCode MonochromeBitMap(BitMap *bitmap, int width, int height, int dither);

// ---- Kernels ----------------------------------------------------------------------------

void QuantizePixels(QuantizeJob *job);
// Shrinks the box to its populated cells and sets its volume and colour count.
void UpdateColorBox(const uint16_t *histogram, ColorBox *box);
// Fills the 4 x 8 x 4 block of inverse-map cells around cell (r, g, b) from the palette.
void FillInverseColorMap(uint16_t *histogram, const int (*colours)[3], int colourCount, int r, int g, int b);
void ClearColorHistogram(uint16_t *histogram);
// R, G and B bytes of the pixel at p in any of the 14 colour formats.
void ReadPixelRGB(const uint8_t *p, int pixelFormat, int bytesPerPixel, int *r, int *g, int *b);
// Writes pixels of index 0 as 0 and the others as white of the format.
void MonochromePixels32(uint32_t *pixels, const uint8_t *indices, int width, int height, int rowLength,
                        int pixelFormat);
void MonochromePixels16(uint16_t *pixels, const uint8_t *indices, int width, int height, int rowLength);
