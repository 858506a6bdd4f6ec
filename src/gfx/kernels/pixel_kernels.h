// Software pixel kernels on raw pixel memory of 2 or 4 bytes per pixel: rectangle copies
// (plain and through a mask), alpha blends and fills. Row lengths are in pixels; nothing
// is clipped here. Other pixel sizes do nothing.
#pragma once

#include <cstdint>

struct BitMapSpan;

void CopyPixelRect(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                   int height, int sourceRowLength, int destinationRowLength, int bytesPerPixel);
// Rows sy .. sy + height - 1 of each span to the same columns and rows moved by (offsetX,
// offsetY), row after row across all spans. Source and destination do not overlap.
void CopyPixelColumns(const void *source, void *destination, const BitMapSpan *spans, int count, int sy,
                      int height, int offsetX, int offsetY, int sourceRowLength, int destinationRowLength,
                      int bytesPerPixel);
// The mask is addressed at the source coordinates.
void CopyPixelRectMasked(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                         int height, int sourceRowLength, int destinationRowLength, const uint8_t *mask,
                         int maskBytesPerRow, int bytesPerPixel);
// Modes: 0 blend by the source alpha, 1 copy where it is not 0, 2 composite over a
// destination with its own alpha (the second plane, read at destination coordinates).
void BlendAlphaPixels(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                      int height, int sourceRowLength, int destinationRowLength, const uint8_t *alpha,
                      int alphaBytesPerRow, const uint8_t *secondAlpha, int secondBytesPerRow,
                      int pixelFormat, int bytesPerPixel, int mode);
// Two ARGB pictures mixed into a third place (pointers at each rectangle's first pixel): each
// colour channel becomes under + ((level x (over - under)) >> 8), the alpha byte 0. The output
// may be one of the inputs, never overlap them otherwise.
void MixPixelRect32(uint32_t *out, int outRowLength, const uint32_t *under, int underRowLength,
                    const uint32_t *over, int overRowLength, int width, int height, int level);
// Mode 0 on one row of ARGB words whose destination pixels start as those of under: the
// result of copying under to out and blending in over it, in one pass. Out may be in or
// under.
void BlendRowARGBOver(const uint32_t *in, const uint32_t *under, uint32_t *out, const uint8_t *alpha,
                      int width);
// One colour (ARGB) drawn through an 8-bit coverage plane whose first byte lies at coverage:
// 0 keeps a pixel, 255 stores the colour, anything else blends towards it.
void BlendColourThroughAlpha(void *pixels, int x, int y, int width, int height, int rowLength,
                             const uint8_t *coverage, int coverageBytesPerRow, uint32_t colour,
                             int pixelFormat);
// Level 255 fills with the colour; any other level tints towards it.
void FillPixelRect(void *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                   int rowLength, int pixelFormat);
// FillPixelRect at full level with stores that bypass the cache, for pixels that another
// process reads next (a window's own pixels, which the window system copies).
void StreamPixelRect(void *pixels, int x, int y, int width, int height, uint32_t colour, int rowLength,
                     int pixelFormat);
// ARGB words copied with the alpha byte set, rows strides apart in bytes, for a window's own
// pixels: a large rectangle goes with stores that bypass the cache, since the window system
// reads it next and it would only push the rest out of the cache.
void CopyOpaqueWindowRect32(const uint32_t *source, int64_t sourceStride, uint32_t *destination,
                            int64_t destinationStride, int width, int height);
// The alpha byte of count ARGB words set to 0, for pictures that carry no alpha.
void ClearAlphaBytes(uint32_t *pixels, int64_t count);
// Clipped to width x height.
void DrawPixelLine(void *pixels, int x1, int y1, int x2, int y2, uint32_t colour, int opacity,
                   int pixelFormat, int rowLength, int width, int height);

// The shared blend: D moves towards S by coverage A as D + floor(A x (S - D) / 256).
inline int BlendChannel(int d, int s, int a)
{
    return d + ((a * (s - d)) >> 8);
}
// Blends two ARGB words channel by channel; the result's alpha byte is 0.
inline uint32_t BlendARGB(uint32_t d, uint32_t s, int a)
{
    uint32_t r = static_cast<uint32_t>(BlendChannel((d >> 16) & 0xFF, (s >> 16) & 0xFF, a)) & 0xFF;
    uint32_t g = static_cast<uint32_t>(BlendChannel((d >> 8) & 0xFF, (s >> 8) & 0xFF, a)) & 0xFF;
    uint32_t b = static_cast<uint32_t>(BlendChannel(d & 0xFF, s & 0xFF, a)) & 0xFF;
    return (r << 16) | (g << 8) | b;
}
// Blends two PIXFMT_RGB16 values field by field.
inline uint16_t BlendRGB16(uint16_t d, uint16_t s, int a)
{
    int r = BlendChannel(d >> 11, s >> 11, a) & 31;
    int g = BlendChannel((d >> 5) & 63, (s >> 5) & 63, a) & 63;
    int b = BlendChannel(d & 31, s & 31, a) & 31;
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}
