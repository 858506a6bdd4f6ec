// The gradient renderer: linear, radial and conical colour ramps over a rectangle of
// 2- or 4-byte pixels.
#pragma once

#include "common/gradient_record.h"
#include "gfx/bitmap/bitmap.h"

#include <cstdint>

struct GradientJob {
    void *pixels;
    int32_t bytesPerPixel;
    int32_t pixelFormat;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    GradientSpec spec;
    // The pixel memory's size: pixels of the rectangle outside it are not written.
    int32_t limitWidth;
    int32_t limitHeight;
};

struct GradientRampStop {
    int32_t position; // 16.16
    uint16_t red;     // byte x 257
    uint16_t green;
    uint16_t blue;
};

struct GradientRamp {
    int64_t left; // 16.16; beyond the ends they reach -2^31 and 2^31 - 1 (or mirrored stops)
    int64_t right;
    uint32_t leftGreen;   // 0x0000GG00
    uint32_t leftRedBlue; // 0x00RR00BB
    uint32_t rightGreen;
    uint32_t rightRedBlue;
    int64_t step;
    GradientRampStop stops[GRADIENT_MAX_STOPS + 1];
    int32_t count;
    int32_t spread;
    int32_t reset; // set: the next look-up reloads the segment
};

// Stops in ascending order of position; at most GRADIENT_MAX_STOPS + 1 are kept.
void GradientRampInit(GradientRamp *ramp, const GradientRampStop *stops, int count, int spread);
void GradientRampSeek(GradientRamp *ramp, int32_t position);
uint32_t GradientRampColor32(GradientRamp *ramp, int32_t position); // 0x00RRGGBB
uint16_t GradientRampColor16(GradientRamp *ramp, int32_t position); // RGB565

void RenderGradient(const GradientJob *job);
void DrawGradient(BitMap *bitmap, int x, int y, int width, int height, const GradientSpec *spec);
