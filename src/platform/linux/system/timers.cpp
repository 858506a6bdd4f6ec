// Script intervals and timeouts on a timer thread. The thread keeps a heap of deadlines on
// the monotonic clock; a firing timer only marks its node in the timer list and wakes the
// main thread, which collects fired timers with OsPollTimers and runs the script there.
#include "platform/timers.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "platform/app.h"
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"
#include "platform/threads.h"
#include "platform/time_console.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <queue>
#include <time.h>
#include <unordered_map>
#include <utility>
#include <vector>

OsTimerUpcallRecord OsTimerUpcalls;

namespace
{

constexpr int64_t kMillisecond = 1000000;
constexpr int64_t kKeepAwakePeriod = 30000 * kMillisecond;
// How long start and stop wait for the thread before giving up on it.
constexpr auto kHandshakeTime = std::chrono::seconds(2);

// ---- The run loop: numbered timers on a deadline heap, owned by the timer thread ----

struct LoopTimer {
    int64_t period; // 0: one-shot
    int context;    // non-zero: the wait timer of OsWaitWithTimer
};

using HeapEntry = std::pair<int64_t, uint64_t>; // due, timer number

struct RunLoop {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, LoopTimer> timers; // the valid timers
    std::priority_queue<HeapEntry, std::vector<HeapEntry>, std::greater<>> heap;
    std::condition_variable stateChanged;
};
// Never destroyed: an exit() that meets the thread still waiting must not take its
// conditions away under it (the wait would never end).
RunLoop &Loop = *new RunLoop;
std::mutex &LoopMutex = Loop.mutex;
std::condition_variable &LoopWake = Loop.wake;
std::unordered_map<uint64_t, LoopTimer> &LoopTimers = Loop.timers;
std::priority_queue<HeapEntry, std::vector<HeapEntry>, std::greater<>> &LoopHeap = Loop.heap;
uint64_t NextTimerNumber = 1;
uint64_t KeepAwakeTimer = 0;
bool LoopStop = false;

OsMutex *TimerListMutex = nullptr;
OsTimer *TimerList = nullptr;
OsSystemThread *TimerThread = nullptr;
// Between OsStartTimerThread and OsStopTimerThread: the thread runs once a timer needs it.
bool TimerThreadWanted = false;
// 0 not yet running, 1 running, 2 ended; changed under LoopMutex, with StateChanged told.
std::atomic<int> ThreadState{0};
std::condition_variable &StateChanged = Loop.stateChanged;

std::atomic<int> WaitDone{0};
std::atomic<int> BlankerOff{0};
int PollUsers[2] = {0, 0};
ObjectId PollKey{0, nullptr};
int PollKeyTag;

int64_t Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A new timer first due after delay; 0 when it cannot be made.
uint64_t AddLoopTimer(int64_t delay, int64_t period, int context)
{
    try {
        std::lock_guard<std::mutex> lock(LoopMutex);
        uint64_t number = NextTimerNumber++;
        LoopTimers.emplace(number, LoopTimer{period, context});
        LoopHeap.emplace(Now() + delay, number);
        LoopWake.notify_one();
        return number;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

void RemoveLoopTimer(uint64_t number)
{
    std::lock_guard<std::mutex> lock(LoopMutex);
    LoopTimers.erase(number);
    // Removed timers leave their heap entries behind; rebuild before they pile up.
    if (LoopHeap.size() > 64 && LoopHeap.size() > 4 * LoopTimers.size()) {
        std::vector<HeapEntry> kept;
        while (!LoopHeap.empty()) {
            if (LoopTimers.count(LoopHeap.top().second)) kept.push_back(LoopHeap.top());
            LoopHeap.pop();
        }
        for (const HeapEntry &entry : kept)
            LoopHeap.push(entry);
    }
    LoopWake.notify_one();
}

OsTimer **FindLink(OsTimer *node)
{
    for (OsTimer **link = &TimerList; *link; link = &(*link)->next)
        if (*link == node) return link;
    return nullptr;
}

OsTimer **FindLink(int kind, ObjectId key)
{
    for (OsTimer **link = &TimerList; *link; link = &(*link)->next) {
        OsTimer *node = *link;
        if (node->kind == kind && node->key.id == key.id && node->key.handle == key.handle) return link;
    }
    return nullptr;
}

void FreeNode(OsTimer **link)
{
    OsTimer *node = *link;
    *link = node->next;
    RemoveLoopTimer(node->systemTimer);
    MemFree(node);
}

void FreeTimerList()
{
    if (!TimerListMutex) return;
    OsLockMutex(TimerListMutex);
    while (TimerList)
        FreeNode(&TimerList);
    OsUnlockMutex(TimerListMutex);
}

// On the timer thread, with no lock held.
void Fire(uint64_t number, int context)
{
    if (context) {
        WaitDone.store(1);
        OsPostWakeEvent();
        return;
    }
    if (number == KeepAwakeTimer) {
        if (BlankerOff.load()) OsKeepScreenAwake();
        return;
    }
    OsLockMutex(TimerListMutex);
    OsTimer *found = nullptr;
    for (OsTimer *node = TimerList; node; node = node->next)
        if (node->systemTimer == number) found = node;
    if (found) found->fired = 1;
    OsUnlockMutex(TimerListMutex);
    if (found) OsPostWakeEvent();
}

void SetThreadState(int state)
{
    std::lock_guard<std::mutex> lock(LoopMutex);
    ThreadState.store(state);
    StateChanged.notify_all();
}

// Waits (without polling, so that a short run does not sleep) until the thread's state
// passes the test or the handshake time is over; the state reached.
template <typename Test> int AwaitThreadState(Test test)
{
    std::unique_lock<std::mutex> lock(LoopMutex);
    StateChanged.wait_for(lock, kHandshakeTime, [&] { return test(ThreadState.load()); });
    return ThreadState.load();
}

void *TimerThreadMain(void *)
{
    SetThreadState(1);
    KeepAwakeTimer = AddLoopTimer(kKeepAwakePeriod, kKeepAwakePeriod, 0);
    std::unique_lock<std::mutex> lock(LoopMutex);
    while (!LoopStop) {
        while (!LoopHeap.empty() && !LoopTimers.count(LoopHeap.top().second))
            LoopHeap.pop();
        if (LoopHeap.empty()) {
            LoopWake.wait(lock);
            continue;
        }
        auto [due, number] = LoopHeap.top();
        int64_t now = Now();
        if (due > now) {
            LoopWake.wait_for(lock, std::chrono::nanoseconds(due - now));
            continue;
        }
        LoopHeap.pop();
        LoopTimer timer = LoopTimers[number];
        if (timer.period > 0) {
            // A late timer fires once, then keeps its rhythm from now on.
            int64_t next = due + timer.period;
            LoopHeap.emplace(next > now ? next : now + timer.period, number);
        } else {
            LoopTimers.erase(number);
        }
        lock.unlock();
        Fire(number, timer.context);
        lock.lock();
    }
    lock.unlock();
    RemoveLoopTimer(KeepAwakeTimer);
    KeepAwakeTimer = 0;
    FreeTimerList();
    SetThreadState(2);
    return nullptr;
}

// Starts the thread when the run wants it and it is not running yet; 0 or ERR_THREAD.
int EnsureTimerThread()
{
    if (TimerThread || !TimerThreadWanted) return 0;
    {
        std::lock_guard<std::mutex> lock(LoopMutex);
        LoopStop = false;
    }
    ThreadState.store(0);
    OsStopThreadsAtExit();
    TimerThread = OsStartThread(TimerThreadMain, nullptr, 100);
    if (!TimerThread) return ERR_THREAD;
    if (AwaitThreadState([](int state) { return state != 0; }) == 1) return 0;
    // The thread never came up (or ended at once): stop it if it ever does, and go on without.
    {
        std::lock_guard<std::mutex> lock(LoopMutex);
        LoopStop = true;
        LoopWake.notify_one();
    }
    if (ThreadState.load() == 2) OsJoinThread(TimerThread);
    TimerThread = nullptr;
    return ERR_THREAD;
}

} // namespace

int OsInitTimers()
{
    if (!TimerListMutex) TimerListMutex = OsCreateMutex();
    return TimerListMutex ? 0 : ERR_SEMAPHORE;
}

void OsFreeTimers()
{
    FreeTimerList();
    OsFreeMutex(TimerListMutex);
    TimerListMutex = nullptr;
}

int OsStartTimerThread()
{
    // The thread itself starts with the run's first timer: a run without one never pays for
    // a thread, its stack and its allocation arena.
    if (int error = OsInitTimers()) return error;
    TimerThreadWanted = true;
    return 0;
}

void OsStopTimerThread()
{
    TimerThreadWanted = false;
    if (!TimerThread) return;
    {
        std::lock_guard<std::mutex> lock(LoopMutex);
        LoopStop = true;
        LoopWake.notify_one();
    }
    AwaitThreadState([](int state) { return state == 2; });
    // A thread that is stuck is left behind rather than waited for.
    if (ThreadState.load() == 2) OsJoinThread(TimerThread);
    TimerThread = nullptr;
    FreeTimerList();
}

int OsSetTimer(int kind, ObjectId key, int milliseconds)
{
    if (kind < OSTIMER_ADDINTERVAL || kind > OSTIMER_RETIME) return 0;
    if (int error = OsInitTimers()) return error;
    if (kind != OSTIMER_REMOVEINTERVAL && kind != OSTIMER_REMOVETIMEOUT) {
        if (int error = EnsureTimerThread()) return error;
    }
    int64_t delay = (milliseconds > 0 ? milliseconds : 0) * kMillisecond;
    // A repeating timer needs a period; the event library refuses 0 before it gets here.
    int64_t period = milliseconds > 0 ? delay : kMillisecond;
    int result = 0;
    OsLockMutex(TimerListMutex);
    switch (kind) {
    case OSTIMER_ADDINTERVAL:
    case OSTIMER_ADDTIMEOUT: {
        auto *node = static_cast<OsTimer *>(MemAlloc(sizeof(OsTimer), 1));
        if (!node) {
            result = ERR_MEM;
            break;
        }
        node->kind = kind;
        node->key = key;
        // Made under the list mutex, so it cannot fire before its node is listed.
        node->systemTimer = AddLoopTimer(delay, kind == OSTIMER_ADDINTERVAL ? period : 0, 0);
        if (!node->systemTimer) {
            MemFree(node);
            result = ERR_TIMER;
            break;
        }
        OsTimer **link = &TimerList;
        while (*link)
            link = &(*link)->next;
        *link = node;
        break;
    }
    case OSTIMER_REMOVEINTERVAL:
    case OSTIMER_REMOVETIMEOUT:
        if (OsTimer **link = FindLink(kind - 2, key)) FreeNode(link);
        break;
    case OSTIMER_RETIME:
        if (OsTimer **link = FindLink(0, key)) {
            uint64_t replacement = AddLoopTimer(delay, period, 0);
            if (!replacement) {
                result = ERR_TIMER;
                break;
            }
            RemoveLoopTimer((*link)->systemTimer);
            (*link)->systemTimer = replacement;
        }
        break;
    }
    OsUnlockMutex(TimerListMutex);
    return result;
}

OsTimer *OsPollTimers(OsTimer *cursor, int *kind, ObjectId *key)
{
    *kind = OSTIMER_NOTHING;
    if (!TimerListMutex) return nullptr;
    OsLockMutex(TimerListMutex);
    // A cursor that has left the list starts the walk again at the head.
    OsTimer **link = cursor ? FindLink(cursor) : nullptr;
    if (!link) link = &TimerList;
    OsTimer *node = *link;
    OsTimer *next = node ? node->next : nullptr;
    if (node && node->fired) {
        *kind = node->kind;
        *key = node->key;
        if (node->kind == OSTIMER_ADDTIMEOUT)
            FreeNode(link);
        else
            node->fired = 0;
    }
    OsUnlockMutex(TimerListMutex);
    return next;
}

OsTimer *OsFindTimer(int kind, ObjectId key, OsTimer **successor)
{
    *successor = nullptr;
    if (!TimerListMutex) return nullptr;
    OsLockMutex(TimerListMutex);
    OsTimer **link = FindLink(kind, key);
    OsTimer *node = link ? *link : nullptr;
    if (node) *successor = node->next;
    OsUnlockMutex(TimerListMutex);
    return node;
}

void OsMarkTimerFired(OsTimer *node)
{
    if (!TimerListMutex) return;
    OsLockMutex(TimerListMutex);
    if (FindLink(node)) node->fired = 1;
    OsUnlockMutex(TimerListMutex);
}

int OsAcquirePollTimer(VmState *state, int user)
{
    if (user != OSPOLL_MUSIC && user != OSPOLL_NETWORK) return 0;
    if (!PollUsers[0] && !PollUsers[1]) {
        ObjectId key{0, &PollKeyTag};
        if (int error = OsTimerUpcalls.newInterval(state, &key, 20, 1)) return error;
        PollKey = key;
    }
    PollUsers[user] = 1;
    return 0;
}

void OsReleasePollTimer(VmState *state, int user)
{
    if (user != OSPOLL_MUSIC && user != OSPOLL_NETWORK) return;
    if (!PollUsers[user]) return;
    PollUsers[user] = 0;
    if (PollUsers[0] || PollUsers[1]) return;
    OsTimerUpcalls.freeInterval(state, PollKey);
    PollKey = ObjectId{0, nullptr};
}

int OsWaitWithTimer(VmState *state, int milliseconds)
{
    if (milliseconds <= 0) return 0;
    int64_t deadline = Now() + milliseconds * kMillisecond;
    if (EnsureTimerThread() != 0 || ThreadState.load() != 1) {
        // No timer thread to end the wait: watch the deadline here, in short steps.
        for (;;) {
            int error = 0;
            if (OsPollEvents(state, 2, &error)) return error ? error : ERR_USERABORT;
            int64_t left = (deadline - Now()) / kMillisecond;
            if (left <= 0) return 0;
            OsDelay(static_cast<int>(left < 5 ? left : 5));
        }
    }
    WaitDone.store(0);
    uint64_t timer = AddLoopTimer(milliseconds * kMillisecond, 0, 1);
    if (!timer) return ERR_TIMER;
    int result = 0;
    for (;;) {
        if (int error = OsPumpUpcalls.waitForEvents(state, 1)) {
            result = error;
            break;
        }
        if (WaitDone.load()) break;
        int error = 0;
        if (OsPollEvents(state, 2, &error)) {
            result = error ? error : ERR_USERABORT;
            break;
        }
    }
    RemoveLoopTimer(timer);
    return result;
}

void OsSetBlankerOff(int off)
{
    BlankerOff.store(off ? 1 : 0);
    // The thread's keep-awake timer does the work.
    if (off) EnsureTimerThread();
}
