// Runtime hooks: callbacks that plug-ins register for a few moments of the runtime. One list
// in registration order; a plug-in holds its node's address as its handle. Main thread only.
#pragma once

#include "kernel/registry/run_hooks.h"
#include "vm/vm.h"

// The callback as stored; it is called as one of the signatures below, by type.
using RuntimeHookCallback = void (*)();
// Types 0 and 1: a non-zero result stops the run and is returned.
using PollHookCallback = int (*)(VmState *state, void *userData);
// Types 2 and 3.
using ArgumentHookCallback = void (*)(int argument, void *userData);
// Type 4: the object (the display's adapter handle) and 1 when a handler is now installed.
using ObjectHookCallback = void (*)(void *object, int argument, void *userData);

struct RuntimeHook {
    RuntimeHook *next;
    int type;
    int foreign; // call through CallForeignPluginStub
    void *userData;
    int disabled;
    RuntimeHookCallback callback;
    int removed; // removed while hooks were running: unlinked once the run ends
};

// A new enabled hook appended at the end; nullptr for a type outside 0 to 4 or when memory
// runs out.
RuntimeHook *AddHook(int type, RuntimeHookCallback callback, void *userData, int foreign);
// Both ignore a hook that is not in the list.
void SetHookDisabled(RuntimeHook *hook, int disabled);
void RemoveHook(RuntimeHook *hook);
// Frees every hook (shutdown).
void FreeHooks();
