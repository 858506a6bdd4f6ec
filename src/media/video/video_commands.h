// The video library's set-up: its commands and its object list.
#pragma once

using ErrorCode = int;
struct VmState;

ErrorCode InitVideoLibrary(VmState *state);
