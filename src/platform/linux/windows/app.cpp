// Start-up of the window system, the event pump that the script's line hook calls, the
// blocking wait and the wake-up that other threads post.
#include "platform/app.h"
#include "common/error_codes.h"
#include "platform/fonts.h"
#include "platform/joysticks.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/windows/menu_strip.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/pointers.h"
#include "platform/startup_hooks.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "vm/vm.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <time.h>

int OsCtrlCQuit = 1;
int OsLeftMouseQuit = 0;
int OsEscapeQuit = 0;
OsPumpUpcallRecord OsPumpUpcalls;

namespace
{

bool VideoStarted = false;
// Nanoseconds of the coarse clock at the last due pump: a vDSO read, no system call.
int64_t LastPump = 0;
// Set when SDL's queue may hold events: the next pump is due at once.
std::atomic<int> QueueMayHoldEvents{0};
// The timer thread asked to keep the screen awake.
std::atomic<int> KeepAwakeDue{0};
// The X server's connection, once a window has shown which one SDL uses; -1 before, -2
// when the driver has none.
int ServerFd = -1;

// The wait's longest sleep: what reaches SDL by other ways than the server's connection
// (joysticks, the input method) is still seen.
constexpr int kLongestSleepMs = 50;

int64_t CoarseNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What the player's own stop does: the script stops at its next line.
void RaiseStopFlag()
{
    volatile int *flag = VmGetHost().abortFlag;
    *(flag ? flag : &VmDefaultAbortFlag) = 1;
}

void OnStopSignal(int)
{
    // Only the flag and the wake: the script stops at its next line, and shutdown runs as
    // usual. The handler was reset by the signal, so a second one ends the process at once.
    RaiseStopFlag();
    OsWakeMainThread();
}

// Why X11 failed when SDL then fell back on a driver that shows nothing; empty otherwise.
std::string NoWindowSystem;

bool ShowsNothing(const char *driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Why no window can open, in short, once a start failed for lack of a window system.
std::string WindowFailure;

// Once per run on the console: why no window opens and how to run without one.
void ReportNoWindowSystem(const char *why)
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    WindowFailure = driver && *driver ? std::string("SDL_VIDEODRIVER=") + driver + " fails"
                                      : std::string("no window system is reachable");
    static bool reported = false;
    if (reported) return;
    reported = true;
    auto value = [](const char *name) {
        const char *text = std::getenv(name);
        return text && *text ? text : "unset";
    };
    if (driver && *driver)
        OsDebugPrintf("No window can open: SDL_VIDEODRIVER=%s fails (%s).\n", driver, why ? why : "");
    else
        OsDebugPrintf(
            "No window can open: no window system is reachable (DISPLAY=%s, WAYLAND_DISPLAY=%s: %s). "
            "Set SDL_VIDEODRIVER=offscreen or dummy to run without one.\n",
            value("DISPLAY"), value("WAYLAND_DISPLAY"), why ? why : "");
    std::fflush(stdout);
}

// The descriptor of SDL's connection to the X server, -1 under other drivers.
int FindServerFd()
{
    if (ServerFd != -1) return ServerFd >= 0 ? ServerFd : -1;
    for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next) {
        if (!data->window) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        bool x11 = SDL_GetWindowWMInfo(data->window, &info) && info.subsystem == SDL_SYSWM_X11;
        ServerFd = x11 ? ConnectionNumber(info.info.x11.display) : -2;
        break;
    }
    return ServerFd >= 0 ? ServerFd : -1;
}

bool IsSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// Every video driver SDL has, in its own order, less Wayland where no compositor can be
// reached: without a socket named outright, the client library needs XDG_RUNTIME_DIR, and
// its probe would only print that it is not set.
std::string FallbackVideoDrivers()
{
    const char *display = std::getenv("WAYLAND_DISPLAY");
    if (IsSet("WAYLAND_SOCKET") || IsSet("XDG_RUNTIME_DIR") || (display && display[0] == '/')) return "";
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char *name = SDL_GetVideoDriver(i);
        if (!name || strcasecmp(name, "wayland") == 0) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    return drivers;
}

} // namespace

