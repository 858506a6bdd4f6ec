// The player's libraries opened inside a benchmark (SDL's dummy drivers unless the
// environment names others), and global script commands called as a script line would.
#pragma once

#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "libs/library_registry.h"
#include "platform/app.h"
#include "platform/startup_hooks.h"
#include "player/player.h"
#include "vm/api.h"
#include "vm/vm.h"

#include <cstdlib>

// The player's VM with every library open, or none when something failed.
inline VmState *OpenBenchPlayer()
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (InitEventQueue() != 0 || OsCheckSystem() != 0 || OsInitApplication() != 0) return nullptr;
    InstallKernelVmServices();
    VmState *vm = VmOpen();
    if (!vm) return nullptr;
    Player.mainVm = vm;
    lua_pushvalue(vm, VM_GLOBALSINDEX);
    if (OpenLibraries(vm) != 0) return nullptr;
    lua_settop(vm, 0);
    return vm;
}

// Calls the global command with the values that push leaves; the protected call's code.
template <typename Push> ErrorCode CallGlobalCommand(VmState *vm, const char *name, Push push)
{
    lua_settop(vm, 0);
    lua_pushstring(vm, name);
    lua_gettable(vm, VM_GLOBALSINDEX);
    const int function = lua_gettop(vm);
    push();
    const ErrorCode code = lua_pcall(vm, lua_gettop(vm) - function, 0, 0);
    lua_settop(vm, 0);
    return code;
}
