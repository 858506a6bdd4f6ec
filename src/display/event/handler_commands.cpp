// The commands that install the script's event handlers, break a dispatch pass, and talk to
// message ports and the on-screen keyboard.
#include "display/adapter/display_backend.h"
#include "display/event/event_commands.h"
#include "display/event/event_handlers.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "display/displays/display_list.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"
#include "platform/system.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Runtime attributes that tell the sound and video code which events are wanted.
enum : int {
    SYSATTR_WANTSAMPLELOOP = 12,
    SYSATTR_WANTSAMPLEEND = 13,
    SYSATTR_WANTMUSICEND = 18,
    SYSATTR_WANTVIDEOEND = 23,
};

// These four slots share one network poll timer: the installer takes it when the first of them
// gets a handler and gives it back when the last one loses it. A slot left out of this list has no
// effect on that timer.
constexpr ObjectHandlerSlot NetworkSlots[] = {OBJHANDLER_ONCONNECT, OBJHANDLER_ONDISCONNECT,
                                              OBJHANDLER_ONRECEIVEDATA, OBJHANDLER_ONRECEIVEUDPDATA};

// Looks only at the handler reference, so user data left in a slot without a function does not
// count as installed.
bool Installed(ObjectHandlerSlot slot)
{
    return Events.objectHandlers[slot].handler != VM_REFNIL;
}

bool AnyNetworkHandler()
{
    for (ObjectHandlerSlot slot : NetworkSlots)
        if (Installed(slot)) return true;
    return false;
}

// Tells the window (or the adapter) what the changed drop, clipboard and close handlers need.
ErrorCode UpdateDisplayWatches(VmState *state, DisplayObject *display, bool dropChanged,
                               bool clipboardChanged)
{
    // Recomputed on every call from the slots as they now stand, so it needs no changed flag,
    // unlike the drop and clipboard state below.
    display->closeHandler = display->handlers[DISPHANDLER_CLOSEWINDOW].handler != VM_REFNIL ? 1 : 0;
    int hasDrop = display->handlers[DISPHANDLER_ONDROPFILE].handler != VM_REFNIL ? 1 : 0;
    int watchClipboard = display->handlers[DISPHANDLER_CLIPBOARDCHANGE].handler != VM_REFNIL ? 1 : 0;
    // The backend gets two facts for each watch: whether this call touched the handler, and
    // whether one is present now.
    return DisplayBack().watchHandlers(state, display, dropChanged, hasDrop, clipboardChanged,
                                       watchClipboard);
}

} // namespace

// Works in two passes over a table of slot names at argument 1. The first collects the accepted
// values by slot number, the second swaps the registry references. What depends on the handlers
// (window watches, network timer, runtime attributes) is brought up to date afterwards, from the
// final slots. A function installs a handler, and any number removes it.
int InstallEventHandlerCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    luaL_checktable(state, 1);
    bool userData = lua_gettop(state) >= 2;
    // Fixes the stack at two entries, so argument 2 can be read at index 2 later even when the
    // script left it out.
    lua_settop(state, 2);
    DisplayObject *display = CurrentDisplay;
    // Must be taken before any slot changes, because the timer decision below compares it with the
    // state afterwards.
    bool hadNetwork = AnyNetworkHandler();

    // Every value is checked before any slot changes: a bad one leaves all handlers as they were.
    const int slots = CountHandlerSlots();
    lua_newtable(state);
    const int wanted = lua_gettop(state);
    VmPushNil(state);
    while (VmNext(state, 1)) {
        // The key's type is tested before it is read as a string, since converting a numeric key
        // in place would confuse the table walk. Unknown names give a negative slot and are
        // ignored.
        int slot = lua_type(state, -2) == VM_TSTRING ? HandlerSlotOfName(VmToString(state, -2)) : -1;
        int type = lua_type(state, -1);
        if (slot >= 0 && type != VM_TNIL) {
            if (type != VM_TNUMBER && type != VM_TFUNCTION) {
                SetErrorNumber(1);
                return ERR_FUNCEXPECTED;
            }
            lua_pushvalue(state, -1);
            // Slot numbers start at 0 and table indices at 1, so slot 0 is stored at index 1 and
            // the second pass adds the same 1. The store consumes the copy pushed above; the
            // original value is still on the stack.
            VmRawSetIndex(state, wanted, slot + 1);
        }
        // Pops the value but keeps the key, which VmNext needs to find the following entry.
        lua_settop(state, -2);
    }

    bool dropChanged = false, clipboardChanged = false;
    for (int index = 0; index < slots; index++) {
        VmRawGetIndex(state, wanted, index + 1);
        DisplayHandler *slot = HandlerSlotAt(display, index);
        if (lua_type(state, -1) == VM_TNIL || !slot) {
            lua_settop(state, -2);
            continue;
        }
        bool removed = lua_type(state, -1) == VM_TNUMBER;
        // Remembered because the slot is overwritten before the change test at the end of the loop
        // body.
        int before = slot->handler;
        VmUnref(state, VM_REGISTRYINDEX, slot->handler);
        if (removed) {
            slot->handler = VM_REFNIL;
            lua_settop(state, -2);
        } else {
            // VmRef takes the function off the stack, so only the other branches have to pop the
            // value themselves.
            slot->handler = VmRef(state, VM_REGISTRYINDEX);
        }
        // Argument 2 goes to every slot named in the table, including a slot whose handler is
        // being removed. Without it, a removal clears the user data, while a replaced handler
        // keeps what the slot already held.
        if (userData) {
            VmUnref(state, VM_REGISTRYINDEX, slot->userData);
            // Each slot gets a reference of its own to the same value, so one slot can release it
            // without affecting the others.
            lua_pushvalue(state, 2);
            slot->userData = VmRef(state, VM_REGISTRYINDEX);
        } else if (removed) {
            VmUnref(state, VM_REGISTRYINDEX, slot->userData);
            slot->userData = VM_REFNIL;
        }
        // Only removing a handler that was not there counts as no change. Swapping one function
        // for another is a change, even though the slot was filled before and after.
        bool changed = !(removed && before == VM_REFNIL);
        if (index == DISPHANDLER_ONDROPFILE) dropChanged = changed;
        if (index == DISPHANDLER_CLIPBOARDCHANGE) clipboardChanged = changed;
    }

    if (display) {
        if (ErrorCode error = UpdateDisplayWatches(state, display, dropChanged, clipboardChanged))
            return error;
    }

    // The timer is touched only when the group goes from empty to used or back. With OnConnect
    // installed, adding OnReceiveData finds true before and after and takes no second hold.
    bool hasNetwork = AnyNetworkHandler();
    if (hasNetwork && !hadNetwork) {
        if (ErrorCode error = OsAcquirePollTimer(state, OSPOLL_NETWORK)) return error;
    } else if (!hasNetwork && hadNetwork) {
        OsReleasePollTimer(state, OSPOLL_NETWORK);
    }

    // All four attributes are written on every call, whichever handlers the table named.
    SetSystemAttrs(state, SYSATTR_WANTSAMPLELOOP, Installed(OBJHANDLER_ONSAMPLELOOP) ? 1 : 0,
                   SYSATTR_WANTSAMPLEEND, Installed(OBJHANDLER_ONSAMPLEEND) ? 1 : 0, SYSATTR_WANTMUSICEND,
                   Installed(OBJHANDLER_ONMUSICEND) ? 1 : 0, SYSATTR_WANTVIDEOEND,
                   Installed(OBJHANDLER_ONVIDEOEND) ? 1 : 0, 0);
    return 0;
}

