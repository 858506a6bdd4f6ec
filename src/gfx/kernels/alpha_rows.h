// Rows on processors with AVX2 for one colour or a source row drawn through an 8-bit coverage
// row, the mix of two rows, the scaling of alpha bytes and their clearing, with the same bits as the portable
// loops of pixel_kernels.cpp and planes.cpp.
#pragma once

#include <cstdint>

// ARGB words: coverage 0 keeps the pixel, 255 stores the colour, anything else blends towards
// it (BlendARGB, alpha byte 0).
void BlendColourRowAvx2(uint32_t *out, const uint8_t *coverage, int width, uint32_t colour);
// A source row through a coverage row (BlendAlphaPixels mode 0 on ARGB words): 0 keeps the
// pixel, 255 copies the source pixel, anything else blends towards it with alpha byte 0.
void BlendRowAvx2(uint32_t *out, const uint32_t *in, const uint8_t *coverage, int width);
// Each colour channel becomes under + ((level x (over - under)) >> 8), the alpha byte 0;
// level 0..255. out may be under or over.
void MixRowAvx2(uint32_t *out, const uint32_t *under, const uint32_t *over, int width, int level);
// Each byte becomes intensity x byte / 255 (integer division); intensity 0..255. out may be in.
void ScaleAlphaRowAvx2(uint8_t *out, const uint8_t *in, int64_t count, int intensity);
// The alpha byte of count ARGB words becomes 0.
void ClearAlphaRowAvx2(uint32_t *pixels, int64_t count);
