// Colour blits and pixel access between BitMaps: plain, masked and alpha-blended copies,
// fills, drawing through alpha channels, single pixels, lines, tiles, and reading bitmaps
// back into ARGB buffers. Each operation routes to the display adapter (video bitmaps, or
// ordinary ones it accelerates) or to the software kernels on locked pixels. Nothing is
// clipped here unless the name says so.
#pragma once

#include "gfx/bitmap/bitmap.h"

#include <cstdint>

void CopyBitMapRect(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                    int height);
// CopyBitMapRect of each span's columns over rows sy .. sy + height - 1, to the same place
// moved by (offsetX, offsetY); the rows are copied in turn across all spans.
void CopyBitMapColumns(BitMap *source, BitMap *destination, const BitMapSpan *spans, int count, int sy,
                       int height, int offsetX, int offsetY);
void BltBitMapMasked(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                     int height, BitMap *mask);
void BltBitMapAlpha(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                    int height, BitMap *alpha);
void BltAlphaPixels(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                    int height, BitMap *sourceAlpha, BitMap *destinationAlpha, int mode);

// The bitmap's pixels are ARGB words that the software kernels draw (no display adapter copies
// into it and it is no video bitmap), and it holds the rectangle.
bool IsSoftwareARGBRect(BitMap *bitmap, int x, int y, int width, int height);
// Two pictures mixed straight into a third bitmap: each colour channel at (dx, dy) becomes
// under + ((level x (over - under)) >> 8) of the pictures' pixels at (sx, sy), alpha byte 0;
// level 0..255. Only where all three pass IsSoftwareARGBRect and the destination is neither
// picture; false, with nothing written, otherwise.
bool MixBitMapsInto(BitMap *under, BitMap *over, int sx, int sy, BitMap *destination, int dx, int dy,
                    int width, int height, int level);

void FillBitMapRect(BitMap *bitmap, int x, int y, int width, int height, uint32_t colour);
void FillBitMapThroughMask(BitMap *mask, int mx, int my, BitMap *bitmap, int x, int y, int width, int height,
                           uint32_t colour, const uint8_t *maskData, int maskBytesPerRow);
void BltAlphaChannel(BitMap *alpha, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                     int height, uint32_t colour, int mode, BitMap *destinationAlpha, int level,
                     const uint16_t *coverage, int coverageRowLength, BitMap *texture,
                     const uint8_t *alphaData, int alphaBytesPerRow);
void BltAlphaChannelClipped(BitMap *alpha, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                            int height, int sourceWidth, int sourceHeight, int destinationWidth,
                            int destinationHeight, uint32_t colour, int mode, BitMap *destinationAlpha,
                            int level, const uint16_t *coverage, int coverageRowLength, BitMap *texture);
void WriteBitMapPixel(BitMap *bitmap, int x, int y, uint32_t colourOrMode, int maskFlag);
void DrawBitMapLine(BitMap *bitmap, int x1, int y1, int x2, int y2, uint32_t colour);
// In ARGB mode the texture is an ARGB array and the destination an ARGB buffer.
void TileBitMap(void *destination, int x, int y, int width, int height, void *texture, int offsetX,
                int offsetY, int tileWidth, int tileHeight, int argbMode, int textureRowLength);

uint32_t ReadBitMapPixel(BitMap *bitmap, int x, int y, int maskFlag);
// New ARGB buffers (MemAlloc) owned by the caller, or none.
uint32_t *ReadBitMapRectARGB(BitMap *bitmap, int x, int y, int width, int height, int lockFlags);
uint32_t *BitMapToARGB(BitMap *bitmap, int x, int y, int width, int height, BitMap *mask, BitMap *alpha,
                       int64_t key, int maskToAlpha, int lockFlags);
uint32_t *BitMapToARGBWithAlpha(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height);
