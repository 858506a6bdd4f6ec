// The input commands of the event library: the pointer, mouse buttons and keys of the
// current display, the waits for them (which keep the window system polled), the quit
// options and joysticks.
#include "common/error_codes.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/event/buttons.h"
#include "display/event/event_commands.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/events/event_queue.h"
#include "platform/app.h"
#include "platform/joysticks.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <strings.h>

namespace
{

// Answers questions about the current display's pointer, buttons and keys, and blocks until they
// reach a wanted state. The blocking commands express that state as a condition and hand it to one
// loop, which sleeps, polls the window system and tests again; input state can only advance
// through that polling. CurrentDisplay is read afresh at each test because a poll may take the
// display away. A quit request or a vanished display ends a wait without an error, so the command
// returns 0. Quit options, the event age limit and joysticks need no display.
ErrorCode NoDisplay()
{
    SetErrorNumber(1);
    return ERR_FINDDISPLAY;
}

// Sleeps and polls until ready() holds. 0 when it held; 1 when the poll asked to stop, with
// its error (0 for a quit request) in *error.
template <typename Ready> int WaitUntil(VmState *state, Ready ready, ErrorCode *error)
{
    *error = 0;
    // The condition is tested before the first sleep, so a state that already holds returns at
    // once without waiting for an event.
    while (!ready()) {
        if ((*error = WaitForEvents(state, 0, nullptr, nullptr))) return 1;
        // The sleep only reports that something arrived; this poll is what processes it, so it has
        // to come before the condition is tested again.
        if (PollEvents(state, POLLEVENTS_BLOCKING, nullptr, error)) return 1;
        // A wait has nothing left to watch once the display is gone.
        if (!CurrentDisplay) return 1;
    }
    return 0;
}

// Index 0 is left, 1 right and 2 middle. Without a display the button counts as up, which lets a
// wait for release finish when the display goes.
int MouseDown(int index)
{
    return CurrentDisplay && CurrentDisplay->mouseButtons[index];
}

// A full press and release of the mouse button, then the queue is emptied.
int WaitMouseClick(VmState *state, int index)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    ErrorCode error = 0;
    // A button already held when the command starts satisfies this wait immediately, and only its
    // release is still awaited.
    if (WaitUntil(
            state, [&] { return MouseDown(index); }, &error))
        return error;
    if (WaitUntil(
            state, [&] { return !MouseDown(index); }, &error))
        return error;
    // Reached only when both waits held; a wait cut short by an error, a quit request or a lost
    // display leaves the queue untouched.
    DropEvents(state, -1, 1);
    return 0;
}

int WhileMouseButtonDown(VmState *state, int index)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    ErrorCode error = 0;
    // The return value is not needed: error is 0 both when the button came up and when the wait
    // was stopped by a quit request, and otherwise holds the failure.
    WaitUntil(
        state, [&] { return !MouseDown(index); }, &error);
    return error;
}

int IsMouseButton(VmState *state, int index)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    // Pushes 1 or 0 as a number, not a boolean; the 1 returned below is the count of results.
    lua_pushnumber(state, CurrentDisplay->mouseButtons[index] ? 1 : 0);
    return 1;
}

// The key of argument 1 ("any" or a key name) and the raw flag of argument 2.
ErrorCode ReadKeyArgs(VmState *state, int *code, int *raw)
{
    const char *name = luaL_checklstring(state, 1, nullptr);
    *raw = VmOptInt(state, 2, 0) != 0;
    // Tested before the name lookup, in any letter case, because "any" stands for no single key.
    if (strcasecmp(name, "any") == 0) {
        *code = KEY_ANY;
        return 0;
    }
    *code = KeyNameToCode(name);
    // KeyNameToCode gives 0 for a name it does not know, so 0 is never passed on as a key: "a"
    // becomes 97, a misspelt name becomes a usage error.
    return *code ? 0 : ERR_WRONGUSAGE;
}

// A missing display reads as key up, so waits for a release end while waits for a press go on
// until WaitUntil notices the loss.
int KeyDown(int code, int raw)
{
    return CurrentDisplay && IsDisplayKeyDown(CurrentDisplay, code, raw);
}

// Callers pass 8 for Ctrl-C, 9 for the left mouse button and 10 for Escape; the script's integer
// is forwarded unchanged.
int SetQuitOption(VmState *state, int option)
{
    CheckArgs(state, 1, 1, 0, 0);
    OsSetQuitOption(nullptr, option, VmCheckInt(state, 1));
    return 0;
}

} // namespace

int MouseXCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    int x = 0, y = 0;
    // The pointer is always fetched as a pair; this command uses only x and its counterpart only
    // y.
    GetPointerInDisplay(CurrentDisplay, &x, &y);
    lua_pushnumber(state, x);
    return 1;
}

int MouseYCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    int x = 0, y = 0;
    GetPointerInDisplay(CurrentDisplay, &x, &y);
    lua_pushnumber(state, y);
    return 1;
}

int IsLeftMouseCommand(VmState *state)
{
    return IsMouseButton(state, 0);
}

int IsRightMouseCommand(VmState *state)
{
    return IsMouseButton(state, 1);
}

int IsMidMouseCommand(VmState *state)
{
    return IsMouseButton(state, 2);
}

int WaitLeftMouseCommand(VmState *state)
{
    return WaitMouseClick(state, 0);
}

int WaitRightMouseCommand(VmState *state)
{
    return WaitMouseClick(state, 1);
}

int WaitMidMouseCommand(VmState *state)
{
    return WaitMouseClick(state, 2);
}

int WhileMouseDownCommand(VmState *state)
{
    return WhileMouseButtonDown(state, 0);
}

int WhileRightMouseDownCommand(VmState *state)
{
    return WhileMouseButtonDown(state, 1);
}

int IsKeyDownCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int code = 0, raw = 0;
    // Arguments come before the display test, so a bad key name is reported as such even when
    // there is no display.
    if (ErrorCode error = ReadKeyArgs(state, &code, &raw)) return error;
    if (!CurrentDisplay) return NoDisplay();
    lua_pushnumber(state, IsDisplayKeyDown(CurrentDisplay, code, raw));
    return 1;
}

// Runs three waits in order: key up, key down, key up. For a key held at the call, the script
// continues only after it is released, pressed again and released once more.
int WaitKeyDownCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int code = 0, raw = 0;
    if (ErrorCode error = ReadKeyArgs(state, &code, &raw)) return error;
    if (!CurrentDisplay) return NoDisplay();
    ErrorCode error = 0;
    // A key already held must be let go first, so that only a new press counts.
    if (WaitUntil(
            state, [&] { return !KeyDown(code, raw); }, &error))
        return error;
    if (WaitUntil(
            state, [&] { return KeyDown(code, raw); }, &error))
        return error;
    if (WaitUntil(
            state, [&] { return !KeyDown(code, raw); }, &error))
        return error;
    DropEvents(state, -1, 1);
    return 0;
}

int WhileKeyDownCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    // Copied once before the loop, so the wait keeps watching the same key even if another one is
    // recorded meanwhile.
    int code = Events.lastKeyCode;
    ErrorCode error = 0;
    WaitUntil(
        state, [&] { return !KeyDown(code, 0); }, &error);
    return error;
}

// Reading does not clear the code, so repeated calls give the same number until another event is
// recorded.
int GetEventCodeCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, Events.lastEventCode);
    return 1;
}

int SetEventTimeoutCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // Program-wide, not per display, and stored without a range check.
    EventMaxAge = VmCheckInt(state, 1);
    return 0;
}

int FreeEventCacheCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    DropEvents(state, -1, 1);
    return 0;
}

int ResetKeyStatesCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    ResetDisplayInput(CurrentDisplay);
    return 0;
}

int LeftMouseQuitCommand(VmState *state)
{
    return SetQuitOption(state, 9);
}

int EscapeQuitCommand(VmState *state)
{
    return SetQuitOption(state, 10);
}

int CtrlCQuitCommand(VmState *state)
{
    return SetQuitOption(state, 8);
}

int JoyDirCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    int port = VmCheckInt(state, 1);
    int direction = 8;
    // The null pointer leaves out the fire buttons, which this command does not need.
    if (ErrorCode error = OsReadJoystick(port, &direction, nullptr)) return error;
    lua_pushnumber(state, direction);
    return 1;
}

int JoyFireCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int port = VmCheckInt(state, 1);
    int button = VmOptInt(state, 2, 1);
    double value = 0;
    // The button is checked before the device is asked.
    if (ErrorCode error = JoyFireValue(0, button, &value)) return error;
    uint32_t mask = 0;
    if (ErrorCode error = OsReadJoystick(port, nullptr, &mask)) return error;
    // The result can be ignored because the same button number was already accepted above; only
    // the mask differs.
    JoyFireValue(mask, button, &value);
    lua_pushnumber(state, value);
    return 1;
}

int CountJoysticksCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    int count = 0;
    if (ErrorCode error = OsOpenJoysticks(&count)) return error;
    lua_pushnumber(state, count);
    return 1;
}
