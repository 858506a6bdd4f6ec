// Least stand-ins for the parts of gfx that are not built yet: the graphics library's Free
// function and image cache that start-up and shutdown call (gfx.h), the colour filters and
// the pens. Each goes when its real definition lands.
#include "gfx/gfx.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/draw/pens.h"

#include <cstdlib>

// Stand for the graphics library's Free function and the image cache: none exist yet.
void FreeGraphicsLibrary(VmState *) {}
void FreeGfxCache() {}

// Stands for the pen's thick line: a one-pixel opaque line.
void PenThickLine(PenState *pen, int x1, int y1, int x2, int y2)
{
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    auto *base = static_cast<uint8_t *>(pen->pixels);
    for (;;) {
        uint8_t *p = base + int64_t{pen->bytesPerPixel} * (x1 + int64_t{y1} * pen->rowLength);
        if (pen->bytesPerPixel == 4)
            *reinterpret_cast<uint32_t *>(p) = pen->colourPixel;
        else if (pen->bytesPerPixel == 2)
            *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(pen->colourPixel);
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x1 += sx;
        if (e2 <= dx) err += dx, y1 += sy;
    }
}
