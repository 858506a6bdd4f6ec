// The anim library's set-up: its commands, constants and object list.
#pragma once

#include "common/error_code.h"

struct VmState;

ErrorCode InitAnimLibrary(VmState *state);
// GetAttribute's answers about anims (anim_attribute_commands.cpp).
void RegisterAnimAttributes();

// The saving commands (anim_save_commands.cpp) and playback (anim_playback_commands.cpp).
int SaveAnimCommand(VmState *state);
int BeginAnimStreamCommand(VmState *state);
int WriteAnimFrameCommand(VmState *state);
int FinishAnimStreamCommand(VmState *state);
int PlayAnimCommand(VmState *state);
int PlayAnimDiskCommand(VmState *state);
