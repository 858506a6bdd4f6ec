// Rows that draw one colour through an 8-bit coverage row on processors with AVX2, with the
// same bits as the portable loop of pixel_kernels.cpp.
#pragma once

#include <cstdint>

// ARGB words: coverage 0 keeps the pixel, 255 stores the colour, anything else blends towards
// it (BlendARGB, alpha byte 0).
void BlendColourRowAvx2(uint32_t *out, const uint8_t *coverage, int width, uint32_t colour);
