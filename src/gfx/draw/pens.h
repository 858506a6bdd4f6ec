// Pens: lines and pixels plotted into locked pixel memory with coverage, texture, clipping
// and mask/alpha upkeep. Every plot is bounds-checked against width x height, whatever the
// clip flag says.
#pragma once

#include <cstdint>

// Made zero-filled by its user.
struct PenState {
    void *pixels;
    int32_t rowLength;
    int32_t bytesPerPixel;
    const void *texture; // each plotted pixel takes the texture pixel at the same place
    int32_t textureRowLength;
    uint8_t *mask;
    int32_t maskBytesPerRow;
    uint8_t *alpha;
    int32_t alphaBytesPerRow;
    int32_t thickness;
    int32_t pixelFormat;
    uint32_t colourARGB;
    uint32_t colourPixel;
    int32_t coverage; // 255 opaque
    int32_t penAlpha; // scales the coverages handed to the line and coverage plotters
    int32_t red;
    int32_t green;
    int32_t blue;
    int32_t clip;
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
    const uint8_t *clipMask;
    int32_t clipMaskBytesPerRow;
    int32_t maskMode;
    // The pixel memory's size (also that of the texture, mask and alpha planes).
    int32_t width;
    int32_t height;
};

void PenPlotPixel(PenState *pen, int x, int y);
void PenAntiAliasLine(PenState *pen, int x1, int y1, int x2, int y2);
void PenThickLine(PenState *pen, int x1, int y1, int x2, int y2);
void PenPlotCoverage(const uint8_t *coverage, int x, int y, PenState *pen, int width, int height,
                     int bytesPerRow, int solid);
