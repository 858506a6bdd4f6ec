// The video library's set-up: its commands and its object list.
#pragma once

using ErrorCode = int;
struct VmState;

ErrorCode InitVideoLibrary(VmState *state);
// GetAttribute's answers about videos (video_attribute_commands.cpp).
void RegisterVideoAttributes();