int OsStopRequested()
{
    volatile int *flag = VmGetHost().abortFlag;
    return *(flag ? flag : &VmDefaultAbortFlag);
}

int OsPollEvents(VmState *state, int flags, int *error)
{
    return OsPumpUpcalls.pollEvents(state, flags, error);
}

int OsCheckSystem()
{
    OsPrepareWake();
    OsStopThreadsAtExit();
    struct sigaction action {
    };
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    LastPump = 0;
    return OsInitTimers();
}

int OsStartVideo()
{
    if (VideoStarted) return 0;
    // SDL is opened here, on the first use of windows: applets without any never load it.
    if (!LazyLibraryReady(VxLazySdl2)) return ERR_WINDOW;
    // SDL would turn SIGINT into a quit event that nobody pumps while a script computes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    // X11 first (XWayland included); a driver the user names is taken as it is.
    if (!asked || !*asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Window surfaces stay the server's own image: an accelerated one would re-create the
    // X window at the first present and lose its shape.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The timer thread holds the screen saver off for displays that ask for it.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    OsGuardXErrorsBeforeVideo();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (asked && *asked) {
            ReportNoWindowSystem(SDL_GetError());
            return ERR_WINDOW;
        }
        // Another real window system (Wayland without XWayland) may still be there. A driver
        // that shows nothing still answers monitor and clipboard queries, but opens no window
        // unless SDL_VIDEODRIVER names it (OsStartWindowVideo).
        NoWindowSystem = SDL_GetError();
        if (NoWindowSystem.empty()) NoWindowSystem = "no X server";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, FallbackVideoDrivers().c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            ReportNoWindowSystem(NoWindowSystem.c_str());
            return ERR_WINDOW;
        }
        if (!ShowsNothing(SDL_GetCurrentVideoDriver())) NoWindowSystem.clear();
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    OsGuardXErrorsAfterVideo();
    VideoStarted = true;
    return 0;
}

int OsStartWindowVideo()
{
    if (int code = OsStartVideo()) return code;
    if (NoWindowSystem.empty()) return 0;
    ReportNoWindowSystem(NoWindowSystem.c_str());
    return ERR_WINDOW;
}

const char *OsWindowFailureCause()
{
    return WindowFailure.empty() ? nullptr : WindowFailure.c_str();
}

int OsWindowSystemNamed()
{
    for (const char *name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(name);
        if (value && *value) return 1;
    }
    return 0;
}

int OsInitApplication()
{
    int code = OsStartVideo();
    if (code) return code;
    // The busy pointer is made when first shown (a theme file to read); the invisible one
    // costs nothing.
    OsInvisiblePointer();
    return 0;
}

const char *OsStartupHook(const char *value)
{
    return value;
}

int OsStartupProgress(double)
{
    return 0;
}

int OsConfirmStart()
{
    return 1;
}

void OsShutdownHook() {}

int OsUnusedHook(void *, void *)
{
    return 0;
}

int OsPrepareDisplays()
{
    return 0;
}

// The desktop hands documents over as arguments here: no request arrives at start-up.
char *OsWaitOpenDocument()
{
    return nullptr;
}

void OsSetQuitOption(void *, int option, int value)
{
    switch (option) {
    case 8:
        OsCtrlCQuit = value;
        break;
    case 9:
        OsLeftMouseQuit = value;
        break;
    case 10:
        OsEscapeQuit = value;
        break;
    default:
        break;
    }
}

int OsIsWindowActive(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->window) return 0;
    return (SDL_GetWindowFlags(data->window) & SDL_WINDOW_INPUT_FOCUS) ? 1 : 0;
}

