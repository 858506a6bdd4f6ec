// Least stand-ins for the display, requester and event services (display.h) until the
// display subsystem is built.
#include "display/display.h"
#include "display/display_commands.h"
#include "display/display_state.h"
#include "display/event/events.h"
#include "display/menus/menus.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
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

// Stands for the list requester: none can be shown yet.
ErrorCode ShowListRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                            int *index)
{
    if (index) *index = -1;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the message requester: no message box can be shown yet (headless).
ErrorCode ShowSystemRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                              int *result)
{
    if (result) *result = 0;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the event library's line hook: windows are kept alive by the platform's pump.
void PlayerLineHook(VmState *state, VmDebugRecord *, int *errorCode)
{
    int error = 0;
    if (OsPumpEvents(state, &error) && error) *errorCode = error;
}

// Stands for the event library's DelayWithEvents: the platform's wait, pumping window events.
ErrorCode DelayWithEvents(VmState *state, int milliseconds)
{
    return OsWaitWithTimer(state, milliseconds);
}

// Stands for the event library's handler list: no "RunFinished" handler exists yet.
int RunFinishedHandler()
{
    return -1;
}

// Stands for the event library's quit flag: no window can ask to quit yet.
int QuitRequested()
{
    return 0;
}

// Stands for the event library's poll: the poll hooks, then one turn of the platform's pump.
int PollEvents(VmState *state, int flags, void *, ErrorCode *error)
{
    *error = (flags & 1) ? RunHooks(state, HOOK_POLL, nullptr, 0) : 0;
    if (*error) return 1;
    int pumpError = 0;
    if (!OsPumpEvents(state, &pumpError)) return 0;
    *error = pumpError;
    return 1;
}

// Stands for the event library's wait: the platform's wait for a window event.
ErrorCode WaitForEvents(VmState *, int, void *, int *)
{
    return OsWaitForEvent(nullptr, nullptr);
}

// Stands for the dispatcher's display cursors: no dispatcher walks the displays yet.
void ForgetDispatcherDisplay(DisplayObject *) {}

// ---- Script commands until their Parts land ------------------------------------------------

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

// ---- Menus ---------------------------------------------------------------------------------------

// Stands for the menu list: no menu exists yet.
ErrorCode FindMenu(ObjectId id, MenuObject **out)
{
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDMENU;
}

// Stands for the menus' clean-up: there are none.
void FreeAllMenus(VmState *) {}
