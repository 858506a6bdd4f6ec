// Pixel filters that work in place on bitmaps: colour filters (tint, mix, grey, invert,
// solarize, gamma, contrast, modulate, sepia, normalize, colour replacement, transparent-colour
// masks), convolution (blur, emboss, edge, sharpen), charcoal, oil paint and blurred shadow
// alpha channels. Each front-end locks the bitmap and calls the kernel for its pixel size (2 or
// 4 bytes); 3-byte formats are left alone. 32-bit kernels work on 0xAARRGGBB words and write
// the alpha byte as 0 (inversion excepted); 16-bit kernels work on PIXFMT_RGB16 words.
#pragma once

#include "gfx/bitmap/bitmap.h"

#include <cstdint>

// ---- Colour filters: kernels ----------------------------------------------------------------

// Tints the rectangle towards the colour: c' = c + ((level x (k - c)) >> 8) per channel.
// The 32-bit kernel takes an ARGB colour; the 16-bit one a PIXFMT_RGB16 value, and works on the
// 5/6-bit fields. The pixels are in the given format.
void TintPixels32(uint32_t *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                  int rowLength, int pixelFormat = PIXFMT_ARGB32);
void TintPixels16(uint16_t *pixels, int x, int y, int width, int height, uint16_t colour, int level,
                  int rowLength, int pixelFormat = PIXFMT_RGB16);

// d' = s + (((255 - level) x (d - s)) >> 8) where the source mask bit is set (every pixel
// without mask bits). The mask bit of source pixel (sx + j, sy + i) is tested.
void MixPixels32(uint32_t *destination, int dx, int dy, int destinationRowLength, const uint32_t *source,
                 int sx, int sy, int sourceRowLength, int width, int height, int level, const uint8_t *mask,
                 int maskBytesPerRow, int pixelFormat);
void MixPixels16(uint16_t *destination, int dx, int dy, int destinationRowLength, const uint16_t *source,
                 int sx, int sy, int sourceRowLength, int width, int height, int level, const uint8_t *mask,
                 int maskBytesPerRow, int pixelFormat);

void GrayPixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int blackAndWhite);
void GrayPixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int blackAndWhite);
void InvertPixels32(uint32_t *pixels, int width, int height, int rowLength);
void InvertPixels16(uint16_t *pixels, int width, int height, int rowLength);
void SolarizePixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold);
void SolarizePixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold);

struct GammaJob {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    int32_t pixelFormat;
    const uint8_t *red;
    const uint8_t *green;
    const uint8_t *blue;
    int32_t flags; // 1 red, 2 green, 4 blue
};
void MakeGammaTable(uint8_t table[256], double gamma);
void GammaPixels32(const GammaJob *job);
void GammaPixels16(const GammaJob *job);

// One pixel through the contrast curve; sign +1 sharpens, -1 softens.
void ContrastRGB(int *red, int *green, int *blue, int sign);
void ContrastPixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int sign);
void ContrastPixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int sign);

struct ModulateJob {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    int32_t pixelFormat;
    int32_t lightness; // percentages, 100 = unchanged
    int32_t saturation;
    int32_t hue;
};
void RGBToHSL(int red, int green, int blue, double *hue, double *saturation, double *lightness);
void ModulateRGB(int *red, int *green, int *blue, int lightness, int saturation, int hue);
void ModulatePixels32(const ModulateJob *job);
void ModulatePixels16(const ModulateJob *job);

void SepiaPixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold);
void SepiaPixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold);

struct NormalizeJob {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    int32_t lowCount;
    int32_t highCount;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
};
// The grey levels where the running sums pass the low count (from 0) and the high count
// (from 255).
void HistogramBounds(const uint32_t histogram[256], int64_t total, int64_t lowCount, int64_t highCount,
                     int *low, int *high);
void NormalizePixels(const NormalizeJob *job);

// The list is {old, new, old, new, ..., -1} in the pixels' format; replacements chain.
void ReplaceColors32(uint32_t *pixels, int width, int height, const int32_t *colours, int rowLength,
                     uint32_t compareMask);
