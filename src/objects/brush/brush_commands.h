// The brush library as the library registry calls it.
#pragma once

#include "vm/vm.h"

// Registers the library's commands (with the double-buffer commands it carries) and its
// list of brushes; 0 or 1000.
ErrorCode InitBrushLibrary(VmState *state);
// GetBrushLink, ConvertToBrush and RasterizeBrush (brush_convert_commands.cpp).
void RegisterBrushConvertCommands(VmState *state);
