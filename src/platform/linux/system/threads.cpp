// Recursive mutexes, one-shot conditions and worker threads on POSIX threads.
#include "platform/threads.h"
#include "common/memory.h"
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"
#include "platform/time_console.h"
#include "platform/timers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <vector>

int OsInitMutex(OsMutex *storage)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return -1;
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int result = pthread_mutex_init(&storage->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return result;
}

OsMutex *OsCreateMutex()
{
    auto *mutex = static_cast<OsMutex *>(MemAlloc(sizeof(OsMutex), 1));
    if (!mutex) return nullptr;
    if (OsInitMutex(mutex) != 0) {
        MemFree(mutex);
        return nullptr;
    }
    return mutex;
}

void OsFreeMutex(OsMutex *mutex)
{
    if (!mutex) return;
    pthread_mutex_destroy(&mutex->mutex);
    MemFree(mutex);
}

int OsLockMutex(OsMutex *mutex)
{
    return pthread_mutex_lock(&mutex->mutex);
}

int OsUnlockMutex(OsMutex *mutex)
{
    return pthread_mutex_unlock(&mutex->mutex);
}

int OsTryLockMutex(OsMutex *mutex)
{
    return pthread_mutex_trylock(&mutex->mutex) == 0 ? 1 : 0;
}

OsCondition *OsCreateCondition()
{
    auto *condition = static_cast<OsCondition *>(MemAlloc(sizeof(OsCondition), 1));
    if (!condition) return nullptr;
    if (pthread_cond_init(&condition->condition, nullptr) != 0) {
        MemFree(condition);
        return nullptr;
    }
    return condition;
}

void OsFreeCondition(OsCondition *condition)
{
    if (!condition) return;
    pthread_cond_destroy(&condition->condition);
    MemFree(condition);
}

void OsSignalCondition(OsCondition *condition)
{
    condition->flag = 1;
    pthread_cond_signal(&condition->condition);
}

int OsWaitCondition(OsCondition *condition, OsMutex *mutex)
{
    while (condition->flag == 0) {
        if (pthread_cond_wait(&condition->condition, &mutex->mutex) != 0) return -1;
    }
    condition->flag = 0;
    return 0;
}

// ---- System threads ------------------------------------------------------------------

struct OsSystemThread {
    pthread_t handle;
};

int OsRealtimePriorityFor(int priority)
{
    int maximum = sched_get_priority_max(SCHED_RR);
    int minimum = sched_get_priority_min(SCHED_RR);
    if (priority > maximum) priority = maximum;
    if (priority < minimum) priority = minimum;
    return priority;
}

OsSystemThread *OsStartThread(OsThreadEntry entry, void *argument, int priority)
{
    auto *thread = static_cast<OsSystemThread *>(MemAlloc(sizeof(OsSystemThread), 1));
    if (!thread) return nullptr;
    if (priority > 0) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            sched_param parameters{};
            bool ready = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                         pthread_attr_setschedpolicy(&attributes, SCHED_RR) == 0 &&
                         pthread_attr_getschedparam(&attributes, &parameters) == 0;
            if (ready) {
                parameters.sched_priority = OsRealtimePriorityFor(priority);
                ready = pthread_attr_setschedparam(&attributes, &parameters) == 0;
            }
            // Real-time scheduling needs privileges; without them the create fails and
            // the thread starts with default attributes below.
            int created = ready ? pthread_create(&thread->handle, &attributes, entry, argument) : -1;
            pthread_attr_destroy(&attributes);
            if (created == 0) return thread;
        }
    }
    if (pthread_create(&thread->handle, nullptr, entry, argument) != 0) {
        MemFree(thread);
        return nullptr;
    }
    return thread;
}

void *OsJoinThread(OsSystemThread *thread)
{
    void *result = nullptr;
    if (!thread) return nullptr;
    pthread_join(thread->handle, &result);
    MemFree(thread);
    return result;
}

// ---- Worker threads with a start-up handshake ------------------------------------------

namespace
{

// The worker threads that run, so that an exit can stop them. A plain mutex and a list
// that are never destroyed: the exit step runs while static objects go.
pthread_mutex_t LiveMutex = PTHREAD_MUTEX_INITIALIZER;
std::vector<OsThread *> &Live = *new std::vector<OsThread *>;

void AddLive(OsThread *thread)
{
    pthread_mutex_lock(&LiveMutex);
    try {
        Live.push_back(thread);
    } catch (const std::bad_alloc &) {
        // Still stopped by its owner; only an exit would not wait for it.
    }
    pthread_mutex_unlock(&LiveMutex);
}

void RemoveLive(OsThread *thread)
{
    pthread_mutex_lock(&LiveMutex);
    Live.erase(std::remove(Live.begin(), Live.end(), thread), Live.end());
    pthread_mutex_unlock(&LiveMutex);
}

// How long the exit step waits for one worker that does not stop.
constexpr int kExitJoinSeconds = 2;

void StopAtExit()
{
    OsStopAllThreads();
}

} // namespace

