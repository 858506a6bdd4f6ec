// Colour filters that work in place on pixels: the kernels the bitmap core calls (tints for
// FillPixelRect, the transparent-colour mask for images from ARGB buffers).
#pragma once

#include <cstdint>

// Tints the rectangle towards the colour: c' = c + ((level x (k - c)) >> 8) per channel.
// The 32-bit kernel takes ARGB pixels and colour; the 16-bit one PIXFMT_RGB16 values.
void TintPixels32(uint32_t *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                  int rowLength);
void TintPixels16(uint16_t *pixels, int x, int y, int width, int height, uint16_t colour, int level,
                  int rowLength);
// Sets a mask bit for every pixel whose colour (compare mask applied) differs from the key.
void KeyColorToMask32(const uint32_t *pixels, int width, int height, int rowLength, uint32_t key,
                      uint32_t compareMask, uint8_t *mask, int maskBytesPerRow);
