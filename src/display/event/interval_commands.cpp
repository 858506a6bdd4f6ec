// Intervals and timeouts: their records and timers (on the platform's timer thread or on a
// timer adapter plug-in), their delivery to the script, the FillMusicBuffer delivery and the
// commands SetInterval, SetTimeout, ClearInterval, ClearTimeout and ChangeInterval.
#include "display/display.h"
#include "display/event/event_commands.h"
#include "display/event/events.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/process/process.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "plugins/vxplugin.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstdio>

namespace
{

using AdapterRegisterTimer = void *(*)(VmState *state, int milliseconds, int kind);
using AdapterFreeTimer = void (*)(void *handle);

// The objects, type and platform timer kinds of one of the two record kinds.
struct TimerKind {
    ObjectKind<IntervalObject> objects;
    int32_t type;
    int addKind, removeKind; // OsSetTimer kinds
};

const TimerKind kIntervals = {{&Events.intervals, {.notFound = ERR_FINDINTERVAL}},
                              OBJTYPE_INTERVAL,
                              OSTIMER_ADDINTERVAL,
                              OSTIMER_REMOVEINTERVAL};
const TimerKind kTimeouts = {{&Events.timeouts, {.notFound = ERR_FINDTIMEOUT}},
                             OBJTYPE_TIMEOUT,
                             OSTIMER_ADDTIMEOUT,
                             OSTIMER_REMOVETIMEOUT};

// The installed timer adapter, unless it is of the foreign kind, which is never called.
PluginInfo *CallableTimerAdapter()
{
    PluginInfo *adapter = Events.timerAdapter;
    return adapter && adapter->callingKind != PLUGIN_CALL_FOREIGN ? adapter : nullptr;
}

// A new adapter timer; nullptr when the adapter gives none (or cannot be called).
void *AddAdapterTimer(VmState *state, int milliseconds, int kind)
{
    PluginInfo *adapter = CallableTimerAdapter();
    if (!adapter || !adapter->timer.RegisterTimer) return nullptr;
    return reinterpret_cast<AdapterRegisterTimer>(adapter->timer.RegisterTimer)(state, milliseconds, kind);
}

void RemoveAdapterTimer(void *handle)
{
    PluginInfo *adapter = CallableTimerAdapter();
    if (!handle || !adapter || !adapter->timer.FreeTimer) return;
    reinterpret_cast<AdapterFreeTimer>(adapter->timer.FreeTimer)(handle);
}

ObjectId IdOf(const IntervalObject *record)
{
    return ObjectId{record->header.id, record->header.handle};
}

void Unref(VmState *state, int32_t *reference)
{
    if (*reference >= 0) VmUnref(state, VM_REGISTRYINDEX, *reference);
    *reference = -1;
}

ErrorCode Find(const TimerKind &kind, ObjectId id, IntervalObject **out)
{
    return kind.objects.Find(nullptr, id, 0, out);
}

// Appends a record with its timer; a key with a handle gets the record's address as its
// handle. The function is argument 2 and the user data argument 4 unless internal.
ErrorCode NewTimerObject(VmState *state, const TimerKind &kind, ObjectId *key, int milliseconds, int internal)
{
    auto *record = static_cast<IntervalObject *>(MemAlloc(sizeof(IntervalObject), 1));
    if (!record) return ERR_MEM;
    record->header.type = kind.type;
    if (key->handle) key->handle = record;
    record->header.id = key->id;
    record->header.handle = key->handle;
    record->period = milliseconds;
    record->function = -1;
    record->userData = -1;
    AppendObject(kind.objects.list, &record->header);
    if (!internal) {
        lua_pushvalue(state, 2);
        record->function = VmRef(state, VM_REGISTRYINDEX);
        if (lua_gettop(state) == 4) {
            lua_pushvalue(state, 4);
            record->userData = VmRef(state, VM_REGISTRYINDEX);
        }
    }
    ErrorCode error = 0;
    if (Events.timerAdapter) {
        record->adapterHandle = AddAdapterTimer(state, milliseconds, kind.addKind);
        if (!record->adapterHandle) error = ERR_TIMER;
    } else {
        error = OsSetTimer(kind.addKind, *key, milliseconds);
    }
    if (error) {
        Unref(state, &record->function);
        Unref(state, &record->userData);
        UnlinkObject(kind.objects.list, &record->header);
        MemFree(record);
    }
    return error;
}

// Lets go of everything an unlinked record holds but its platform timer.
void ReleaseTimerObject(VmState *state, IntervalObject *record)
{
    Unref(state, &record->function);
    Unref(state, &record->userData);
    FreeObjectData(state, record->header.data);
    record->header.data = nullptr;
    RemoveAdapterTimer(record->adapterHandle);
    record->adapterHandle = nullptr;
}

ErrorCode FreeTimerObject(VmState *state, const TimerKind &kind, ObjectId key)
{
    IntervalObject *record = nullptr;
    if (ErrorCode error = Find(kind, key, &record)) return error;
    key = IdOf(record);
    UnlinkObject(kind.objects.list, &record->header);
    ReleaseTimerObject(state, record);
    if (!Events.timerAdapter) {
        // A walk of the timer list that stands on this timer's node goes on after it.
        DispatcherState *dispatcher = Events.dispatcher;
        if (dispatcher && dispatcher->timerCursor) {
            OsTimer *successor = nullptr;
            OsTimer *node = OsFindTimer(kind.addKind, key, &successor);
            if (node && node == dispatcher->timerCursor) dispatcher->timerCursor = successor;
        }
        OsSetTimer(kind.removeKind, key, 0);
    }
    MemFree(record);
    return 0;
}

void FillTimerMessage(EventMessage *message, int32_t kind, const char *action, const IntervalObject *record,
                      ObjectId id)
{
    *message = EventMessage{};
    message->kind = kind;
    std::snprintf(message->action, sizeof message->action, "%s", action);
    message->handler = record->function;
    message->userData = record->userData;
    message->id = id;
    message->hasId = 1;
    message->timestamp = OsGetSeconds();
}

// SetInterval and SetTimeout: id or nil, function, milliseconds[, user data].
int SetTimerCommand(VmState *state, const TimerKind &kind)
{
    CheckArgs(state, 3, 4, 0, 0);
    bool automatic = lua_type(state, 1) == VM_TNIL;
    ObjectId key{0, nullptr};
    if (!automatic) key = GetObjectIdArg(state, 1);
    int milliseconds = GetOptIntArg(state, 3, nullptr);
    if (milliseconds <= 0) return ERR_WRONGUSAGE;
    if (lua_type(state, 2) != VM_TFUNCTION) {
        SetErrorNumber(2);
        return ERR_FUNCEXPECTED;
    }
    // The same id again replaces the old record.
    if (!automatic) FreeTimerObject(state, kind, key);
    // A handle given by the script cannot be reused: the new record gets its own.
    static int handleTag;
    if (automatic || key.handle) key = ObjectId{0, &handleTag};
    if (ErrorCode error = NewTimerObject(state, kind, &key, milliseconds, 0)) return error;
    if (!key.handle) return 0;
    lua_pushlightuserdata(state, key.handle);
    return 1;
}

int ClearTimerCommand(VmState *state, const TimerKind &kind)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeTimerObject(state, kind, GetObjectIdArg(state, 1));
}

} // namespace

