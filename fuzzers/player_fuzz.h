// A whole player for the fuzzers that run commands or need the script constants: every
// library open, the font engine started, on SDL's dummy drivers (set before anything opens
// SDL). Opened fresh for each input and shut down the way the player ends, so that nothing
// one input leaves behind reaches the next.
#pragma once

#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "libs/library_registry.h"
#include "platform/app.h"
#include "platform/startup_hooks.h"
#include "player/options.h"
#include "player/player.h"
#include "text/text.h"
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

#include <cstdlib>

inline void UseDummyDrivers()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The VM with the libraries open, or none when the platform did not start.
inline VmState *OpenFuzzPlayer()
{
    Player = PlayerProcessState{};
    ResetPlayerSettings();
    PlayerConfig.noChdir = 1;
    Utf8Mode = 1;
    if (InitEventQueue() != 0 || OsCheckSystem() != 0 || OsInitApplication() != 0) return nullptr;
    InstallKernelVmServices();
    VmState *vm = VmOpen();
    if (!vm) return nullptr;
    Player.mainVm = vm;
    // ShutdownPlayer frees both records.
    auto *applet = static_cast<AppletRecord *>(MemAlloc(sizeof(AppletRecord), 1));
    auto *cmdline = static_cast<CmdLineRecord *>(MemAlloc(sizeof(CmdLineRecord), 1));
    cmdline->quiet = 1;
    Player.currentApplet = applet;
    VmRegistrySetPointer(vm, "applet", applet);
    VmRegistrySetPointer(vm, "clargs", cmdline);
    lua_pushvalue(vm, VM_GLOBALSINDEX);
    const ErrorCode opened = OpenLibraries(vm);
    lua_settop(vm, 0);
    if (opened == 0) InitFontEngine();
    return vm;
}

inline void CloseFuzzPlayer(VmState *vm)
{
    ShutdownPlayer(0, vm, GetCmdLineRecord(vm), GetAppletRecord(vm));
    VmDefaultAbortFlag = 0;
    Player = PlayerProcessState{};
}
