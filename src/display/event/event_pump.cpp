// The event pump: the poll of the window system (or of the display adapter) that every
// blocking command and engine calls, the wait for the next event, and the two as the
// display adapter's services offer them to plug-ins.
#include "display/event/event_pump.h"

#include "display/adapter/display_backend.h"
#include "display/event/event_services.h"
#include "display/event/events.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/player_process.h"
#include "kernel/registry/run_hooks.h"
#include "platform/time_console.h"

namespace
{

// How often queued events are checked for their age, in seconds.
constexpr double kExpiryPeriod = 10.0;

} // namespace

EventPumpUpcallRecord EventPumpUpcalls{};

int PollEvents(VmState *state, int flags, void *, ErrorCode *error)
{
    *error = 0;
    if (flags & POLLEVENTS_HOOKS) {
        if (ErrorCode hook = RunHooks(state, HOOK_POLL, nullptr, 0)) {
            *error = hook;
            return 1;
        }
        double now = OsGetSeconds();
        if (now - Events.lastExpiry >= kExpiryPeriod) {
            ExpireEvents(state);
            Events.lastExpiry = now;
        }
    }
    return DisplayBack().pumpEvents(state, flags, error);
}

ErrorCode WaitForEvents(VmState *state, int flags, void *, int *)
{
    return DisplayBack().waitEvents(state, flags);
}

intptr_t PollAdapterEvents(VmState *state, int flags, int *out)
{
    int error = 0;
    if (!out) out = &error;
    *out = 0;
    if (Player.shuttingDown) return 0;
    int stop = PollEvents(state, flags, nullptr, out);
    if (!stop && (flags & POLLEVENTS_RUNLOOP)) {
        int result = EventPumpUpcalls.runEventLoop(state);
        if (result) *out = result;
    }
    return stop;
}

intptr_t WaitAdapterEvents(VmState *state, int flags)
{
    if (Player.shuttingDown) return 0;
    int out = 0;
    return WaitForEvents(state, flags, nullptr, &out);
}
