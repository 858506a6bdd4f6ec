// The process-wide state of the player and the small services around it.
#include "kernel/process/process.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/attributes.h"
#include "platform/files.h"
#include "platform/startup_hooks.h"
#include "vm/auxlib.h"

#include <cstdio>
#include <cstring>

// Holds the one player record of the process and the services that read or change it. As a global
// it starts zeroed, so the temporary file list is empty and, until an applet is set,
// CheckAppletVersion accepts any version. The start-up records are looked up in the VM's registry,
// with the main VM standing in for a null state.
PlayerProcessState Player;

ErrorCode StartupProgressStep()
{
    if (Player.linked) return 0;
    Player.progressTotal += Player.progressStep;
    return OsStartupProgress(Player.progressTotal) ? ERR_USERABORT : 0;
}

int AddTempFileName(const char *path)
{
    auto *node = static_cast<TempFileNode *>(MemAlloc(sizeof(TempFileNode), 1));
    size_t length = std::strlen(path);
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!node || !copy) {
        MemFree(node);
        MemFree(copy);
        return 0;
    }
    std::memcpy(copy, path, length + 1);
    node->path = copy;
    // New nodes go to the head, so files added as a, b, c are deleted as c, b, a.
    node->next = Player.tempFiles;
    Player.tempFiles = node;
    return 1;
}

void DeleteTempFiles()
{
    TempFileNode *node = Player.tempFiles;
    while (node) {
        TempFileNode *next = node->next;
        // The result is not looked at: a file that could not be deleted is forgotten too.
        OsDeleteFile(node->path);
        MemFree(node->path);
        MemFree(node);
        node = next;
    }
    Player.tempFiles = nullptr;
}

int CheckAppletVersion(int major, int minor)
{
    const AppletRecord *applet = Player.currentApplet;
    if (!applet || !applet->versionKnown) return 1;
    // The minor number counts only when the majors are equal: version 2.1 satisfies 1.9 and 2.1,
    // but not 2.2.
    if (applet->versionMajor > major || (applet->versionMajor == major && applet->versionMinor >= minor))
        return 1;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    SetErrorString(text);
    return 0;
}

CmdLineRecord *GetCmdLineRecord(VmState *state)
{
    if (!state) state = Player.mainVm;
    return state ? static_cast<CmdLineRecord *>(VmRegistryGetPointer(state, "clargs")) : nullptr;
}

AppletRecord *GetAppletRecord(VmState *state)
{
    if (!state) state = Player.mainVm;
    return state ? static_cast<AppletRecord *>(VmRegistryGetPointer(state, "applet")) : nullptr;
}

void SetPlayerExitCode(int code)
{
    Player.exitCode = code;
}

void RaiseAbortFlag()
{
    // The host's flag is used when it has set one, otherwise the VM's default flag.
    volatile int *flag = VmGetHost().abortFlag;
    *(flag ? flag : &VmDefaultAbortFlag) = 1;
}

void SetPlayerQuiet(VmState *state, int on)
{
    SetSystemAttrs(state, SYSATTR_QUIET, on, 0);
}
