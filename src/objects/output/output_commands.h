// The image-display and output-selection commands, registered into the brush and bgpic
// libraries by the brush library's set-up.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct VmState;

// DisplayBrush's work: the brush drawn at x, y with the draw tags at tagArgument (0: none).
ErrorCode DisplayBrushCore(VmState *state, ObjectId id, int x, int y, int tagArgument);
// Registers the commands and their constants.
void RegisterOutputCommands(VmState *state);