// Puts the dispatcher back to its first step, so the next pass starts afresh instead of resuming
// in the middle. Hover and pressed-button cursors are kept.
int BreakEventHandlerCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    DispatcherState *dispatcher = Events.dispatcher;
    if (!dispatcher) return 0;
    // A mouse event between its display handler and its buttons is the dispatcher's to free.
    if (dispatcher->state == 5) {
        void *data = dispatcher->current.data;
        // The record lets go of the data before it is freed, so the dispatcher never holds a
        // pointer to released memory.
        dispatcher->current.data = nullptr;
        dispatcher->hasCurrent = 0;
        if (data) FreeEventData(state, dispatcher->current.kind, data);
    }
    dispatcher->state = 0;
    dispatcher->timerCursor = nullptr;
    return 0;
}

int CreatePortCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    size_t characters = 0;
    const char *name = GetStringArg(state, 1, &characters, Utf8Mode ? 1 : 0, nullptr);
    // The limit is inclusive: a name of exactly PORT_NAME_MAX characters is accepted.
    if (characters > PORT_NAME_MAX) return ERR_WRONGUSAGE;
    return OsCreatePort(name);
}

int SendMessageCommand(VmState *state)
{
    CheckArgs(state, 2, 0, 0, 0);
    const char *port = luaL_checklstring(state, 1, nullptr);
    const char *command = luaL_checklstring(state, 2, nullptr);
    // Everything after port and command is a message argument: with five values on the stack the
    // count is 3, at indices 3 to 5. CheckArgs demands two values, so it cannot be negative.
    int count = lua_gettop(state) - 2;
    // Checked (and numbers converted) before anything is allocated: a bad one raises.
    for (int i = 0; i < count; i++)
        luaL_checklstring(state, 3 + i, nullptr);
    // Room for at least one pointer is requested, so a message without arguments does not ask for
    // zero bytes.
    auto *arguments = static_cast<const char **>(MemAlloc(sizeof(const char *) * (count > 0 ? count : 1), 0));
    if (!arguments) return ERR_MEM;
    // The array only borrows the strings; they stay valid because the arguments remain on the
    // stack until the command returns.
    for (int i = 0; i < count; i++)
        arguments[i] = VmToString(state, 3 + i);
    char *text = nullptr;
    ErrorCode error = BuildPortMessage(command, arguments, count, &text);
    // The pointer array is done once the text is built, so it is released before the error test
    // and on both outcomes.
    MemFree(arguments);
    if (error) return error;
    error = OsSendPortMessage(port, text);
    MemFree(text);
    return error;
}

// Arguments are still checked, so a call with any is handled by CheckArgs before the unsupported
// error is returned.
int ShowKeyboardCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return ERR_UNSUPPORTEDFEAT;
}

int HideKeyboardCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return ERR_UNSUPPORTEDFEAT;
}

// Hands out the slot's own registry reference, or VM_REFNIL when none is installed. The slot keeps
// ownership, so a caller must not release it.
int RunFinishedHandler()
{
    return Events.objectHandlers[OBJHANDLER_RUNFINISHED].handler;
}
