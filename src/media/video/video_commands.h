// The video library's set-up: its commands and its object list.
#pragma once

#include "common/error_code.h"

struct VmState;

ErrorCode InitVideoLibrary(VmState *state);
// GetAttribute's answers about videos (video_attribute_commands.cpp).
void RegisterVideoAttributes();
