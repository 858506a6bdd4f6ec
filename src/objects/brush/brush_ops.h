// Brush image operations below the commands: planes replaced only once the new ones exist,
// the transform and distortion cores, transparency planes, the visible rectangle, colour
// replacement, flood fills, pixel exchange with ARGB words and shadow and border brushes.
#pragma once

#include "objects/brush/brush.h"

#include <cstdint>

struct TransformMatrix;

// Stores the new planes and size, freeing each old plane that the new set does not reuse.
void ReplaceBrushPlanes(BrushRecord *brush, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width,
                        int height);
// The brush through the 2 x 2 matrix: raster planes by the transform kernel, a vector brush
// rendered again (and marked transformed). The brush is unchanged on failure.
ErrorCode TransformBrushRecord(VmState *state, BrushRecord *brush, const TransformMatrix *matrix, int smooth);
// The distortion kernel on every plane; the brush is unchanged on failure.
ErrorCode DistortBrushRecord(BrushRecord *brush, int method, int count, const double *numbers, int smooth);
// The part x, y, width, height (inside the brush) replaces the planes.
ErrorCode CropBrushRecord(BrushRecord *brush, int x, int y, int width, int height);
// The smallest rectangle holding every visible pixel: 0 and the rectangle, 1 when the brush
// has no mask and no alpha channel (nothing to trim), 1383 when nothing is visible.
ErrorCode FindVisibleRect(const BrushRecord *brush, int *x, int *y, int *width, int *height);
// MASK (28), ALPHACHANNEL (30) or -1 (neither); 1055 for another mode, 1565, 1564.
ErrorCode ChangeBrushTransparencyRecord(BrushRecord *brush, int mode);
// A mask from the key colour, the alpha channel dropped; -1 drops only the mask. 1000 when
// the mask cannot be made.
ErrorCode SetBrushKeyColour(BrushRecord *brush, int32_t colour);
// Pairs of 0xRRGGBB colours {old, new, ...}; 1152 or 1000.
ErrorCode ReplaceBrushColours(BrushRecord *brush, const uint32_t *pairs, int pairCount);
// The scanline fill from x, y through the pixels that differ from the border colour; 1152, 1000.
ErrorCode FloodFillBrush(BrushRecord *brush, int x, int y, uint32_t border, uint32_t fill);
// The colour (0xRRGGBB) and opacity (mask bit, alpha value, or -1 without both) at x, y;
// 4294967295 and -1 outside the brush.
void ReadBrushPixelAt(BrushRecord *brush, int x, int y, uint32_t *colour, int *opacity);
// Writes the colour's RGB and, with an opacity other than -1, the mask bit or alpha value.
void WriteBrushPixelAt(BrushRecord *brush, int x, int y, uint32_t colour, int opacity);
// 1 when the mask has no set bit or the alpha channel is all 0; 0 otherwise and without both.
int IsBrushRecordEmpty(const BrushRecord *brush);
// width x height words 0xAARRGGBB row by row into out; the alpha byte inverted with the flag. 1152.
ErrorCode BrushToARGBWords(BrushRecord *brush, int inverted, uint32_t *out);
// Planes from ARGB words: the colour bitmap, and a mask (mode 28) or an alpha channel
// (mode 30) from the top byte (inverted with the flag). 1522, 1565, 1564, 1152.
ErrorCode ARGBWordsToPlanes(const uint32_t *words, int width, int height, int mode, int inverted,
                            BitMap **bitmap, BitMap **mask, BitMap **alpha);
// The planes of a shadow (or border) brush of the source: larger by twice the radius on
// each axis, filled with the colour's RGB, its alpha channel the blurred shape of the
// source. 1055 for a radius below 1, 1522 when the size exceeds the bitmap limits, 1000.
ErrorCode MakeShadowPlanes(const BrushRecord *source, uint32_t colour, double radius, double sigma,
                           int border, BitMap **bitmap, BitMap **alpha, int *width, int *height);