void ReplaceColors16(uint16_t *pixels, int width, int height, const int32_t *colours, int rowLength);

// Sets a mask bit for every pixel whose colour (compare mask applied) differs from the key.
void KeyColorToMask32(const uint32_t *pixels, int width, int height, int rowLength, uint32_t key,
                      uint32_t compareMask, uint8_t *mask, int maskBytesPerRow);
void KeyColorToMask16(const uint16_t *pixels, int width, int height, int rowLength, uint16_t key,
                      uint8_t *mask, int maskBytesPerRow);

// ---- Colour filters: front-ends ---------------------------------------------------------------
// Width and height count from the bitmap's top-left pixel and are limited to the bitmap. A
// caller that holds a lock on the bitmap passes it; the front-end then neither locks nor
// unlocks. A lock that fails gives ERR_LOCKBMAP and changes nothing.

ErrorCode TintBitMap(BitMap *bitmap, int x, int y, int width, int height, uint32_t colour, int level);
ErrorCode MixBitMaps(BitMap *destination, BitMap *source, BitMap *sourceMask, int dx, int dy, int sx, int sy,
                     int width, int height, int level, BitMap *sourceAlpha, int alphaWidth, int alphaHeight);
ErrorCode GrayBitMap(BitMap *bitmap, int width, int height, int blackAndWhite, BitMapLock *lock);
ErrorCode InvertBitMap(BitMap *bitmap, int width, int height, BitMapLock *lock);
ErrorCode SolarizeBitMap(BitMap *bitmap, int width, int height, int threshold);
ErrorCode GammaBitMap(BitMap *bitmap, int width, int height, double red, double green, double blue);
ErrorCode ContrastBitMap(BitMap *bitmap, int width, int height, int sharpen, int passes, BitMapLock *lock);
ErrorCode ModulateBitMap(BitMap *bitmap, int width, int height, double brightness, double saturation,
                         double hue);
ErrorCode SepiaBitMap(BitMap *bitmap, int width, int height, int threshold);
ErrorCode NormalizeBitMap(BitMap *bitmap, int width, int height, BitMapLock *lock);
// A new mask (friend of the bitmap) with clear bits where the colour is the key, or none.
BitMap *MaskFromKeyColor(BitMap *bitmap, int width, int height, uint32_t key);

// ---- Convolution, shadows and painterly filters ---------------------------------------------

enum ConvolveMode : int {
    CONVOLVE_BLUR = 98,
    CONVOLVE_EMBOSS = 101,
    CONVOLVE_EDGE = 103,
    CONVOLVE_SHARPEN = 115
};

struct ConvolveJob {
    void *pixels; // or none
    int32_t width;
    int32_t height;
    int32_t rowLength;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    uint8_t *alpha; // or none
    int32_t alphaBytesPerRow;
    double radius;
    double sigma;
    int32_t mode;
};

struct OilPaintJob {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    int32_t pixelFormat;
    double radius;
};

int KernelWidth1D(double radius, double sigma);
int KernelWidth2D(double radius, double sigma);
// Both planes of the job; ERR_MEM (the planes unchanged) when the working copies cannot be
// had. Kernels wider than the image leave it unchanged and succeed.
ErrorCode ConvolvePixels(const ConvolveJob *job);
ErrorCode OilPaintPixels32(const OilPaintJob *job);
ErrorCode OilPaintPixels16(const OilPaintJob *job);

ErrorCode ConvolveBitMap(int mode, BitMap *bitmap, BitMap *alpha, int width, int height, double radius,
                         double sigma, BitMapLock *lock);
ErrorCode CharcoalBitMap(BitMap *bitmap, BitMap *alpha, int width, int height, double radius, double sigma);
ErrorCode OilPaintBitMap(BitMap *bitmap, int width, int height, double radius);
// A new alpha channel of (width + 2r) x (height + 2r), r the truncated radius, or none.
BitMap *CreateShadowAlpha(BitMap *alpha, BitMap *mask, int x, int y, int width, int height, double radius,
                          double sigma, int value, int solid, int smoothAgain);
