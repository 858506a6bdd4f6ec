// The draw library's set-up and the polygon vertex reader that the path commands share.
#pragma once

#include "text/draw/draw_style.h"
#include "vm/vm.h"

// Registers the draw commands and constants and resets the draw style.
ErrorCode InitDrawLibrary(VmState *state);

struct PolygonVertices {
    DoublePoint *points; // MemAlloc'd, moved to start at (0, 0), closed
    int32_t count;
    int32_t width, height; // of the vertices rounded to whole pixels
    int32_t minX, minY;
};
// Reads the vertex table at index: count vertices, or with count 0 up to the first missing
// x. 1189 ("polygon") for a value that is not a number, 1066 at the 1000th vertex.
ErrorCode ReadPolygonVertices(VmState *state, int index, int count, PolygonVertices *out);
