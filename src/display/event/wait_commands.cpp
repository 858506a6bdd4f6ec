// The wait loop around the dispatcher, the poll of the line hook, the three wait commands, the
// event services of plug-ins and what the event pump asks of the event library.
#include "common/error_codes.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/displays/display_list.h"
#include "display/event/event_commands.h"
#include "display/event/event_services.h"
#include "display/event/events.h"
#include "kernel/args/args.h"
#include "kernel/process/process.h"
#include "kernel/registry/attributes.h"
#include "libs/system/system_commands.h"
#include "platform/app.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

struct PassResult {
    int delivered = 0;
    int callbackRan = 0;
};

// Runs the dispatcher to a delivery or the end of the pass.
ErrorCode RunPass(VmState *state, EventMessage *m, PassResult *r)
{
    int ran = 0;
    ErrorCode error = DispatchNextEvent(state, 0, nullptr, &ran, m);
    if (ran) r->callbackRan = 1;
    if (m->kind != EVMSG_NONE) r->delivered = 1;
    return error;
}

// Moves the handler's results (above the table copy) into its `results` table.
int PackResults(VmState *state, const EventMessage &m, int delivered)
{
    int n = 0;
    if (delivered) {
        int table = m.savedTop + 1;
        n = lua_gettop(state) - table;
        lua_pushstring(state, "results");
        lua_newtable(state);
        for (int i = 0; i < n; i++) {
            lua_pushvalue(state, table + 1 + i);
            VmRawSetIndex(state, -2, i);
        }
        lua_settable(state, table);
        lua_settop(state, table);
    } else {
        lua_newtable(state);
    }
    lua_pushstring(state, "action");
    lua_pushstring(state, delivered ? m.action : "");
    lua_settable(state, -3);
    lua_pushstring(state, "id");
    PushObjectId(state, delivered && m.hasId ? m.id : ObjectId{0, nullptr});
    lua_settable(state, -3);
    lua_pushstring(state, "nresults");
    lua_pushnumber(state, n);
    lua_settable(state, -3);
    lua_pushstring(state, "triggered");
    lua_pushnumber(state, delivered ? 1 : 0);
    lua_settable(state, -3);
    return 1;
}

} // namespace

int WaitEventCore(VmState *state, int wait, int noResults, int nested, int *nothing)
{
    if (nothing) *nothing = 1;
    if (wait && !nested) {
        // A handler that waits would run the dispatcher inside its own delivery.
        int depth = 0;
        GetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, &depth, 0);
        if (depth > 0) return ERR_WRONGUSAGE;
    }
    EventMessage m{};
    PassResult r;
    if (Events.dispatcher && Events.dispatcher->state != 0) {
        if (ErrorCode error = RunPass(state, &m, &r)) return error;
    }
    if (!r.delivered && !r.callbackRan) {
        if (ErrorCode error = RunPass(state, &m, &r)) return error;
    }
    while (wait && !r.delivered && !r.callbackRan) {
        if (!RecordingDisplay) {
            int out = 0;
            if (ErrorCode error = WaitForEvents(state, 0, nullptr, &out)) return error;
        }
        ErrorCode error = 0;
        if (PollEvents(state, POLLEVENTS_WAIT, nullptr, &error)) return error ? error : ERR_USERABORT;
        if ((error = RunPass(state, &m, &r))) return error;
    }
    // A custom event whose plug-in pushed the arguments leaves no table.
    int delivered = r.delivered && !(m.kind == EVMSG_CUSTOM && m.custom && m.custom->callbackKind == 1);
    if (nothing) *nothing = delivered ? 0 : 1;
    if (noResults) {
        if (delivered) lua_settop(state, m.savedTop);
        return 0;
    }
    return PackResults(state, m, delivered);
}

int CheckEventCore(VmState *state, int all)
{
    // An adapter's events are fetched before the queue is read.
    if (DisplayBack().holdsEvents) {
        ErrorCode error = 0;
        if (PollEvents(state, POLLEVENTS_CHECK, nullptr, &error)) return error;
    }
    int nothing = 1;
    if (!all) return WaitEventCore(state, 0, 0, 0, &nothing);
    for (;;) {
        int result = WaitEventCore(state, 0, 1, 0, &nothing);
        if (result != 0) return result;
        if (nothing) return 0;
    }
}

int PollEventsFromHook(VmState *state, int, ErrorCode *error)
{
    *error = 0;
    if (LineHookDisabled) return 0;
    return PollEvents(state, POLLEVENTS_HOOKS, nullptr, error);
}

void PlayerLineHook(VmState *state, VmDebugRecord *, int *errorCode)
{
    // A quit without an error is seen by the VM through the abort flag.
    ErrorCode error = 0;
    if (PollEventsFromHook(state, 1, &error) && error) *errorCode = error;
}

ErrorCode DelayWithEvents(VmState *state, int milliseconds)
{
    return DisplayBack().delay(state, milliseconds);
}

int QuitRequested()
{
    volatile int *flag = VmGetHost().abortFlag;
    return *(flag ? flag : &VmDefaultAbortFlag) ? 1 : 0;
}

// ---- Commands ------------------------------------------------------------------------------

int WaitEventCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    int nothing = 0;
    return WaitEventCore(state, 1, 0, 0, &nothing);
}

int CheckEventCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return CheckEventCore(state, 0);
}

int CheckEventsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return CheckEventCore(state, 1);
}

// ---- Plug-in services ------------------------------------------------------------------------

intptr_t ServiceEvents(VmState *state, int flags)
{
    if (Player.shuttingDown) return 0;
    if (flags & 0x2) DrawPendingVideoFrames(state);
    OsServiceAudio();
    if (!(flags & 0x1)) return 0;
    int nothing = 0;
    return WaitEventCore(state, 1, 1, 1, &nothing);
}

int RunEventLoop(VmState *state)
{
    int nothing = 0;
    return WaitEventCore(state, 1, 1, 1, &nothing);
}
