// The Os layer's timers: the timer thread behind script intervals and timeouts, and the
// internal poll interval.
#pragma once

#include "kernel/registry/object_id.h"

struct VmState;

// Script intervals and timeouts fire on a timer thread: a firing timer only marks its node
// and wakes the main thread, whose dispatcher collects it with OsPollTimers.

struct OsTimer;

enum : int {
    OSTIMER_ADDINTERVAL = 0,
    OSTIMER_ADDTIMEOUT = 1,
    OSTIMER_REMOVEINTERVAL = 2,
    OSTIMER_REMOVETIMEOUT = 3,
    OSTIMER_RETIME = 4,
    OSTIMER_NOTHING = 9, // the kind OsPollTimers reports for a node that has not fired
};
// Users of the internal 20 ms poll interval.
enum : int { OSPOLL_MUSIC = 0, OSPOLL_NETWORK = 1 };

// What the timers ask of the script's interval list, which holds the internal poll interval.
// Filled at start-up by InstallUpcalls (src/player/), so that the back end includes
// nothing above it.
struct OsTimerUpcallRecord {
    // A new interval of the milliseconds under *key; 0 or the error code.
    int (*newInterval)(VmState *state, ObjectId *key, int milliseconds, int internal);
    int (*freeInterval)(VmState *state, ObjectId key);
};
extern OsTimerUpcallRecord OsTimerUpcalls;

// The timer-list mutex: 0 or 1298.
int OsInitTimers();
void OsFreeTimers();
// Started just before the script runs and stopped after it (every timer left is freed);
// both hand-shakes are bounded. 1287 when the thread cannot start.
int OsStartTimerThread();
void OsStopTimerThread();
// Adds (kinds 0, 1), removes (2, 3) or re-times (4) the timer of an owner: 0, 1000 or 1297.
int OsSetTimer(int kind, ObjectId key, int milliseconds);
// Examines one node (none: the head): *kind is 0 or 1 with *key for a fired interval or
// timeout (a timeout is removed), else 9. The node after the examined one, or none.
OsTimer *OsPollTimers(OsTimer *cursor, int *kind, ObjectId *key);
// The first node of that kind and owner, and its successor.
OsTimer *OsFindTimer(int kind, ObjectId key, OsTimer **successor);
// Marks a node that is still listed as fired (tests fire timers without waiting).
void OsMarkTimerFired(OsTimer *node);
int OsAcquirePollTimer(VmState *state, int user);
void OsReleasePollTimer(VmState *state, int user);
// Waits the milliseconds while window events are pumped: 0, the wait's error, or 1003 when
// the poll asks to stop without one.
int OsWaitWithTimer(VmState *state, int milliseconds);
// Set by the window layer as each display window opens: keep the screen awake while set.
void OsSetBlankerOff(int off);