static void FreeThreadRecord(OsThread *thread)
{
    pthread_mutex_destroy(&thread->startMutex.mutex);
    pthread_cond_destroy(&thread->startCondition);
    thread->~OsThread();
    MemFree(thread);
}

namespace
{

// Runs the entry; an entry that returns without reporting its start ends the creator's
// wait with a failure instead of leaving it waiting for ever.
void *RunReported(void *argument)
{
    auto *thread = static_cast<OsThread *>(argument);
    void *result = thread->entry(thread);
    pthread_mutex_lock(&thread->startMutex.mutex);
    if (!thread->started) {
        if (thread->result == 0) thread->result = OS_ERR_THREAD;
        thread->started = 1;
        pthread_cond_signal(&thread->startCondition);
    }
    pthread_mutex_unlock(&thread->startMutex.mutex);
    return result;
}

} // namespace

OsThread *OsCreateThread(const char *name, OsThreadEntry entry, void *userData, void *reserved,
                         size_t stackSize, int priority)
{
    void *memory = MemAlloc(sizeof(OsThread), 1);
    if (!memory) return nullptr;
    auto *thread = new (memory) OsThread();
    thread->userData = userData;
    thread->entry = entry;
    if (OsInitMutex(&thread->startMutex) != 0) {
        thread->~OsThread();
        MemFree(memory);
        return nullptr;
    }
    if (pthread_cond_init(&thread->startCondition, nullptr) != 0) {
        pthread_mutex_destroy(&thread->startMutex.mutex);
        thread->~OsThread();
        MemFree(memory);
        return nullptr;
    }
    // The thread may report before OsStartThread returns, so the handle is stored under
    // the start-up mutex and read by nobody else until the handshake is over.
    pthread_mutex_lock(&thread->startMutex.mutex);
    thread->system = OsStartThread(RunReported, thread, priority);
    if (!thread->system) {
        pthread_mutex_unlock(&thread->startMutex.mutex);
        FreeThreadRecord(thread);
        return nullptr;
    }
    while (!thread->started)
        pthread_cond_wait(&thread->startCondition, &thread->startMutex.mutex);
    int result = thread->result;
    pthread_mutex_unlock(&thread->startMutex.mutex);
    if (result == 0) {
        AddLive(thread);
        return thread;
    }
    OsJoinThread(thread->system);
    FreeThreadRecord(thread);
    return nullptr;
}

OsThread *OsThreadArgument(void *argument)
{
    return static_cast<OsThread *>(argument);
}

OsThread *OsThreadSelf(void *argument)
{
    return static_cast<OsThread *>(argument);
}

void *OsThreadUserData(OsThread *thread)
{
    return thread->userData;
}

void OsThreadStarted(OsThread *thread)
{
    pthread_mutex_lock(&thread->startMutex.mutex);
    thread->started = 1;
    pthread_cond_signal(&thread->startCondition);
    pthread_mutex_unlock(&thread->startMutex.mutex);
}

void OsThreadSetResult(OsThread *thread, int code)
{
    pthread_mutex_lock(&thread->startMutex.mutex);
    thread->result = code;
    if (code != 0) {
        thread->started = 1;
        pthread_cond_signal(&thread->startCondition);
    }
    pthread_mutex_unlock(&thread->startMutex.mutex);
}

int OsGetThreadControl(OsThread *thread)
{
    return thread->quitRequest.load(std::memory_order_acquire);
}

void OsWaitThreadEnd(OsThread *thread)
{
    while (!thread->endFlag.load(std::memory_order_acquire))
        OsDelay(1);
}

void OsSetThreadQuit(OsThread *thread)
{
    thread->quitRequest.store(1, std::memory_order_release);
}

void OsEndThread(OsThread *thread)
{
    if (!thread) return;
    RemoveLive(thread);
    thread->endFlag.store(1, std::memory_order_release);
    OsJoinThread(thread->system);
    FreeThreadRecord(thread);
}

void OsStopAllThreads()
{
    OsStopTimerThread();
    pthread_mutex_lock(&LiveMutex);
    std::vector<OsThread *> running;
    running.swap(Live);
    pthread_mutex_unlock(&LiveMutex);
    // Every worker is asked first, so that they all wind down at once.
    for (OsThread *thread : running) {
        thread->quitRequest.store(1, std::memory_order_release);
        thread->endFlag.store(1, std::memory_order_release);
    }
    for (OsThread *thread : running) {
        timespec limit{};
        clock_gettime(CLOCK_REALTIME, &limit);
        limit.tv_sec += kExitJoinSeconds;
        // A worker that does not stop is left running. The records stay with their owners,
        // whose OsEndThread then only frees them.
        if (!thread->system || pthread_timedjoin_np(thread->system->handle, nullptr, &limit) != 0) continue;
        MemFree(thread->system);
        thread->system = nullptr;
    }
}

void OsStopThreadsAtExit()
{
    static std::atomic<bool> armed{false};
    if (!armed.exchange(true)) std::atexit(StopAtExit);
}