// The scanline flood fill on 2- or 4-byte pixels. Pending spans are kept on a heap stack,
// never on the machine stack, so any area size fills.
#pragma once

#include <cstdint>

// The fill area is left <= x < left + width, top <= y < top + height, addressed in the
// pixel memory by the row length; colours are in the pixel format.
struct FloodFillJob {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    uint32_t borderColour;
    uint32_t fillColour;
    int32_t left;
    int32_t top;
};

// Both return 0, or ERR_MEM (the pixels filled so far kept) when the span stack cannot
// grow. A start point outside the area fills nothing. The 32-bit kernel compares pixels
// and-ed with the compare mask (0xFFFFFF ignores the top byte).
int FloodFillScan32(const FloodFillJob *job, int x, int y, uint32_t compareMask);
int FloodFillScan16(const FloodFillJob *job, int x, int y);
