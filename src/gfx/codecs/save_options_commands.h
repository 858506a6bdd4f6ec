// The optional last argument of the image save commands.
#pragma once

#include "vm/vm.h"

// Acts only when the index is the stack top: a table's "quality", "colors" and "dither"
// fields overwrite the presets; any other value is the quality. The commands preset quality
// 90, colours 256 and dither 0.
void ReadSaveImageOptions(VmState *state, int index, int *quality, int *colours, int *dither);
