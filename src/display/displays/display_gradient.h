// The gradient of a display's fill drawn over a bitmap or an ARGB image.
#pragma once

#include "common/gradient_record.h"

#include <cstdint>

struct BitMap;

// Draws the gradient over the whole bitmap, or else over the ARGB image (opaque pixels).
void DrawFillGradient(BitMap *bitmap, uint32_t *argb, int width, int height, const GradientSpec &gradient);
