// The gradient of a display's fill handed to the gradient renderer. The renderer's spec and
// the display record's spec are separate types of the same shape that cannot meet in one
// file, so the fill crosses as these plain fields.
#pragma once

#include <cstdint>

struct BitMap;

struct FillGradientFields {
    int32_t type;
    uint32_t startColor, endColor;
    int32_t stopCount;
    int32_t angle;
    uint32_t stopColors[64];
    double stopPositions[64];
    double centerX, centerY, balance, border;
};

// Draws the gradient over the whole bitmap, or else over the ARGB image (opaque pixels).
void DrawFillGradient(BitMap *bitmap, uint32_t *argb, int width, int height,
                      const FillGradientFields &fields);
