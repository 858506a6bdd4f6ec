// The event pump that every blocking command and engine polls: one poll of the window system
// (or of the display adapter) and the wait for its next event.
#pragma once

#include "common/error_code.h"

struct VmState;

// Flags of PollEvents; a display adapter's event handler gets them as they are.
enum : int {
    POLLEVENTS_HOOKS = 0x1,    // the poll hooks and the periodic expiry of queued events run first
    POLLEVENTS_BLOCKING = 0x2, // a blocking command keeps the windows alive
    POLLEVENTS_CHECK = 0x4,    // the poll of CheckEvent
    POLLEVENTS_WAIT = 0x8,     // the poll of WaitEvent between its waits
    POLLEVENTS_RUNLOOP = 0x10, // PollAdapterEvents: then the event loop, until a callback ran
};

// What the runtime's pump (PollEvents and the adapter's services) asks of the event library
// above it, filled at start-up by InstallUpcalls (src/player/). The window system's pump
// below it has its record in platform/app.h.
struct EventPumpUpcallRecord {
    // Runs the event loop until a callback ran, leaving nothing on the stack; 0 or the error.
    int (*runEventLoop)(VmState *state);
};
extern EventPumpUpcallRecord EventPumpUpcalls;

// Polls the window system once; non-zero when the caller must stop waiting: the poll's error
// is in *error, or 0 there for a quit request.
int PollEvents(VmState *state, int flags, void *reserved, ErrorCode *error);

// Sleeps until the window system (or the display adapter) has an event; 0 or an error.
ErrorCode WaitForEvents(VmState *state, int flags, void *reserved, int *out);
