// The event queue: window and input events posted from any thread and taken on the main
// thread, in posting order, with expiry by age and size-event coalescing per display.
// Also the date and time at which the runtime started.
#pragma once

#include "common/memory.h"
#include "platform/time_console.h"

#include <cstdint>

struct DateTimeRecord;
struct DisplayObject;
struct VmState;

// One queued event, owned by the queue.
struct QueuedEvent {
    QueuedEvent *next;         // the next younger event
    int32_t kind;              // EventKind; 0: cancelled, delivers nothing
    int32_t a, b, c;           // values by kind
    OsTime posted;             // wall-clock time of posting
    double postedSeconds;      // the same moment as seconds, the event's time for the script
    DisplayObject *display;    // nullptr: no display, or the display has gone
    void *data;                // travels with the event; released by EventDataFree
    int64_t postedMonotonicUs; // posting time on the monotonic clock: the age for expiry
};

// What the dispatcher receives of an event (GetQueuedEvent); fields a kind does not use are 0.
struct QueuedEventRecord {
    DisplayObject *display;
    int32_t kind;
    int32_t x, y;      // buttons 1, 2, 16; dropped files 14; touch 22
    int32_t state;     // button: 1 down, 0 up; keys 3, 28, 29: the down flag; menu 26: the value
    int32_t secondKey; // key 3
    int32_t keyCode;   // keys 3, 28 (the character), 29 (raw key)
    int32_t a, b, c;   // the values as posted
    double seconds;
    void *data;
};

// The size-window kind, of which only the newest per display is delivered.
constexpr int32_t EVENT_KIND_SIZE = 5;

// Events older than this many milliseconds are dropped; -1 turns expiry off. Written only
// on the main thread (SetEventTimeout).
extern int EventMaxAge;

// Start-up moment (seconds, minutes, hours, day 1-31, month 0-11, full year), as StartupDate
// gives it; all zero before the first InitEventQueue.
extern DateTimeRecord StartupDateTime;

// Releases the data block of an event; the event library installs its FreeEventData.
// The default frees the block with MemFree.
extern void (*EventDataFree)(VmState *state, int kind, void *data);

// Creates the mutex, enables the queue and records the start-up moment: 0 or ERR_SEMAPHORE.
int InitEventQueue();
// StartupDateTime, made from the moment InitEventQueue recorded when first asked for.
const DateTimeRecord &StartupDate();
// The current local date and time; 1 on success.
int GetLocalDateTime(DateTimeRecord *out);
// Drops every event and refuses posts from now on (shutdown).
void ShutdownEventQueue(VmState *state);
// Frees the mutex after ShutdownEventQueue; posting is then refused at once.
void FreeEventQueue();

// Displays that events name. Any display may be named; one that has been forgotten
// (ForgetDisplayEvents, before it is freed) is refused until a display is registered at
// that address again, so a producer still holding a freed display cannot queue it.
void AddEventDisplay(DisplayObject *display);
// Whether size events of the display are refused: it scales its contents (auto-scale or
// layer scaling) with no scale factor. The display library keeps this up to date.
void SetEventDisplayDropsSizeEvents(DisplayObject *display, int drop);
// Under the mutex: the display's queued events lose their display (they stay queued), and
// the display is no longer registered.
void ForgetDisplayEvents(DisplayObject *display);

// Any thread. 1 when queued (a waiting WaitEvent is woken), 0 when not (queue not running,
// display forgotten, size event refused), -1 when out of memory. The data becomes the
// queue's only on 1.
int PostEvent(DisplayObject *display, int32_t kind, int32_t a, int32_t b, int32_t c, void *data);

// The queue mutex (recursive), held by consumers around GetQueuedEvent and DropEvents.
void LockEventQueue();
void UnlockEventQueue();

// Copies the n-th event (0: the oldest) into out and returns n + 1, or 0 when there are not
// n + 1 events. With take the data passes to the caller. The caller holds the mutex.
int GetQueuedEvent(VmState *state, int n, QueuedEventRecord *out, int take);
// Removes the oldest n + 1 events (all with -1), releasing their data; lock: take the mutex.
int DropEvents(VmState *state, int n, int lock);
// Removes the oldest events older than EventMaxAge. Main thread.
int ExpireEvents(VmState *state);

// Replaces the monotonic clock (microseconds) of expiry; nullptr restores it. For tests.
void SetEventQueueClock(int64_t (*clock)());
