// The event queue: a mutex-guarded FIFO list with a tail pointer, a registry of the
// displays that events may name, and per display the one size event still deliverable.
#include "kernel/events/event_queue.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "platform/app.h"
#include "platform/environment.h"
#include "platform/threads.h"
#include "platform/time_console.h"

#include <atomic>
#include <ctime>
#include <new>
#include <unordered_map>

int EventMaxAge = 60000;
DateTimeRecord StartupDateTime;

namespace
{

void FreeWithMemFree(VmState *, int, void *data)
{
    if (data) MemFree(data);
}

int64_t MonotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct DisplayEntry {
    int dropSizeEvents = 0;
    QueuedEvent *sizeEvent = nullptr; // the display's queued size event that still counts
    bool gone = false;                // forgotten: freed, until a display is made there again
};

// Created once and kept for the life of the process: a producer that raced the shutdown
// still locks a valid mutex and then finds the queue closed.
OsMutex *QueueMutex;
std::atomic<bool> QueueOpen{false};
// The start-up moment, 0 before the first InitEventQueue.
std::atomic<time_t> StartupSeconds{0};
std::atomic<int64_t (*)()> Clock{MonotonicMicroseconds};

// Guarded by QueueMutex.
bool Enabled;
QueuedEvent *Head;
QueuedEvent *Tail;
std::unordered_map<DisplayObject *, DisplayEntry> Displays;
QueuedEvent *NullDisplaySizeEvent;

QueuedEvent **SizeSlotOf(DisplayObject *display)
{
    if (!display) return &NullDisplaySizeEvent;
    auto found = Displays.find(display);
    return found == Displays.end() || found->second.gone ? nullptr : &found->second.sizeEvent;
}

// The entry of a display that events may name: any display, entered on its first event,
// except one that has been forgotten (freed) and not made again. Null when refused.
DisplayEntry *PostingEntry(DisplayObject *display, bool *noMemory)
{
    try {
        DisplayEntry &entry = Displays[display];
        return entry.gone ? nullptr : &entry;
    } catch (const std::bad_alloc &) {
        *noMemory = true;
        return nullptr;
    }
}

// Unlinks and frees the oldest event.
void DropHead(VmState *state)
{
    QueuedEvent *event = Head;
    Head = event->next;
    if (!Head) Tail = nullptr;
    if (event->kind == EVENT_KIND_SIZE) {
        QueuedEvent **slot = SizeSlotOf(event->display);
        if (slot && *slot == event) *slot = nullptr;
    }
    if (event->data) EventDataFree(state, event->kind, event->data);
    MemFree(event);
}

} // namespace

void (*EventDataFree)(VmState *state, int kind, void *data) = FreeWithMemFree;

int GetLocalDateTime(DateTimeRecord *out)
{
    time_t now = time(nullptr);
    OsLocalTime(&now, out, 0);
    return out->day != 0;
}

int InitEventQueue()
{
    if (!QueueMutex) {
        QueueMutex = OsCreateMutex();
        if (!QueueMutex) return ERR_SEMAPHORE;
    }
    OsLockMutex(QueueMutex);
    Enabled = true;
    OsUnlockMutex(QueueMutex);
    QueueOpen.store(true, std::memory_order_release);
    StartupSeconds.store(time(nullptr));
    StartupDateTime = DateTimeRecord{};
    return 0;
}

const DateTimeRecord &StartupDate()
{
    // The local date reads the zone file: only a file's date asks for it, not every start.
    if (!QueueMutex) return StartupDateTime;
    OsLockMutex(QueueMutex);
    if (StartupDateTime.day == 0) {
        time_t moment = StartupSeconds.load();
        if (moment != 0) OsLocalTime(&moment, &StartupDateTime, 0);
    }
    OsUnlockMutex(QueueMutex);
    return StartupDateTime;
}

void ShutdownEventQueue(VmState *state)
{
    if (!QueueOpen.load(std::memory_order_acquire)) return;
    OsLockMutex(QueueMutex);
    while (Head)
        DropHead(state);
    Enabled = false;
    Displays.clear();
    NullDisplaySizeEvent = nullptr;
    OsUnlockMutex(QueueMutex);
}

void FreeEventQueue()
{
    if (!QueueOpen.exchange(false)) return;
    OsLockMutex(QueueMutex);
    while (Head)
        DropHead(nullptr);
    Enabled = false;
    Displays.clear();
    NullDisplaySizeEvent = nullptr;
    OsUnlockMutex(QueueMutex);
}

void AddEventDisplay(DisplayObject *display)
{
    if (!display || !QueueOpen.load(std::memory_order_acquire)) return;
    OsLockMutex(QueueMutex);
    Displays[display] = DisplayEntry{};
    OsUnlockMutex(QueueMutex);
}

