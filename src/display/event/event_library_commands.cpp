// The event library's command table, constants, start-up and clean-up.
#include "display/display.h"
#include "display/event/event_commands.h"
#include "display/event/events.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "vm/api.h"
#include "vm/auxlib.h"

// Opens and closes the event library around the shared Events state. InitEventLibrary empties the
// handler slots, allocates the dispatcher, puts FreeEventData in place as the release of event
// data and then registers the commands, constants and the two timer lists. FreeEventLibrary gives
// back the references and memory held there, and puts the earlier release function back as its
// last step. References to script functions and user data held in timers, custom events and object
// slots are dropped through ReleaseHandlerSlot.
double TimestampBase = 0;

// Registration receives this table without a count, so the null row has to stay last and new
// commands go above it.
const CommandTableEntry EventCommands[] = {
    {"WaitLeftMouse", WaitLeftMouseCommand},
    {"WaitRightMouse", WaitRightMouseCommand},
    {"WaitKeyDown", WaitKeyDownCommand},
    {"IsKeyDown", IsKeyDownCommand},
    {"WhileRightMouseDown", WhileRightMouseDownCommand},
    {"WhileMouseDown", WhileMouseDownCommand},
    {"WhileKeyDown", WhileKeyDownCommand},
    {"IsLeftMouse", IsLeftMouseCommand},
    {"IsRightMouse", IsRightMouseCommand},
    {"BreakWhileMouseOn", BreakWhileMouseOnCommand},
    {"SetEventTimeout", SetEventTimeoutCommand},
    {"GetEventCode", GetEventCodeCommand},
    {"LeftMouseQuit", LeftMouseQuitCommand},
    {"EscapeQuit", EscapeQuitCommand},
    {"CtrlCQuit", CtrlCQuitCommand},
    {"EnableEvent", EnableEventCommand},
    {"DisableEvent", DisableEventCommand},
    {"RemoveButton", RemoveButtonCommand},
    {"RemoveKeyDown", RemoveKeyDownCommand},
    {"ModifyButton", ModifyButtonCommand},
    {"ModifyKeyDown", ModifyKeyDownCommand},
    {"WhileMouseOn", WhileMouseOnCommand},
    {"CreateButton", CreateButtonCommand},
    {"CreateKeyDown", CreateKeyDownCommand},
    {"FreeEventCache", FreeEventCacheCommand},
    {"ClearEvents", ClearEventsCommand},
    {"CheckEvent", CheckEventCommand},
    {"WaitEvent", WaitEventCommand},
    {"MouseX", MouseXCommand},
    {"MouseY", MouseYCommand},
    {"MakeButton", MakeButtonCommand},
    {"DeleteButton", DeleteButtonCommand},
    {"DisableButton", DisableButtonCommand},
    {"EnableButton", EnableButtonCommand},
    {"InstallEventHandler", InstallEventHandlerCommand},
    {"SetInterval", SetIntervalCommand},
    {"SetTimeout", SetTimeoutCommand},
    {"ClearInterval", ClearIntervalCommand},
    {"ClearTimeout", ClearTimeoutCommand},
    {"ChangeInterval", ChangeIntervalCommand},
    {"DumpButtons", DumpButtonsCommand},
    {"WaitMidMouse", WaitMidMouseCommand},
    {"IsMidMouse", IsMidMouseCommand},
    {"ResetKeyStates", ResetKeyStatesCommand},
    {"JoyDir", JoyDirCommand},
    {"JoyFire", JoyFireCommand},
    {"CountJoysticks", CountJoysticksCommand},
    {"BreakEventHandler", BreakEventHandlerCommand},
    {"CheckEvents", CheckEventsCommand},
    {"CreatePort", CreatePortCommand},
    {"SendMessage", SendMessageCommand},
    {"ShowKeyboard", ShowKeyboardCommand},
    {"HideKeyboard", HideKeyboardCommand},
    {nullptr, nullptr},
};

namespace
{

// Values are unique only within a family: 6 is both MOVEWINDOW and JOYLEFT, so a number means
// something only to the command it is used with. The joystick directions run clockwise in eighths
// of a turn from 0 (up) to 7, with 8 for no direction. The MOD values are single bits and can be
// combined: MODLSHIFT with MODLALT is 1 + 4 = 5.
const ConstantEntry kEventConstants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"JOYUP", nullptr, 0},
    {"JOYUPRIGHT", nullptr, 1},
    {"JOYRIGHT", nullptr, 2},
    {"JOYDOWNRIGHT", nullptr, 3},
    {"JOYDOWN", nullptr, 4},
    {"JOYDOWNLEFT", nullptr, 5},
    {"JOYLEFT", nullptr, 6},
    {"JOYUPLEFT", nullptr, 7},
    {"JOYNODIR", nullptr, 8},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"SIMPLEBUTTON", nullptr, 0},
    {"LAYERBUTTON", nullptr, 1},
    {"MODLSHIFT", nullptr, 1},
    {"MODRSHIFT", nullptr, 2},
    {"MODLALT", nullptr, 4},
    {"MODRALT", nullptr, 8},
    {"MODLCONTROL", nullptr, 16},
    {"MODRCONTROL", nullptr, 32},
    {"MODLCOMMAND", nullptr, 64},
    {"MODRCOMMAND", nullptr, 128},
    {nullptr, nullptr, 0},
};

