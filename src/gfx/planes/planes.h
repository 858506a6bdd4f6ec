// Mask and alpha planes: rectangle fills, combining one plane into another by a mode,
// conversions between the two kinds, intensity scaling, cropping a mask to the origin,
// inversion and polygon rasterising. Nothing clips unless its name says so.
#pragma once

#include "gfx/bitmap/bitmap.h"

#include <cstdint>

enum MaskMode : int {
    MASKVISIBLE = 0,
    MASKINVISIBLE = 1,
    MASKVANILLACOPY = 2,
    MASKXOR = 3,
    MASKAND = 4,
    MASKOR = 5,
};

struct PolygonPoint {
    int32_t x;
    int32_t y;
};

void FillAlphaRect(BitMap *alpha, int x, int y, int width, int height, int value);
void FillMaskRect(BitMap *mask, int x, int y, int width, int height, int mode);
void SetAlphaWhereMask(BitMap *mask, int mx, int my, BitMap *plane, int px, int py, int width, int height,
                       int value);
void MaskToAlpha(BitMap *mask, int mx, int my, BitMap *alpha, int ax, int ay, int width, int height,
                 int value);
void AlphaToMask(BitMap *alpha, int ax, int ay, BitMap *mask, int mx, int my, int width, int height,
                 int mode);
void CombineMasks(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width, int height,
                  int mode, const uint8_t *sourceData, int sourceBytesPerRow);
void BltAlphaRect(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width, int height,
                  int mode, int value);
void BltAlphaRectClipped(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                         int height, int sourceWidth, int sourceHeight, int destinationWidth,
                         int destinationHeight, int mode, int value);
void ScaleAlphaChannel(BitMap *source, BitMap *destination, int height, int intensity);
ErrorCode CropMaskToOrigin(int *x, int *y, int *width, int *height, BitMap **mask, int copyAnyway,
                           int freeOld);
void InvertBytes(uint8_t *data, int rows, int bytesPerRow);
// Spans are clipped to the mask, whatever points the caller passes.
void FillPolygonMask(BitMap *mask, const PolygonPoint *points, int count, int32_t *work);

// Bit helpers shared by the kernels: bit x of a mask row, most significant bit first.
inline bool MaskBit(const uint8_t *row, int64_t x)
{
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}
inline void SetMaskBit(uint8_t *row, int64_t x)
{
    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}
inline void ClearMaskBit(uint8_t *row, int64_t x)
{
    row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}
