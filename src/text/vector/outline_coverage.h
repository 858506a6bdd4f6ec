// Anti-aliased coverage of an outline in one pass: the outline flattened to lines whose
// signed areas accumulate per pixel and are summed along each row, the same measure as
// FreeType's smooth rasteriser without its banding, which walks a large outline once per band.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>

// The sums are kept for strips of rows of at most this many pixels (4 bytes each): a taller
// plane takes one walk of the outline per strip.
constexpr int64_t kOutlineCoverageStripPixels = int64_t{1} << 18;

// Draws the outline (26.6, row 0 at y 0) into the 8-bit plane, non-zero or even-odd as its
// flags say; parts outside the plane are clipped and uncovered pixels left as they were. FT_Err_Out_Of_Memory
// when memory ran out.
FT_Error RenderOutlineCoverage(const FT_Outline *outline, uint8_t *plane, int32_t bytesPerRow, int32_t width,
                               int32_t height);
// The window (x, y, width by height, inside the plane) of the plane of planeWidth by planeHeight
// that RenderOutlineCoverage would draw, into window (rows bytesPerRow apart): the same pixels,
// made at the cost of the window's rows.
FT_Error RenderOutlineCoverageWindow(const FT_Outline *outline, int32_t planeWidth, int32_t planeHeight,
                                     int32_t x, int32_t y, int32_t width, int32_t height, uint8_t *window,
                                     int32_t bytesPerRow);
