// PlayerMain: the start-up records, the VM, the start-up phases inside one protected call,
// the run of the main chunk and the exit status.
#include "player/player.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "display/windows/display_windows.h"
#include "io/io.h"
#include "kernel/applet/applet.h"
#include "kernel/applet/payload.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/attributes.h"
#include "kernel/vfs/vfs.h"
#include "platform/startup_hooks.h"
#include "player/deferred_display.h"
#include "player/options.h"
#include "player/startup.h"
#include "player/startup_objects.h"
#include "plugins/plugins.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

struct StartupRun {
    int argc;
    char **argv;
    CmdLineRecord *cmdline;
    AppletRecord *applet;
    ErrorCode error;
    int mainChunkReady;
};

StartupRun *CurrentStartup;

// Set when the count for the progress bar found no plug-in file in the folders, so that
// loading them right after has nothing to look for a second time.
bool PluginFoldersFoundEmpty = false;

void HostLowerString(char *text)
{
    LowerString(text);
}

void InstallPlayerVmServices()
{
    InstallKernelVmServices();
    VmHost host = VmGetHost();
    host.lowerString = HostLowerString;
    host.compareLocale = CompareLocale;
    VmSetHost(&host);
}

// An applet that does not open: a folder is no applet, and its name ends in "/" so that the
// message shows it is one; anything else does not exist.
ErrorCode MissingAppletError(const char *path)
{
    VfsPathInfo info{};
    if (VfsExaminePath(path, &info, 0) && info.isDirectory) {
        char shown[kPlayerPathSize + 1];
        StrCopy(shown, sizeof shown, path);
        const size_t length = std::strlen(shown);
        if (length == 0 || shown[length - 1] != '/') StrAppend(shown, sizeof shown, "/");
        SetErrorString(shown);
        return ERR_NOAPPLET;
    }
    SetErrorString(path);
    return ERR_FILEEXIST;
}

ErrorCode RunStartupSteps(VmState *state, StartupRun &run)
{
    CmdLineRecord *cmdline = run.cmdline;
    AppletRecord *applet = run.applet;
    ErrorCode error = ParsePlayerArguments(state, cmdline, applet, run.argc, run.argv);
    if (error) return error;
    if (Player.linked) {
        if ((error = ExtractLinkedPlugins(cmdline))) return error;
    } else {
        VfsFile *file = VfsOpenFile(cmdline->appletPath, VFS_READ, nullptr);
        if (!file) return MissingAppletError(cmdline->appletPath);
        uint8_t head[2048];
        size_t got = VfsRead(file, head, sizeof head);
        VfsCloseFile(file);
        if (got < 4) {
            SetErrorFileLocation(cmdline->appletPath);
            return ERR_READ;
        }
        bool compressed = std::memcmp(head, "VXZ", 4) == 0;
        if (!compressed && std::memcmp(head, "VXA", 4) != 0) {
            SetErrorString(cmdline->appletPath);
            return ERR_NOAPPLET;
        }
        if (!cmdline->quiet) {
            if (compressed) {
                int64_t inflated = 0;
                if (InflateFile("VXZ", cmdline->appletPath, nullptr, nullptr, 0, &inflated, nullptr, head,
                                sizeof head) == 0 &&
                    inflated > 4)
                    WalkAppletHeader(head + 4, static_cast<size_t>(inflated) - 4, applet);
            } else {
                WalkAppletHeader(head + 4, got - 4, applet);
            }
            if ((error = OsHeaderReadHook(cmdline, applet))) return error;
            int count = 0;
            if ((error = ScanPlayerPluginFolders(state, 1, &count))) return error;
            PluginFoldersFoundEmpty = count == 0;
            Player.progressStep = count > 0 ? 20.0 / count : 0;
        }
    }
    if ((error = LoadPlayerPlugins(state, cmdline))) return error;
    if ((error = LoadApplet(state, cmdline, applet))) return error;
    if ((error = PrepareScript(state, cmdline, applet, cmdline->scriptBufferHint))) return error;
    run.mainChunkReady = 1;
    if ((error = LoadAppIconFile(applet, cmdline))) return error;
    InstallPlayerLineHook(state);
    if ((error = BuildAppIconList(0))) return error;
    if ((error = CreateDeclaredObjects(state, cmdline, applet))) return error;
    if ((error = OpenInitialDisplays(state, applet, cmdline))) return error;
    ArmDeferredDisplay(state);
    return 0;
}

