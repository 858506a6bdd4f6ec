// The vectorgraphics library as the library registry and shutdown call it.
#pragma once

#include "vm/vm.h"

// Registers the commands, constants and the path list; the built-in engine is current.
ErrorCode InitVectorLibrary(VmState *state);
