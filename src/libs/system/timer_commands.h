// The system library's timer objects (type TIMER) and its waits. Timers measure on the
// monotonic clock, so that a change of the wall clock neither stretches nor cuts them.
// Main thread only.
#pragma once

#include "kernel/registry/objects.h"

#include <cstdint>

struct TimerRecord {
    ObjectHeader header; // type OBJ_TIMER
    int64_t start;       // clock reading (microseconds) at the last (re)start
    int64_t offset;      // microseconds added to the running time; the elapsed time while paused
    int32_t paused;
};

// Every timer, in creation order; the system library registers it as an object list.
extern ObjectHeader *TimerList;
// The timers: 1181 with the number for a number that names none.
extern const ObjectKind<TimerRecord> Timers;

// The elapsed time of a timer in microseconds.
int64_t TimerElapsed(const TimerRecord *timer);

// Frees every timer and its object data (the system library's Free function).
void FreeTimers(VmState *state);

// The clock (microseconds, monotonic) and the wait that the timer commands use; tests put
// in their own. A null entry restores the default (the monotonic clock, DelayWithEvents).
void SetTimerServices(int64_t (*clock)(), ErrorCode (*delay)(VmState *state, int milliseconds));

// The commands.
int StartTimerCommand(VmState *state);
int GetTimerCommand(VmState *state);
int PauseTimerCommand(VmState *state);
int ResumeTimerCommand(VmState *state);
int ResetTimerCommand(VmState *state);
int StopTimerCommand(VmState *state);
int WaitTimerCommand(VmState *state);
int WaitCommand(VmState *state);