// The queue's release of event data before the library took it over.
void (*PreviousEventDataFree)(VmState *, int, void *) = nullptr;

// Frees every record of the list; their platform timers go with them where still listed.
void FreeTimerObjects(VmState *state, ObjectHeader **list, int removeKind)
{
    // The head moves on before the record is freed, so the loop does not read freed memory and
    // leaves the list null.
    while (ObjectHeader *object = *list) {
        *list = object->next;
        // The cast relies on the ObjectHeader lying at the very start of IntervalObject.
        auto *record = reinterpret_cast<IntervalObject *>(object);
        // A temporary slot lets ReleaseHandlerSlot drop both references; only this copy is reset
        // to -1, which is enough because the record itself is freed below.
        DisplayHandler references{record->function, record->userData};
        ReleaseHandlerSlot(state, &references);
        FreeObjectData(state, object->data);
        // The platform timer is touched only when no timer adapter is set. The id and handle are
        // read from the record, so this has to come before MemFree.
        if (!Events.timerAdapter) OsSetTimer(removeKind, ObjectId{object->id, object->handle}, 0);
        MemFree(record);
    }
}

} // namespace

// A reference of -1 means "none", while 0 counts as held. A slot of {5, -1} therefore unreferences
// 5 alone, and a second call on the same slot does nothing.
void ReleaseHandlerSlot(VmState *state, DisplayHandler *slot)
{
    if (slot->handler >= 0) VmUnref(state, VM_REGISTRYINDEX, slot->handler);
    if (slot->userData >= 0) VmUnref(state, VM_REGISTRYINDEX, slot->userData);
    *slot = DisplayHandler{-1, -1};
}

// Returns 0, or the first error met, at which point the remaining steps are skipped.
ErrorCode InitEventLibrary(VmState *state)
{
    // Slots must start at -1, because a zeroed slot would look as if it held reference 0 and
    // ReleaseHandlerSlot would release it.
    for (DisplayHandler &slot : Events.objectHandlers)
        slot = DisplayHandler{-1, -1};
    auto *dispatcher = static_cast<DispatcherState *>(MemAlloc(sizeof(DispatcherState), 1));
    if (!dispatcher) return ERR_MEM;
    // A dispatcher made by someone else before the library opened is theirs to free.
    Events.dispatcher = dispatcher;
    TimestampBase = OsGetSeconds();
    // Without this test, opening the library again while the function is in place would save
    // FreeEventData as its own predecessor and lose the earlier one.
    if (EventDataFree != FreeEventData) {
        PreviousEventDataFree = EventDataFree;
        EventDataFree = FreeEventData;
    }
    RegisterGlobalCommands(state, EventCommands, "event");
    RegisterConstantTable(state, kEventConstants);
    if (ErrorCode error = RegisterObjectList(&Events.intervals)) return error;
    if (ErrorCode error = RegisterObjectList(&Events.timeouts)) return error;
    // PollEvents measures the age check from here, so the first one falls a full period after
    // opening: opened at 100.0, a poll with hooks expires events from 110.0 on.
    Events.lastExpiry = OsGetSeconds();
    return 0;
}

// The VM state must still be usable here, since references are released in its registry.
void FreeEventLibrary(VmState *state)
{
    FreeLegacyHandlers(state);
    DispatcherState *dispatcher = Events.dispatcher;
    // The event being handled has already been handed to the dispatcher, so its data is released
    // here, with the kind that tells FreeEventData what it is. This must happen before the
    // dispatcher is freed.
    if (dispatcher && dispatcher->hasCurrent && dispatcher->current.data) {
        FreeEventData(state, dispatcher->current.kind, dispatcher->current.data);
        dispatcher->current.data = nullptr;
        dispatcher->hasCurrent = 0;
    }
    FreeTimerObjects(state, &Events.intervals, OSTIMER_REMOVEINTERVAL);
    FreeTimerObjects(state, &Events.timeouts, OSTIMER_REMOVETIMEOUT);
    // Each registration is unlinked first, then its references are released while its slot still
    // exists, and only then is its memory freed.
    while (CustomEventType *custom = Events.customEvents) {
        Events.customEvents = custom->next;
        ReleaseHandlerSlot(state, &custom->slot);
        MemFree(custom);
    }
    for (DisplayHandler &slot : Events.objectHandlers)
        ReleaseHandlerSlot(state, &slot);
    MemFree(dispatcher);
    Events.dispatcher = nullptr;
    // Events still queued are released without the library's registrations from now on.
    if (EventDataFree == FreeEventData && PreviousEventDataFree) EventDataFree = PreviousEventDataFree;
}
