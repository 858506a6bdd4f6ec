// Timer objects and waits: StartTimer, GetTimer, PauseTimer, ResumeTimer, ResetTimer,
// StopTimer, WaitTimer and Wait.
#include "libs/system/timer_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "kernel/args/args.h"
#include "kernel/registry/object_data.h"
#include "vm/auxlib.h"

#include <chrono>
#include <climits>

ObjectHeader *TimerList = nullptr;

namespace
{

ErrorCode UnlinkAndFree(VmState *state, ObjectHeader *timer)
{
    // Unlinking comes first, while the header is still valid, and the object data goes before the
    // record that points to it. The header is the first member of TimerRecord, so freeing its
    // address frees the whole record.
    UnlinkObject(&TimerList, timer);
    FreeObjectData(state, timer->data);
    MemFree(timer);
    return 0;
}

} // namespace

const ObjectKind<TimerRecord> Timers{&TimerList, {.notFound = ERR_FINDTIMER, .free = UnlinkAndFree}};

namespace
{

int64_t MonotonicMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t (*Clock)() = MonotonicMicroseconds;
ErrorCode (*Delay)(VmState *, int) = DelayWithEvents;

// Time units of Wait.
enum : int { UNIT_SECONDS = 0, UNIT_MILLISECONDS = 1, UNIT_TICKS = 2 };

ErrorCode FindTimer(VmState *state, int index, TimerRecord **out)
{
    return Timers.Find(state, GetObjectIdArg(state, index), 0, out);
}

// Also clears the pause, so restarting or resetting a paused timer sets it running.
void Restart(TimerRecord *timer, int64_t offset)
{
    timer->start = Clock();
    timer->offset = offset;
    timer->paused = 0;
}

// Milliseconds as an int for a wait, capped at the largest.
int ClampMilliseconds(int64_t ms)
{
    // Just the upper end is limited; both callers pass positive values.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

int64_t TimerElapsed(const TimerRecord *timer)
{
    // Start at 1000000, offset 500000 and a clock of 3500000 give 3000000 microseconds.
    return timer->paused ? timer->offset : Clock() + timer->offset - timer->start;
}

void FreeTimers(VmState *state)
{
    Timers.FreeAll(state);
}

void SetTimerServices(int64_t (*clock)(), ErrorCode (*delay)(VmState *, int))
{
    // Existing timers keep start readings of the previous clock, so a change belongs before timers
    // are made.
    Clock = clock ? clock : MonotonicMicroseconds;
    Delay = delay ? delay : DelayWithEvents;
}

int StartTimerCommand(VmState *state)
{
    bool automatic = lua_type(state, 1) == VM_TNIL;
    ObjectId id{0, nullptr};
    if (!automatic) {
        id = GetObjectIdArg(state, 1);
        TimerRecord *found = nullptr;
        ErrorCode code = Timers.Find(state, id, 0, &found);
        if (found) {
            // Starting an existing timer again reuses its record and begins at zero.
            Restart(found, 0);
            return 0;
        }
        // A handle names only a timer made before; a number may name a new one.
        if (id.handle) return code;
    }
    auto *timer = static_cast<TimerRecord *>(MemAlloc(sizeof(TimerRecord), 1));
    if (!timer) return ERR_MEM;
    timer->header.type = OBJ_TIMER;
    timer->header.id = id.id;
    // An automatic timer is identified by its own address, which the script receives as light
    // userdata.
    timer->header.handle = automatic ? timer : nullptr;
    Restart(timer, 0);
    AppendObject(&TimerList, &timer->header);
    if (!automatic) return 0;
    lua_pushlightuserdata(state, timer);
    return 1;
}

int GetTimerCommand(VmState *state)
{
    TimerRecord *timer = nullptr;
    if (ErrorCode code = FindTimer(state, 1, &timer)) return code;
    // The integer division drops the rest: 1999 microseconds give 1.
    lua_pushnumber(state, static_cast<double>(TimerElapsed(timer) / 1000));
    return 1;
}

int PauseTimerCommand(VmState *state)
{
    TimerRecord *timer = nullptr;
    if (ErrorCode code = FindTimer(state, 1, &timer)) return code;
    if (!timer->paused) {
        // Must be computed before paused is set, because TimerElapsed then returns the offset
        // itself.
        timer->offset = TimerElapsed(timer);
        timer->start = 0;
        timer->paused = 1;
    }
    return 0;
}

int ResumeTimerCommand(VmState *state)
{
    TimerRecord *timer = nullptr;
    if (ErrorCode code = FindTimer(state, 1, &timer)) return code;
    if (timer->paused) {
        // The offset still holds the time before the pause, so just the start moves.
        timer->start = Clock();
        timer->paused = 0;
    }
    return 0;
}

int ResetTimerCommand(VmState *state)
{
    TimerRecord *timer = nullptr;
    if (ErrorCode code = FindTimer(state, 1, &timer)) return code;
    int ms = VmOptInt(state, 2, 0);
    // Widened before multiplying, as 3000000 ms times 1000 exceeds an int.
    Restart(timer, static_cast<int64_t>(ms) * 1000);
    return 0;
}

int StopTimerCommand(VmState *state)
{
    return Timers.Remove(state, GetObjectIdArg(state, 1), 0, 1);
}

int WaitTimerCommand(VmState *state)
{
    TimerRecord *timer = nullptr;
    if (ErrorCode code = FindTimer(state, 1, &timer)) return code;
    int64_t target = VmCheckInt(state, 2);
    int restart = VmOptInt(state, 3, 1);
    // A paused timer's elapsed time stands still, so it would not reach the target by waiting.
    if (timer->paused) return ERR_WRONGUSAGE;
    // Target 100 with 30 ms elapsed waits 70; a target already passed skips the wait but still
    // restarts the timer by default.
    int64_t rest = target - TimerElapsed(timer) / 1000;
    if (rest > 0) {
        if (ErrorCode code = Delay(state, ClampMilliseconds(rest))) return code;
    }
    // The wait may have run callbacks that stopped the timer: look it up again.
    if (FindTimer(state, 1, &timer) != 0) return 0;
    if (restart) Restart(timer, 0);
    return 0;
}

int WaitCommand(VmState *state)
{
    int64_t n = VmCheckInt(state, 1);
    int unit = VmOptInt(state, 2, UNIT_TICKS);
    if (n < 1) return 0;
    // A tick counts as 20 ms, so 50 ticks wait 1000 ms. Unit values other than ticks and seconds
    // are taken as milliseconds. The 64-bit n keeps the products from overflowing before the cap.
    int64_t ms = unit == UNIT_TICKS ? n * 20 : unit == UNIT_SECONDS ? n * 1000 : n;
    return Delay(state, ClampMilliseconds(ms));
}
