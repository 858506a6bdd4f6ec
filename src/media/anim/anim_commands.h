// The anim library's set-up: its commands, constants and object list.
#pragma once

using ErrorCode = int;
struct VmState;

ErrorCode InitAnimLibrary(VmState *state);