// The start-up phases as one native function, called in a protected call so that an error
// raised anywhere in them unwinds cleanly. Leaves the main chunk as its result.
int StartupEntry(VmState *state)
{
    StartupRun &run = *CurrentStartup;
    run.error = RunStartupSteps(state, run);
    if (run.error || !run.mainChunkReady) return 0;
    return 1;
}

} // namespace

ErrorCode LoadPlayerPlugins(VmState *state, CmdLineRecord *cmdline)
{
    (void)cmdline;
    const bool foundEmpty = std::exchange(PluginFoldersFoundEmpty, false);
    ErrorCode error = foundEmpty ? 0 : ScanPlayerPluginFolders(state, 0, nullptr);
    return error ? error : RegisterLoadedPluginFeatures(state);
}

// Window events are polled every so many new script lines; the others cost the VM only a
// countdown, so scripts that never wait keep their windows alive at next to no cost.
constexpr int kLinesPerEventPoll = 1024;

void InstallPlayerLineHook(VmState *state)
{
    VmSetLineHookStride(state, kLinesPerEventPoll);
    VmSetHook(state, PlayerLineHook, VM_MASKLINE, 0);
}

int PlayerMain(int argc, char **argv)
{
    // A write past the file-size limit then fails (EFBIG) like one on a full disk, so that the
    // save reports it and drops its unfinished file instead of the player being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    Player = PlayerProcessState{};
    ResetPlayerSettings();
    ForgetStartDirectory();
    Utf8Mode = 1;
    // A start fills some 300 KB of fresh heap with small blocks (the commands' names and
    // closures, the globals): its pages are made in one call, not a fault at a time.
    constexpr size_t kStartHeap = size_t{320} << 10;
    MemPrepareHeap(kStartHeap);
    auto *cmdline = static_cast<CmdLineRecord *>(MemAlloc(sizeof(CmdLineRecord), 1));
    auto *applet = static_cast<AppletRecord *>(MemAlloc(sizeof(AppletRecord), 1));
    if (!cmdline || !applet) {
        MemFree(cmdline);
        MemFree(applet);
        std::printf("Not enough memory.\n");
        return 1;
    }
    Player.currentApplet = applet;
    applet->versionMajor = kPlayerVersionMajor;
    applet->versionMinor = kPlayerVersionMinor;
    VmState *state = VmOpen();
    if (!state) {
        std::printf("Not enough memory.\n");
        MemFree(cmdline);
        MemFree(applet);
        Player.currentApplet = nullptr;
        return 1;
    }
    Player.mainVm = state;
    InstallPlayerVmServices();
    volatile int *abortFlag = VmGetHost().abortFlag;
    *(abortFlag ? abortFlag : &VmDefaultAbortFlag) = 0;
    KernelErrorAttributes.exitOnError = 1;
    ResetErrorContext();

    AllowDisplayDeferral(1);
    StartupRun run{argc, argv, cmdline, applet, 0, 0};
    CurrentStartup = &run;
    VmPushCClosure(state, StartupEntry, 0);
    ErrorCode code = lua_pcall(state, 0, 1, 0);
    CurrentStartup = nullptr;
    if (!code) code = run.error;
    if (code) {
        ShutdownPlayer(code, state, cmdline, applet);
        return PlayerHelpPrinted() ? 0 : 1;
    }

    SetSystemAttrs(state, SYSATTR_ERRORLOCATION, 1, 0);
    code = OsRunApplet(state);
    if (code == ERR_USERABORT) {
        int exitCode = Player.exitCode;
        ShutdownPlayer(0, state, cmdline, applet);
        return exitCode;
    }
    ShutdownPlayer(code, state, cmdline, applet);
    return code ? 1 : 0;
}
