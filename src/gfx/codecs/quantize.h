// Colour quantization of pixel buffers to palettes of at most 256 entries.
#pragma once

#include <cstdint>

// Reduces the pixels to at most *colourCount palette entries (0x00RRGGBB) and one index per
// pixel; the key colour (or -1) keeps an entry of its own. Returns 1, or 0 without memory.
int QuantizeARGB(const void *pixels, int pixelFormat, int bytesPerPixel, int width, int height, int rowLength,
                 uint8_t *indices, uint32_t *palette, int *colourCount, int32_t keyColour, int reserve,
                 int dither, int *keyIndex);