ErrorCode FindInterval(ObjectId id, IntervalObject **out)
{
    return Find(kIntervals, id, out);
}

ErrorCode FindTimeout(ObjectId id, TimeoutObject **out)
{
    return Find(kTimeouts, id, out);
}

ErrorCode NewInterval(VmState *state, ObjectId *key, int milliseconds, int internal)
{
    return NewTimerObject(state, kIntervals, key, milliseconds, internal);
}

ErrorCode FreeInterval(VmState *state, ObjectId key)
{
    return FreeTimerObject(state, kIntervals, key);
}

ErrorCode DeliverInterval(VmState *state, EventMessage *message, IntervalObject *interval, ObjectId id,
                          int now)
{
    if (interval->function < 0) return 0;
    FillTimerMessage(message, EVMSG_INTERVAL, "Interval", interval, id);
    return CallEventCallback(state, message, now, now);
}

ErrorCode DeliverTimeout(VmState *state, EventMessage *message, TimeoutObject *timeout,
                         TimeoutObject *previous, ObjectId id, int now)
{
    FillTimerMessage(message, EVMSG_TIMEOUT, "Timeout", timeout, id);
    // The record goes before its function runs, so the function may reuse the id; the
    // references live until the call is over.
    int32_t function = timeout->function;
    int32_t userData = timeout->userData;
    timeout->function = timeout->userData = -1;
    if (previous && previous->header.next == &timeout->header)
        previous->header.next = timeout->header.next;
    else
        UnlinkObject(&Events.timeouts, &timeout->header);
    timeout->header.next = nullptr;
    ReleaseTimerObject(state, timeout);
    // A timer that is still listed (the timeout was not taken from the list by the poll)
    // would otherwise fire for a later timeout of the same id.
    if (!Events.timerAdapter) OsSetTimer(OSTIMER_REMOVETIMEOUT, IdOf(timeout), 0);
    MemFree(timeout);
    ErrorCode error = CallEventCallback(state, message, now, now);
    Unref(state, &function);
    Unref(state, &userData);
    return error;
}

