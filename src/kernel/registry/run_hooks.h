// The moments at which plug-ins' runtime hooks run, and the run itself, without the VM: the
// display's event pump and adapter routing run them by name.
#pragma once

struct VmState;

// The moments, by hook type. Types 0 and 2 are accepted and stored but nothing in the
// runtime runs them.
enum : int {
    HOOK_POLL = 1,        // PollEvents, before it polls the window system
    HOOK_LATIN1 = 3,      // the runtime was switched to ISO-8859-1
    HOOK_DROPHANDLER = 4, // a display driven by an adapter got or lost its "ondropfile" handler
    HOOK_LASTTYPE = 4,
};

// Runs the enabled hooks of the type in list order; 0, or the first non-zero result of a
// type 0 or 1 hook, which ends the run.
int RunHooks(VmState *state, int type, void *object, int argument);
