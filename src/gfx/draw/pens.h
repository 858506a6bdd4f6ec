// Pens: lines and pixels plotted into locked pixel memory with coverage.
#pragma once

#include <cstdint>

struct PenState {
    void *pixels;
    int32_t rowLength;
    int32_t bytesPerPixel;
    int32_t pixelFormat;
    int32_t thickness;
    uint32_t colourARGB;
    uint32_t colourPixel;
    int32_t coverage;
    int32_t penAlpha;
    int32_t red;
    int32_t green;
    int32_t blue;
};

void PenThickLine(PenState *pen, int x1, int y1, int x2, int y2);
