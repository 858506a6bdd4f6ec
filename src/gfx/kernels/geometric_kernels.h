// Kernels that move pixels by geometry: swirl, water ripple, pixelate, dissolve and roll,
// over raw pixel memory of 2 bytes (blended as PIXFMT_RGB16) or 4 bytes (blended as
// PIXFMT_ARGB32), carrying a 1-bit mask (most significant bit first) or an 8-bit alpha
// channel along. Row lengths of colour pixels are in pixels, of planes in bytes.
#pragma once

#include <cstdint>

// Trigonometric tables: entry k is the sine (cosine) of k x 0.001 radians.
constexpr int TRIG_TABLE_SIZE = 6300;

// The largest r with r x r <= n, or -1 for a negative n.
int32_t IntSqrt(int32_t n);

struct SwirlJob {
    const void *source; // none: a private copy of the destination
    const void *second;
    void *destination;
    int32_t sourceRowLength;
    int32_t secondRowLength;
    int32_t destinationRowLength;
    double *sinTable;
    double *cosTable;
    int32_t pixelFormat;
    int32_t width;
    int32_t height;
    int32_t fadeDirection;
    const uint8_t *alphaSource;
    int32_t alphaSourceBytesPerRow; // also the stride of the alpha copy
    uint8_t *alphaDestination;
    int32_t alphaDestinationBytesPerRow;
    const uint8_t *maskCopy;
    int32_t maskCopyBytesPerRow;
    uint8_t *mask;
    int32_t maskBytesPerRow;
};

void SwirlSetup(SwirlJob *job);
// Both return 0, or ERR_MEM (nothing drawn) when the copy of the image cannot be made.
int SwirlPixels32(SwirlJob *job, int angle);
int SwirlPixels16(SwirlJob *job, int angle);

struct RippleJob {
    const void *source;
    const void *second;
    void *destination;
    int32_t sourceRowLength;
    int32_t secondRowLength;
    int32_t destinationRowLength;
    int32_t *distanceTable; // one entry per pixel, row by row
    double *sinTable;
    double waveLength;
    double amplitude;
    double amplitudeStep;
    int32_t halfPeriod; // steps
    int32_t width;
    int32_t height;
    int32_t pixelFormat;
    int32_t fadeDirection;
    const uint8_t *alphaSource;
    int32_t alphaSourceBytesPerRow;
    uint8_t *alphaDestination;
    int32_t alphaDestinationBytesPerRow;
    int32_t centreX;
    int32_t centreY;
    int64_t distanceCursor;
    int32_t maximumRadius;
    int32_t displacedX; // results of RippleDisplace
    int32_t displacedY;
    double phase;
    const uint8_t *maskCopy;
    int32_t maskCopyBytesPerRow;
    uint8_t *mask;
    int32_t maskBytesPerRow;
};

void RippleSetup(RippleJob *job);
// Step -1 draws with the job's phase and amplitude; a step of 0 or more is a transition
// frame, whose amplitude and fade level follow from the step (the phase is still the job's).
// Both return 0, or ERR_MEM (nothing drawn) when the copy of the image cannot be made.
int RipplePixels32(RippleJob *job, int step);
int RipplePixels16(RippleJob *job, int step);
// Displaces (x, y), the pixel under the distance cursor.
void RippleDisplace(int step, int x, int y, RippleJob *job);

struct PixelateJob {
    const void *source;
    void *destination;
    const uint8_t *sourceMask;
    uint8_t *destinationMask;
    const uint8_t *sourceAlpha;
    uint8_t *destinationAlpha;
    int32_t sourceRowLength;
    int32_t destinationRowLength;
    int32_t sourceMaskBytesPerRow;
    int32_t destinationMaskBytesPerRow;
    int32_t sourceAlphaBytesPerRow;
    int32_t destinationAlphaBytesPerRow;
    int32_t width;
    int32_t height;
    int32_t blockSize;
};

void PixelatePixels32(PixelateJob *job);
void PixelatePixels16(PixelateJob *job);

struct DissolveJob {
    const uint8_t *source; // or none
    uint8_t *destination;
    int32_t width;
    int32_t height;
    int32_t sourceBytesPerRow;
    int32_t destinationBytesPerRow;
    const uint8_t *noise; // width x height bytes
    int32_t alpha;        // 1 alpha channel, 0 mask
    int32_t invert;
};

void DissolvePixels(DissolveJob *job, int threshold);

constexpr int32_t ROLL_NO_LINE = -100000;

struct RollJob {
    const void *source;
    void *destination;
    const uint8_t *sourceMask;
    uint8_t *destinationMask;
    const uint8_t *sourceAlpha;
    uint8_t *destinationAlpha;
    const double *curve;
    int32_t sourceRowLength;
    int32_t destinationRowLength;
    int32_t width;
    int32_t height;
    int32_t sourceMaskBytesPerRow;
    int32_t destinationMaskBytesPerRow;
    int32_t sourceAlphaBytesPerRow;
    int32_t destinationAlphaBytesPerRow;
    int32_t columns; // lines are columns, else rows
    int32_t curveLength;
    int32_t position;
    int32_t bytesPerPixel;
    int32_t linesCopied; // results
    int32_t firstLineCopied;
    int32_t positionOut;
};

void RollCurlPixels(RollJob *job);
// The lines RollCurlPixels copies at the job's position (2 or 4 bytes per pixel), found
// without copying: the first (ROLL_NO_LINE when none) and how many.
void RollCurlLines(const RollJob *job, int32_t *first, int32_t *count);
void RollCopyRect32(RollJob *job, int sx, int sy, int width, int height, int dx, int dy);
void RollCopyRect16(RollJob *job, int sx, int sy, int width, int height, int dx, int dy);
