// The label-based handlers of older scripts: button rectangles and keys with an id, for
// which the dispatcher jumps to labels such as "ONBUTTONCLICK1"; their switches, and
// WhileMouseOn, which keeps dispatching while the pointer stays on a button.
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/event/buttons.h"
#include "display/event/event_commands.h"
#include "kernel/args/args.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>

namespace
{

// The handler comes back enabled, without a key name and not yet in the list. Until Append links
// it, the caller must free it on failure.
LegacyEventHandler *NewHandler(int type, int id, int x1, int y1, int x2, int y2)
{
    auto *handler = static_cast<LegacyEventHandler *>(MemAlloc(sizeof(LegacyEventHandler), 1));
    if (!handler) return nullptr;
    *handler = LegacyEventHandler{nullptr, type, id, x1, y1, x2, y2, nullptr, 1};
    return handler;
}

// Adding at the tail keeps the order of creation, which decides who is first where only the first
// match counts, as in SetEventEnabled. Walking the links rather than the nodes makes an empty list
// no special case.
void Append(LegacyEventHandler *handler)
{
    LegacyEventHandler **link = &Events.legacyHandlers;
    while (*link)
        link = &(*link)->next;
    *link = handler;
}

// The caller unlinks the handler first. The pointer to the handler under the mouse is cleared
// here, or PointerOnHandler would read freed memory.
void FreeHandler(LegacyEventHandler *handler)
{
    if (Events.handlerUnderPointer == handler) Events.handlerUnderPointer = nullptr;
    MemFree(handler->keyName);
    MemFree(handler);
}

char *CopyText(const char *text)
{
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// The three types CreateButtonCommand makes for one id; changing or removing a button must reach
// all of them.
bool IsButtonType(int type)
{
    return type == ONBUTTONOVER || type == ONBUTTONCLICK || type == ONBUTTONRIGHTCLICK;
}

// Frees every handler with this id whose type the filter accepts.
template <typename Filter> void RemoveHandlers(int id, Filter accepts)
{
    LegacyEventHandler **link = &Events.legacyHandlers;
    while (LegacyEventHandler *handler = *link) {
        // After a removal the link already leads to the successor, so it moves on only past a
        // handler that stays. This lets neighbours go in one pass, such as the three of one
        // button.
        if (handler->id == id && accepts(handler->type)) {
            *link = handler->next;
            FreeHandler(handler);
        } else {
            link = &handler->next;
        }
    }
}

// Shared by EnableEvent and DisableEvent, and works in two independent steps: the first handler
// with this type and id is switched, then the global or display switch that belongs to the type.
int SetEventEnabled(VmState *state, int enabled)
{
    CheckArgs(state, 2, 2, 0, 0);
    int type = VmCheckInt(state, 1);
    int id = VmCheckInt(state, 2);
    for (LegacyEventHandler *handler = Events.legacyHandlers; handler; handler = handler->next) {
        if (handler->type != type || handler->id != id) continue;
        handler->enabled = enabled;
        break;
    }
    // This depends on the type alone. The id is ignored here and no handler needs to exist for the
    // switch to change.
    switch (type) {
    case LEGACY_CLOSEWINDOW:
        if (CurrentDisplay) CurrentDisplay->closeHandler = enabled;
        break;
    case ONBUTTONCLICKALL:
        Events.allClicks = enabled;
        break;
    case ONBUTTONRIGHTCLICKALL:
        Events.allRightClicks = enabled;
        break;
    case ONBUTTONOVERALL:
        Events.allOver = enabled;
        break;
    case ONKEYDOWNALL:
        Events.allKeys = enabled;
        break;
    default:
        break;
    }
    return 0;
}

// The pointer of the current display is inside the rectangle of the handler under it.
bool PointerOnHandler()
{
    LegacyEventHandler *handler = Events.handlerUnderPointer;
    if (!handler || !CurrentDisplay) return false;
    int x = 0, y = 0;
    GetPointerInDisplay(CurrentDisplay, &x, &y);
    // All four edges belong to the rectangle: x1 = 10 and x2 = 20 accept 11 columns.
    return x >= handler->x1 && x <= handler->x2 && y >= handler->y1 && y <= handler->y2;
}

} // namespace

void FreeLegacyHandlers(VmState *)
{
    // The head is moved on before the handler is freed, because its next field is gone afterwards.
    while (LegacyEventHandler *handler = Events.legacyHandlers) {
        Events.legacyHandlers = handler->next;
        FreeHandler(handler);
    }
    Events.handlerUnderPointer = nullptr;
}

int CreateButtonCommand(VmState *state)
{
    CheckArgs(state, 5, 5, 0, 0);
    int id = VmCheckInt(state, 1);
    int x1 = VmCheckInt(state, 2), y1 = VmCheckInt(state, 3);
    int x2 = VmCheckInt(state, 4), y2 = VmCheckInt(state, 5);
    LegacyEventHandler *over = NewHandler(ONBUTTONOVER, id, x1, y1, x2, y2);
    LegacyEventHandler *click = NewHandler(ONBUTTONCLICK, id, x1, y1, x2, y2);
    LegacyEventHandler *right = NewHandler(ONBUTTONRIGHTCLICK, id, x1, y1, x2, y2);
    // All three or none.
    if (!over || !click || !right) {
        // None of the three is in the list yet and none has a key name, so FreeHandler is not
        // needed.
        MemFree(over);
        MemFree(click);
        MemFree(right);
        return 0;
    }
    Append(over);
    Append(click);
    Append(right);
    return 0;
}

int ModifyButtonCommand(VmState *state)
{
    CheckArgs(state, 5, 5, 0, 0);
    int id = VmCheckInt(state, 1);
    int x1 = VmCheckInt(state, 2), y1 = VmCheckInt(state, 3);
    int x2 = VmCheckInt(state, 4), y2 = VmCheckInt(state, 5);
    // There is no break: each of the button's handlers has its own copy of the rectangle, and they
    // must stay equal.
    for (LegacyEventHandler *handler = Events.legacyHandlers; handler; handler = handler->next) {
        if (handler->id != id || !IsButtonType(handler->type)) continue;
        handler->x1 = x1, handler->y1 = y1, handler->x2 = x2, handler->y2 = y2;
    }
    return 0;
}

int RemoveButtonCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    RemoveHandlers(VmCheckInt(state, 1), IsButtonType);
    return 0;
}

int CreateKeyDownCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int id = VmCheckInt(state, 1);
    // luaL_checklstring leaves the command by a Lua error on a wrong argument, so it runs before
    // anything is allocated.
    const char *key = luaL_checklstring(state, 2, nullptr);
    LegacyEventHandler *handler = NewHandler(ONKEYDOWN, id, 0, 0, 0, 0);
    // A missing handler also gives a null copy, so the one test below covers both allocations.
    char *copy = handler ? CopyText(key) : nullptr;
    if (!copy) {
        MemFree(handler);
        return ERR_MEM;
    }
    handler->keyName = copy;
    Append(handler);
    return 0;
}

int ModifyKeyDownCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int id = VmCheckInt(state, 1);
    const char *key = luaL_checklstring(state, 2, nullptr);
    for (LegacyEventHandler *handler = Events.legacyHandlers; handler; handler = handler->next) {
        // Only the first key handler with this id gets the new key, while RemoveKeyDownCommand
        // removes all with the id.
        if (handler->type != ONKEYDOWN || handler->id != id) continue;
        // Without memory the old key stays.
        if (char *copy = CopyText(key)) {
            MemFree(handler->keyName);
            handler->keyName = copy;
        }
        break;
    }
    return 0;
}

int RemoveKeyDownCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    RemoveHandlers(VmCheckInt(state, 1), [](int type) { return type == ONKEYDOWN; });
    return 0;
}

int EnableEventCommand(VmState *state)
{
    return SetEventEnabled(state, 1);
}

int DisableEventCommand(VmState *state)
{
    return SetEventEnabled(state, 0);
}

int ClearEventsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // This has to run before the handlers are freed, since the close switch is cleared only if a
    // close handler is listed. The switches for all clicks, all keys and the like keep their
    // values.
    for (LegacyEventHandler *handler = Events.legacyHandlers; handler; handler = handler->next)
        if (handler->type == LEGACY_CLOSEWINDOW && CurrentDisplay) CurrentDisplay->closeHandler = 0;
    FreeLegacyHandlers(state);
    return 0;
}

// Each round dispatches one event. The command ends when something was delivered, an error came up
// or the pointer has left the button.
int WhileMouseOnCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!PointerOnHandler()) return 0;
    for (;;) {
        int callbackRan = 0;
        EventMessage message{};
        ErrorCode code = DispatchNextEvent(state, 1, nullptr, &callbackRan, &message);
        // Positive codes are errors; -1 means the dispatcher has set up a jump to a label.
        if (code > 0) return code;
        // -2 tells the interpreter that the label jump starts from inside this command.
        int result = code == -1 ? -2 : 0;
        // A label jump counts as delivered even when it left no message.
        bool delivered = message.kind != EVMSG_NONE || code == -1;
        // With nothing to deliver the loop sleeps here instead of spinning until the next event.
        if (!delivered) {
            if (ErrorCode error = WaitForEvents(state, 0, nullptr, nullptr)) return error;
        }
        // Polling is skipped for a label jump, so the label's code runs first. A nonzero return
        // from PollEvents ends the command with the error it set, or 0 if it set none.
        if (result != -2) {
            ErrorCode error = 0;
            if (PollEvents(state, POLLEVENTS_BLOCKING, nullptr, &error)) return error;
        }
        if (delivered || !PointerOnHandler()) return result;
    }
}

int BreakWhileMouseOnCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // With no handler under the pointer, PointerOnHandler turns false, and a running WhileMouseOn
    // ends at its next test.
    Events.handlerUnderPointer = nullptr;
    return 0;
}
