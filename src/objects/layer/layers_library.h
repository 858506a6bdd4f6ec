// The layers library as the library registry calls it: its set-up, which registers every
// command table of the library and allocates its rectangles.
#pragma once

using ErrorCode = int;

struct VmState;

// Registers the tables and the layer attributes; the rectangle array comes with first use.
ErrorCode InitLayersLibrary(VmState *state);
