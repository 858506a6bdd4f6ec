// New bitmaps from existing ones by geometry: scaling, copying parts, flipping in place,
// and transforming through a matrix with fast quarter turns. Each front-end creates and
// frees bitmaps, locks them, routes video bitmaps to the display adapter and reports
// errors; on failure everything it made is freed and the outs are left untouched.
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/matrix.h"

#include <cstdint>

// A destination that is the bitmap itself is refused with 1055. With a destination, the mask
// and alpha are scaled only into planes the caller hands in through *outMask and *outAlpha
// (at their top-left; too small, or the source plane itself: 1055); the outs are not written.
ErrorCode ScaleBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, BitMap *destination,
                      int sourceWidth, int sourceHeight, int newWidth, int newHeight, int smooth,
                      DisplayObject *display, BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha);
// Returns the destination buffer (a new one of newWidth x newHeight when none is given), or
// none when memory runs out.
uint32_t *ScaleARGB(const uint32_t *source, int x, int y, int sourceWidth, int sourceHeight,
                    uint32_t *destination, int dx, int dy, int newWidth, int newHeight, int sourceRowLength,
                    int destinationRowLength, int pixelFormat, int smooth);
ErrorCode CopyBitMapPart(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                         int videoCopy, int transparent, DisplayObject *sourceDisplay,
                         DisplayObject *targetDisplay, BitMap **outBitMap, BitMap **outMask,
                         BitMap **outAlpha);
ErrorCode FlipBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int horizontal);
ErrorCode ReadVideoBitMapARGB(BitMap *video, int x, int y, int width, int height, int *outHasAlpha,
                              uint32_t **outBuffer);
ErrorCode TransformBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                          const TransformMatrix *matrix, int smooth, DisplayObject *display,
                          BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha, int *outWidth,
                          int *outHeight);

// The process-wide smooth step tables of ScaleBitMap: grown on demand, never shrunk.
ErrorCode EnsureScaleTables(int width, int height, int *xCapacity, int *yCapacity, uint32_t **xTable,
                            uint32_t **yTable);
void FreeScaleTables();
