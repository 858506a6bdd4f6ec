// The layers library as the library registry calls it: its set-up, which registers every
// command table of the library and allocates its rectangles.
#pragma once

#include "common/error_code.h"

struct VmState;

// Registers the tables and the layer attributes; the rectangle array comes with first use.
ErrorCode InitLayersLibrary(VmState *state);