void SetEventDisplayDropsSizeEvents(DisplayObject *display, int drop)
{
    if (!display || !QueueOpen.load(std::memory_order_acquire)) return;
    OsLockMutex(QueueMutex);
    auto found = Displays.find(display);
    if (found != Displays.end()) found->second.dropSizeEvents = drop;
    OsUnlockMutex(QueueMutex);
}

void ForgetDisplayEvents(DisplayObject *display)
{
    if (!display || !QueueOpen.load(std::memory_order_acquire)) return;
    OsLockMutex(QueueMutex);
    for (QueuedEvent *event = Head; event; event = event->next)
        if (event->display == display) event->display = nullptr;
    Displays[display] = DisplayEntry{0, nullptr, true};
    OsUnlockMutex(QueueMutex);
}

int PostEvent(DisplayObject *display, int32_t kind, int32_t a, int32_t b, int32_t c, void *data)
{
    if (!QueueOpen.load(std::memory_order_acquire)) return 0;
    OsLockMutex(QueueMutex);
    bool noMemory = false;
    DisplayEntry *entry = Enabled && display ? PostingEntry(display, &noMemory) : nullptr;
    if (!Enabled || (display && !entry)) {
        // Queue closed, or a display that has been freed.
        OsUnlockMutex(QueueMutex);
        return noMemory ? -1 : 0;
    }
    QueuedEvent **sizeSlot = entry ? &entry->sizeEvent : &NullDisplaySizeEvent;
    if (kind == EVENT_KIND_SIZE && entry && entry->dropSizeEvents) {
        OsUnlockMutex(QueueMutex);
        return 0;
    }
    auto *event = static_cast<QueuedEvent *>(MemAlloc(sizeof(QueuedEvent), 1));
    if (!event) {
        OsUnlockMutex(QueueMutex);
        return -1;
    }
    if (kind == EVENT_KIND_SIZE) {
        // Only the newest size event of a display is delivered.
        if (*sizeSlot) (*sizeSlot)->kind = 0;
        *sizeSlot = event;
    }
    event->kind = kind;
    event->a = a;
    event->b = b;
    event->c = c;
    event->display = display;
    event->data = data;
    event->postedSeconds = OsGetSeconds();
    OsGetTime(&event->posted);
    event->postedMonotonicUs = Clock.load(std::memory_order_relaxed)();
    if (Tail)
        Tail->next = event;
    else
        Head = event;
    Tail = event;
    OsUnlockMutex(QueueMutex);
    // Whichever thread posted, a wait for events ends and the event is delivered.
    OsPostWakeEvent();
    return 1;
}

void LockEventQueue()
{
    if (QueueMutex) OsLockMutex(QueueMutex);
}

void UnlockEventQueue()
{
    if (QueueMutex) OsUnlockMutex(QueueMutex);
}

int GetQueuedEvent(VmState *state, int n, QueuedEventRecord *out, int take)
{
    (void)state;
    if (n < 0 || !out) return 0;
    QueuedEvent *event = Head;
    for (int i = 0; event && i < n; ++i)
        event = event->next;
    if (!event) return 0;

    *out = QueuedEventRecord{};
    out->display = event->display;
    out->kind = event->kind;
    out->a = event->a;
    out->b = event->b;
    out->c = event->c;
    out->seconds = event->postedSeconds;
    out->data = event->data;
    switch (event->kind) {
    case 1:
    case 2:
    case 16:
        out->x = event->a;
        out->y = event->b;
        out->state = event->c;
        break;
    case 14:
    case 22:
        out->x = event->a;
        out->y = event->b;
        break;
    case 3:
    case 28:
    case 29:
        out->state = event->a;
        out->secondKey = event->b;
        out->keyCode = event->c;
        break;
    case 26:
        out->state = event->c;
        break;
    default:
        break;
    }
    if (take) event->data = nullptr;
    return n + 1;
}

int DropEvents(VmState *state, int n, int lock)
{
    if (!QueueMutex) return 0;
    if (lock) OsLockMutex(QueueMutex);
    for (int64_t left = n < 0 ? -1 : static_cast<int64_t>(n) + 1; Head && left != 0; --left)
        DropHead(state);
    if (lock) OsUnlockMutex(QueueMutex);
    return 0;
}

int ExpireEvents(VmState *state)
{
    int maxAge = EventMaxAge;
    if (!QueueOpen.load(std::memory_order_acquire) || maxAge < 0) return 0;
    OsLockMutex(QueueMutex);
    int64_t now = Clock.load(std::memory_order_relaxed)();
    while (Head) {
        // Whole milliseconds, as the age of an event is counted; an event exactly at the
        // limit stays.
        int64_t ageMs = (now - Head->postedMonotonicUs) / 1000;
        if (ageMs <= maxAge) break;
        DropHead(state);
    }
    OsUnlockMutex(QueueMutex);
    return 0;
}

void SetEventQueueClock(int64_t (*clock)())
{
    Clock.store(clock ? clock : MonotonicMicroseconds, std::memory_order_relaxed);
}
