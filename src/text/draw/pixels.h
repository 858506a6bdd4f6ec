// Single pixels and clearing of the current output: Plot, ReadPixel and Cls as the draw
// library runs them.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct VmState;

// Draws one pixel in 0xTTRRGGBB (TT a transparency); 1271 with layers on, nothing outside
// the clip rectangle.
ErrorCode PlotPixel(VmState *state, int x, int y, uint32_t colour);
// The pixel, mask bit or alpha byte of the current output; 1168 outside the clip rectangle.
ErrorCode ReadOutputPixel(VmState *state, int x, int y, uint32_t *pixel);
// Clears the current output (the colour for brushes, masks and alpha channels).
ErrorCode ClearOutput(VmState *state, uint32_t colour);
