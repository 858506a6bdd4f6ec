// Putting one rendered glyph image into a target: clipped to a clip rectangle and to the
// target, drawn into a 1-bit mask or an 8-bit alpha plane, or in a colour into a bitmap.
// Shared by the FreeType and native engines.
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "text/font/font_engine.h"

#include <cstdint>

struct GlyphImage {
    const uint8_t *data;
    int32_t pitch; // bytes per row
    int32_t width;
    int32_t rows;
    int32_t oneBit; // 1: a bit per pixel, highest bit first; 0: a byte of coverage
};

// The destination rectangle (dx, dy, width, height) of a glyph image cut to the clip
// rectangle (none: the whole target) and to the target; sx, sy move with a cut left or top
// edge. 0 when nothing is left.
int ClipGlyphRect(int64_t *dx, int64_t *dy, int *sx, int *sy, int *width, int *height, const FontClip *clip,
                  const BitMap *target);

// The plane a run in mask mode draws into: target when it is a plane, else targetMask.
BitMap *FontMaskPlane(BitMap *target, BitMap *targetMask);

// Into a mask every set pixel sets its bit; into an alpha plane every non-zero coverage byte
// (or set bit, as 255) replaces the plane's byte. Rectangle already clipped.
void PutGlyphInPlane(BitMap *plane, int dx, int dy, const GlyphImage &glyph, int sx, int sy, int width,
                     int height);
// Fills the colour through the glyph's bits or draws it through its coverage.
void PutGlyphInBitMap(BitMap *target, int dx, int dy, const GlyphImage &glyph, int sx, int sy, int width,
                      int height, uint32_t colour);
