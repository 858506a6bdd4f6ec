// ShutdownPlayer: the one way out of every run and every failed start-up. Each step copes
// with the stages before it never having happened.
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "gfx/gfx.h"
#include "gfx/transform/transform.h"
#include "io/io.h"
#include "io/network/network_commands.h"
#include "io/serial/serial_commands.h"
#include "kernel/applet/applet.h"
#include "kernel/applet/payload.h"
#include "kernel/errors/error_location.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/registries.h"
#include "libs/memblock/memblock.h"
#include "libs/system/system_commands.h"
#include "media/media.h"
#include "objects/image_objects.h"
#include "platform/app.h"
#include "platform/environment.h"
#include "platform/startup_hooks.h"
#include "platform/time_console.h"
#include "player/deferred_display.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup.h"
#include "plugins/plugins.h"
#include "text/text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

void FreeLibraries(VmState *state)
{
    StopAudioAtShutdown(state);
    FreeDisplayLibrary(state);
    FreeNetworkLibrary(state);
    FreeGraphicsLibrary(state);
    FreeDrawBuffers(state);
    FreeIconLibrary(state);
    FreeAllBrushes(state);
    FreeAllBGPics(state);
    VideoCleanup(state);
    FreeVectorLibrary(state);
    FreeAllSprites(state);
    FreeSerialLibrary(state);
    FreeSystemLibrary(state);
    FreeTextLibrary(state);
    AnimCleanup(state);
    FreeLayersLibrary(state);
    FreeDosLibrary(state);
    FreeMemblockLibrary(state);
    FreeEventLibrary(state);
    SoundCleanup(state);
}

// The console's end-of-run line, on standard error, in UTF-8.
void PrintToStandardError(const char *file, int line, const char *message)
{
    std::string text;
    if (file && *file) {
        text = file;
        if (line >= 0) text += ":" + std::to_string(line);
    } else {
        text = GetMessageString(MSG_ERROR);
    }
    text += ": ";
    text += message ? message : "";
    text += "\n";
    char *utf8 = Utf8Mode ? nullptr : Latin1ToUtf8Alloc(text.c_str());
    std::fflush(stdout);
    std::fputs(utf8 ? utf8 : text.c_str(), stderr);
    MemFree(utf8);
}

// The message as the console reports it: a window that could not open says why on the
// same line, when the window system was the cause.
std::string ConsoleMessage(ErrorCode code, const char *message)
{
    std::string text = message ? message : "";
    const char *cause = code == ERR_WINDOW ? OsWindowFailureCause() : nullptr;
    if (!cause) return text;
    const size_t end = text.find('\n');
    text.insert(end == std::string::npos ? text.size() : end, std::string(" (") + cause + ")");
    return text;
}

void ReportError(VmState *state, ErrorCode code, CmdLineRecord *cmdline)
{
    const char *file = nullptr;
    int line = 0;
    GetErrorInfo(state, code, cmdline->errorMessage, sizeof cmdline->errorMessage, &file, &line);
    // The console names the place as the requester does: the file and line that the user
    // wrote, through the applet's included-file map.
    if (file && *file) {
        const char *shown = GetCurrentScriptName(state);
        if (std::strcmp(shown, "---") != 0) {
            file = shown;
            line = GetCurrentLine(state);
        }
    }
    // A chunk names its source file as "@name".
    if (file && file[0] == '@') ++file;
    const char *message = cmdline->errorMessage;
    // One line says why the run ended, on one stream: standard output and standard error
    // may both end on the same terminal or log without being the same file.
    const std::string console = ConsoleMessage(code, message);
    if (PlayerConfig.debugDevice) {
        PrintErrorReport(file, line, console.c_str());
        std::fflush(stdout);
        return;
    }
    // Said before the requester waits for its click, so that an unattended run does not sit
    // silent; a requester that cannot open (no display yet, or headless) adds nothing.
    EndOpenProgressLine();
    PrintToStandardError(file, line, console.c_str());
    ShowErrorRequester(state, message, 0, 2);
}

} // namespace

int ShutdownPlayer(ErrorCode code, VmState *state, CmdLineRecord *cmdline, AppletRecord *applet)
{
    Player.shuttingDown = 1;
    FreeAppIconSlots();

    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);
    SetPlayerQuiet(state, cmdline->quiet ? 1 : 0);
    OsShutdownHook();
    OsCloseConsole(0);
    ForgetDeferredDisplay(state);

    FreeLibraries(state);

    FreeUnlistedOptions(cmdline);
    FreePlayerSettings();

    if (code > 0 && code != ERR_USERABORT) ReportError(state, code, cmdline);

    FreeKernelRegistries(state);

    FreeAppletContents(applet);
    MemFree(applet);
    Player.currentApplet = nullptr;

    CallPluginShutdownFunctions(state);
    VmSetHook(state, nullptr, 0, 0);
    VmCloseBeforeExit(state);
    Player.mainVm = nullptr;
    UnloadAllPlugins();

    RemoveTempPluginFolder();

    FreeEventQueue();
    ResetEventLibraryState();
    FreeDisplayListMutex();
    FreeScaleTables();
    MemFree(cmdline);
    if (KernelCatalog) {
        OsFreeCatalog(KernelCatalog);
        KernelCatalog = nullptr;
    }
    FreeAsyncEventList();

    DeleteTempFiles();
    FreeAppIconBuffers();
    ForgetStartDirectory();
    OsShutdown();
    return 0;
}
