// The event loop's services in the plug-in service table (system sub-table).
#pragma once

#include "display/event/event_pump.h"

#include <cstdint>

struct VmState;

// Services pending video frames and audio; with flag 0x1 also runs the event loop until a
// callback ran. 0 while the player stops.
intptr_t ServiceEvents(VmState *state, int flags);
// PollEvents with the flags (the error in *out); with POLLEVENTS_RUNLOOP and nothing to stop for,
// the event loop runs until a callback ran. 1 when the caller must stop.
intptr_t PollAdapterEvents(VmState *state, int flags, int *out);
// WaitForEvents; 0 while the player stops.
intptr_t WaitAdapterEvents(VmState *state, int flags);