int OsPumpEvents(VmState *state, int *error)
{
    *error = 0;
    OsPumpUpcalls.drawPendingVideoFrames(state);
    int64_t now = CoarseNanoseconds();
    if (!QueueMayHoldEvents.load(std::memory_order_relaxed) && now - LastPump < 10000000) {
        // The wake-up of an ended sound may be spent on this skipped turn: its state is
        // taken in here, or it would wait for a pump that nothing asks for.
        if (OsAudioServiceDue()) OsServiceAudio();
        return OsStopRequested() ? 1 : 0;
    }
    QueueMayHoldEvents.store(0, std::memory_order_relaxed);
    if (VideoStarted) {
        if (KeepAwakeDue.exchange(0)) SDL_DisableScreenSaver();
        OsPresentAllDisplays();
        SDL_PumpEvents();
        SDL_Event event;
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            OsTranslateEvent(event);
            if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) QueueMayHoldEvents.store(1);
        }
    }
    int quit = 0;
    for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next) {
        DisplayObject *display = data->display;
        if (OsLeftMouseQuit && display->mouseButtons[0]) quit = 1;
        if (OsEscapeQuit && data->escapeSeen) quit = 1;
        if (OsCtrlCQuit && data->ctrlCSeen) quit = 1;
        if (data->pendingModeSwitch != -1) {
            display->modeOptions.displayMode =
                data->pendingModeSwitch ? DISPMODE_FULLSCREEN : DISPMODE_WINDOWED;
            int code = OsPumpUpcalls.realizeDisplay(state, display);
            if (code) {
                *error = code;
                return 1;
            }
            data->pendingModeSwitch = -1;
        }
        if (data->sizeChangePending) {
            int code = OsPumpUpcalls.applyWindowSize(state, display);
            if (code) {
                *error = code;
                return 1;
            }
            data->sizeChangePending = 0;
        }
        if (data->closeRequested && !display->closeHandler) quit = 1;
        data->ctrlCSeen = 0;
        data->closeRequested = 0;
        data->escapeSeen = 0;
    }
    if (quit) RaiseStopFlag();
    OsServiceAudio();
    LastPump = CoarseNanoseconds();
    return quit || OsStopRequested() ? 1 : 0;
}

int OsWaitForEvent(void *, void *)
{
    OsWaitForEventFor(-1);
    return 0;
}

int OsWaitForEventFor(int milliseconds)
{
    if (VideoStarted) OsPresentAllDisplays();
    int64_t deadline = milliseconds >= 0 ? OsMonotonicNanoseconds() + int64_t{milliseconds} * 1000000 : 0;
    for (;;) {
        if (VideoStarted) {
            // Reads what the server sent, so that the poll below sleeps only on news.
            SDL_PumpEvents();
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
                QueueMayHoldEvents.store(1);
                return 1;
            }
        }
        int sleep = kLongestSleepMs;
        if (milliseconds >= 0) {
            int64_t left = deadline - OsMonotonicNanoseconds();
            if (left < 0) return 0;
            if (left / 1000000 < sleep) sleep = static_cast<int>(left / 1000000);
        }
        if (OsWaitForWake(VideoStarted ? FindServerFd() : -1, sleep)) return 1;
    }
}

int OsPostWakeEvent()
{
    // A display adapter that runs its own event loop gets one turn first.
    OsPumpUpcalls.adapterEventTurn();
    OsPrepareWake();
    OsWakeMainThread();
    return 0;
}

int OsRunApplet(VmState *state)
{
    if (int error = OsStartTimerThread()) return error;
    int result = OsPumpUpcalls.runScript(state);
    OsStopTimerThread();
    return result;
}

void OsKeepScreenAwake()
{
    KeepAwakeDue.store(1);
}

void OsShutdown()
{
    for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next)
        if (data->window) OsCloseWindow(data->display);
    MenuStripShutdown();
    OsFreeFontLibraries();
    OsRestoreCursor();
    OsFreeBuiltInPointers();
    OsFreeJoysticks();
    if (VideoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        VideoStarted = false;
    }
    QueueMayHoldEvents.store(0);
    ServerFd = -1;
    OsFreeTimers();
}