ErrorCode RunAdapterTimer(VmState *state, void *adapterHandle)
{
    if (Player.shuttingDown || !adapterHandle) return 0;
    EventMessage message{};
    for (ObjectHeader *object = Events.intervals; object; object = object->next) {
        auto *interval = reinterpret_cast<IntervalObject *>(object);
        if (interval->adapterHandle == adapterHandle)
            return DeliverInterval(state, &message, interval, IdOf(interval), 1);
    }
    TimeoutObject *previous = nullptr;
    for (ObjectHeader *object = Events.timeouts; object; object = object->next) {
        auto *timeout = reinterpret_cast<TimeoutObject *>(object);
        if (timeout->adapterHandle == adapterHandle)
            return DeliverTimeout(state, &message, timeout, previous, IdOf(timeout), 1);
        previous = timeout;
    }
    return 0;
}

ErrorCode DeliverFillMusicBuffer(VmState *state, EventMessage *message, ObjectId id, int samples, int count,
                                 int now)
{
    const DisplayHandler &slot = Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER];
    if (slot.handler < 0) return 0;
    EventMessage own{};
    // Without the dispatcher's message nobody picks results up from the stack.
    int discard = now || !message;
    if (!message) message = &own;
    *message = EventMessage{};
    message->kind = EVMSG_FILLMUSICBUFFER;
    std::snprintf(message->action, sizeof message->action, "FillMusicBuffer");
    message->handler = slot.handler;
    message->userData = slot.userData;
    message->id = id;
    message->hasId = 1;
    message->position = samples;
    message->count = count;
    message->timestamp = OsGetSeconds();
    int32_t filling = Events.fillingMusicBuffer;
    Events.fillingMusicBuffer = 1;
    ErrorCode error = CallEventCallback(state, message, discard, now);
    Events.fillingMusicBuffer = filling;
    return error;
}

// ---- Commands ------------------------------------------------------------------------------------

int SetIntervalCommand(VmState *state)
{
    return SetTimerCommand(state, kIntervals);
}

int SetTimeoutCommand(VmState *state)
{
    return SetTimerCommand(state, kTimeouts);
}

int ClearIntervalCommand(VmState *state)
{
    return ClearTimerCommand(state, kIntervals);
}

int ClearTimeoutCommand(VmState *state)
{
    return ClearTimerCommand(state, kTimeouts);
}

int ChangeIntervalCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int milliseconds = GetOptIntArg(state, 2, nullptr);
    IntervalObject *interval = nullptr;
    if (ErrorCode error = FindInterval(id, &interval)) return error;
    if (Events.timerAdapter) {
        void *handle = AddAdapterTimer(state, milliseconds, OSTIMER_ADDINTERVAL);
        if (!handle) return ERR_TIMER;
        RemoveAdapterTimer(interval->adapterHandle);
        interval->adapterHandle = handle;
    } else if (ErrorCode error = OsSetTimer(OSTIMER_RETIME, IdOf(interval), milliseconds)) {
        return error;
    }
    // Kept so that the interval's duration reads what the timer runs at.
    interval->period = milliseconds;
    return 0;
}
