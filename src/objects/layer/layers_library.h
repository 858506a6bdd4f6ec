// The layers library as the library registry calls it: its set-up, which registers every
// command table of the library and allocates its rectangles.
#pragma once

using ErrorCode = int;

struct VmState;

// 0, or 1000 when the rectangle array cannot be made.
ErrorCode InitLayersLibrary(VmState *state);
