// The gfx service that shutdown calls: the graphics library's Free function.
#pragma once

#include "vm/vm.h"

void FreeGraphicsLibrary(VmState *state);
