// Least stand-ins for the display, requester and event services (display.h) until the
// display subsystem is built.
#include "display/display.h"
#include "display/display_commands.h"
#include "display/display_state.h"

#include "kernel/errors/error_codes.h"
#include "kernel/registry/hooks.h"
#include "platform/os.h"
#include "vm/api.h"

// Stands for the requester router: no requester can be shown yet.
ErrorCode ShowFileRequester(VmState *, DisplayObject *, const char *, const char *, int, const char *,
                            const char *, int, int, FileRequestResult *result)
{
    if (result) *result = FileRequestResult{};
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the message requester: no message box can be shown yet (headless).
ErrorCode ShowSystemRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                              int *result)
{
    if (result) *result = 0;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the display layer's line hook: there are no windows to poll yet.
void PlayerLineHook(VmState *, VmDebugRecord *, int *) {}

// Stands for the display library's CreateDisplay of a declared display: the declaration is
// recorded (its option table dropped) and no window is opened.
void RecordDeclaredDisplay(VmState *state, int)
{
    lua_settop(state, -2);
}

// Stands for the display library's opening of the first displays: there are none to open.
ErrorCode OpenInitialDisplays(VmState *, AppletRecord *, CmdLineRecord *)
{
    return 0;
}

// Stand for the display and event libraries' Free functions: they own nothing yet.
void FreeDisplayLibrary(VmState *) {}
void FreeEventLibrary(VmState *) {}

// Stands for the display library: no display is open yet.
BGPicRecord *CurrentBGPic()
{
    return nullptr;
}

// Stands for the display library's redraw of a whole display: nothing is drawn yet.
void RedrawDisplay(VmState *, DisplayObject *, int) {}

// Stands for the display library's re-open of a display: nothing to re-open yet.
ErrorCode RealizeDisplay(VmState *, DisplayObject *, int)
{
    return 0;
}

// Stands for the video layer's frame hand-over: no video frames are ever pending yet.
void DrawPendingVideoFrames(VmState *) {}

// Stands for the event library's DelayWithEvents: a plain sleep, no window to keep alive.
ErrorCode DelayWithEvents(VmState *, int milliseconds)
{
    OsDelay(milliseconds);
    return 0;
}

// Stands for the event library's handler list: no "RunFinished" handler exists yet.
int RunFinishedHandler()
{
    return -1;
}

// Stands for the display library's input reset: no display keeps key state yet.
void ResetDisplayInput(VmState *) {}

// Stands for the event library's quit flag: no window can ask to quit yet.
int QuitRequested()
{
    return 0;
}

// Stands for the window poll: no windows yet, so only the poll hooks can stop a wait.
int PollEvents(VmState *state, int flags, void *, ErrorCode *error)
{
    *error = (flags & 1) ? RunHooks(state, HOOK_POLL, nullptr, 0) : 0;
    return *error != 0;
}

// Stands for the display adapters' main loop: no adapter has one yet, so the main chunk runs
// as a plain protected call.
int RunScript(VmState *state)
{
    return lua_pcall(state, 0, 0, 0);
}

// Stands for the event library's start moment: 0 until it exists, so time stamps count from 1970.
double TimestampBase = 0;

// Stands for the current display's drawing state: no display is ever open yet.
int GetCurrentDisplayState(DisplayDrawState *)
{
    return 0;
}

// ---- Script commands until their Parts land ------------------------------------------------

// Stand for the opening and closing commands: not available yet.
int OpenDisplayCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int CloseDisplayCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int ChangeDisplayModeCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// Stand for the menus commands: not available yet.
int CreateMenuCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int FreeMenuCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int SelectMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int DeselectMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int IsMenuItemSelectedCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int DisableMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int EnableMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int IsMenuItemDisabledCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// Stand for the double buffering commands: not available yet.
int BeginDoubleBufferCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int EndDoubleBufferCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int FlipCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int GrabDesktopCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
