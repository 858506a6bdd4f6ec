// The sprite library as the library registry calls it.
#pragma once

#include "vm/vm.h"

// Registers the library's commands, its attribute kind and its list of sprites; 0 or 1000.
ErrorCode InitSpriteLibrary(VmState *state);
