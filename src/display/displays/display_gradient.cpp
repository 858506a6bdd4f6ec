// Draws a display fill's gradient with the gradient renderer, into a bitmap or an ARGB image.
#include "display/displays/display_gradient.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/draw/gradient.h"

#include <algorithm>

// Draws a gradient through one of two renderer calls: a bitmap goes to DrawGradient, otherwise the
// ARGB image is described in a job for RenderGradient, its rows exactly width pixels long.
void DrawFillGradient(BitMap *bitmap, uint32_t *argb, int width, int height, const GradientSpec &gradient)
{
    GradientSpec spec = gradient;
    // Clamped in the copy, so the caller's gradient stays unchanged.
    spec.stopCount = std::clamp(spec.stopCount, 0, GRADIENT_MAX_STOPS);
    if (bitmap) {
        DrawGradient(bitmap, 0, 0, width, height, &spec);
        return;
    }
    if (!argb || width <= 0 || height <= 0) return;
    GradientJob job{};
    job.pixels = argb;
    job.bytesPerPixel = 4;
    job.pixelFormat = PIXFMT_ARGB32;
    job.width = width;
    job.height = height;
    job.rowLength = width;
    job.spec = spec;
    job.limitWidth = width;
    job.limitHeight = height;
    RenderGradient(&job);
    // Sets alpha to 255: 0x00123456 becomes 0xFF123456.
    for (int64_t i = 0, n = int64_t{width} * height; i < n; ++i)
        argb[i] |= 0xFF000000u;
}
