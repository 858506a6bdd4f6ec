// The Os layer's application: its start, the window-system event pump and the waits on it.
#pragma once

struct DisplayObject;
struct VmState;

int OsInitApplication();
// Whether a window could show: a window system is named in the environment, or the user
// chose SDL's video driver.
int OsWindowSystemNamed();
// Why windows cannot open, once a start of the window system failed for lack of one ("no
// window system is reachable", or the driver SDL_VIDEODRIVER names fails); nullptr before.
const char *OsWindowFailureCause();
// Called at every script line and by blocking commands: takes at most one window-system
// event per call, and only when one is queued or 10 ms have passed; a stop request is seen
// at every call. 1 when the script must stop (*error 0 for a quit request, else the code of
// a failed re-open or resize).
int OsPumpEvents(VmState *state, int *error);
// Blocks until a window-system event is queued (it stays queued) or a wake comes. Shows
// pending drawing first.
int OsWaitForEvent(void *reserved1, void *reserved2);
// Any thread: ends a running OsWaitForEvent (or the next one). Wakes are coalesced until
// the wait takes one; none travels through the window system.
int OsPostWakeEvent();
int OsIsWindowActive(DisplayObject *display);
// Options 8 CtrlCQuit, 9 LeftMouseQuit, 10 EscapeQuit; others are ignored.
void OsSetQuitOption(void *reserved, int option, int value);
int OsConfirmStart();
int OsUnusedHook(void *a, void *b);
int OsPrepareDisplays();
// Delivers pending audio events and reaps finished channels.
void OsServiceAudio();

// What the window system's pump (OsPollEvents, OsPumpEvents), the wake and the applet's run
// ask of the layers above, filled at start-up by InstallUpcalls (src/player/). The runtime's
// own pump above it (PollEvents) has its record in display/event/event_pump.h.
struct OsPumpUpcallRecord {
    // Draws the video frames that wait for their displays; every pump first.
    void (*drawPendingVideoFrames)(VmState *state);
    // Runs the main chunk on the stack top (through a display adapter's main loop when it has
    // one): the protected call's result.
    int (*runScript)(VmState *state);
    // Re-opens a display whose mode the user switched; 0 or the error code.
    int (*realizeDisplay)(VmState *state, DisplayObject *display);
    // Fits a display to the size the user gave its window; 0 or the error code.
    int (*applyWindowSize)(VmState *state, DisplayObject *display);
    // With a display adapter, one turn of its event loop.
    void (*adapterEventTurn)();
    // One poll of the window system (or of the display adapter's events); non-zero when the
    // caller must stop waiting, with the poll's error in *error (0 for a quit request). Flag
    // bit 0 runs the poll hooks first.
    int (*pollEvents)(VmState *state, int flags, int *error);
    // Blocks until an event comes (the display adapter's wait when it has one).
    int (*waitForEvents)(VmState *state, int flags);
};
extern OsPumpUpcallRecord OsPumpUpcalls;
