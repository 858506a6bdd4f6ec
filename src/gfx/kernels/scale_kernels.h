// Scaling, mirroring and YUV kernels on raw pixel memory described by job records. They
// allocate nothing and cannot fail; 2- and 4-byte pixel formats only (the YUV kernels
// also write 3-byte formats).
#pragma once

#include <cstdint>

struct ScaleJob {
    const void *sourcePixels; // none: scale only the planes
    void *destinationPixels;
    const uint8_t *sourceMask; // the mask row of the rectangle's top row
    uint8_t *destinationMask;
    const uint8_t *sourceAlpha; // the first byte of the rectangle
    uint8_t *destinationAlpha;
    int32_t sourceX; // bit offset of the rectangle in the mask rows
    int32_t sourceY;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t destinationWidth;
    int32_t destinationHeight;
    int32_t sourceRowLength;
    int32_t destinationRowLength;
    int32_t sourceMaskBytesPerRow;
    int32_t destinationMaskBytesPerRow;
    int32_t sourceAlphaBytesPerRow;
    int32_t destinationAlphaBytesPerRow;
    int32_t smooth;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    uint32_t *xTable; // destination width + 1 entries (smooth only)
    uint32_t *yTable;
};

struct MirrorJob {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    uint8_t *mask;
    int32_t maskBytesPerRow;
    uint8_t *alpha;
    int32_t alphaBytesPerRow;
    int32_t horizontal;
    int32_t bytesPerPixel;
    uint8_t *scratch; // one mask row, for a horizontal flip of a mask
};

struct YUVFrameJob {
    const uint8_t *const *planes; // Y, U, V
    const int32_t *pitches;
    void *destination;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t destinationWidth;
    int32_t destinationHeight;
    int32_t destinationRowLength;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
};

// Smooth scaling keeps 16.16 positions in 32-bit tables: sides up to this many pixels.
constexpr int32_t SMOOTH_SCALE_LIMIT = 65535;

void ScalePixels(ScaleJob *job);
void ScaleMaskNearest(ScaleJob *job, float xRatio, float yRatio);
void ScaleAlphaNearest(ScaleJob *job, float xRatio, float yRatio);
void MirrorPixels(MirrorJob *job);
void YUVToRGB(YUVFrameJob *job);
void ScaleYUVToRGB(YUVFrameJob *job);
// Fills the smooth step tables of a job (destination width + 1 and height + 1 entries).
void BuildSmoothScaleTables(ScaleJob *job);

// One pixel to and from the bytes R, G, B, A (15- and 16-bit fields expand without
// replicating the low bits; alpha untouched for them).
void UnpackPixelRGBA(const void *pixel, int pixelFormat, uint8_t rgba[4]);
void PackPixelRGBA(void *pixel, int pixelFormat, const uint8_t rgba[4]);
// One BT.601 studio-range sample to 0xRRGGBB.
uint32_t YUVToRGBPixel(int y, int u, int v);
