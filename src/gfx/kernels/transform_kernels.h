// Matrix transform and exact quarter-turn kernels over raw pixel memory.
#pragma once

#include <cstdint>

struct TransformJob {
    const void *sourcePixels;
    void *destinationPixels;
    const uint8_t *sourceMask;
    uint8_t *destinationMask;
    const uint8_t *sourceAlpha;
    uint8_t *destinationAlpha;
    int32_t sourceX; // mask bit offset
    int32_t sourceY;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t sourceRowLength;
    int32_t destinationWidth;
    int32_t destinationHeight;
    int32_t destinationRowLength;
    int32_t sourceMaskBytesPerRow;
    int32_t destinationMaskBytesPerRow;
    int32_t sourceAlphaBytesPerRow;
    int32_t destinationAlphaBytesPerRow;
    const double *placement; // xx, xy, yx, yy, tx, ty
    int32_t smooth;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    int32_t quarterTurn; // 0 none, 1 for 90 degrees, 2 for 270 degrees
};

void TransformPixels(TransformJob *job);
void RotatePixels90(TransformJob *job);
