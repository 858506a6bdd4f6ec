// The asynchronous event list, through which render, worker and program threads hand sample,
// music, video and program events to the main thread, and the words that tell the render
// side which sound events the script waits for.
#include "media/media.h"

#include "common/memory.h"
#include "platform/app.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{

struct AsyncEvent {
    AsyncEvent *next;
    int32_t kind;
    ObjectId id;
    int32_t time;
    int32_t count;
};

// Guards the list only. It needs no creation that could fail: program threads push before
// the sound library opens.
std::mutex gEventMutex;
AsyncEvent *gFirst = nullptr;
AsyncEvent *gLast = nullptr;

const char *const kEventNames[] = {"onsampleloop", "onsampleend", "onmusicend", "onvideoend"};
std::atomic<int> gEventWanted[4];

int EventIndex(const char *name)
{
    for (int i = 0; i < 4; i++)
        if (name && std::strcmp(name, kEventNames[i]) == 0) return i;
    return -1;
}

} // namespace

void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake)
{
    {
        std::lock_guard<std::mutex> lock(gEventMutex);
        if (auto *event = static_cast<AsyncEvent *>(MemAlloc(sizeof(AsyncEvent), 1))) {
            int64_t time = (int64_t{count} - 1) * period + (kind == 5 ? extra : 0);
            event->kind = kind;
            event->id = id;
            event->count = count;
            event->time = static_cast<int32_t>(time);
            if (gLast)
                gLast->next = event;
            else
                gFirst = event;
            gLast = event;
        }
    }
    if (wake) OsPostWakeEvent();
}

int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count)
{
    AsyncEvent *event;
    {
        std::lock_guard<std::mutex> lock(gEventMutex);
        event = gFirst;
        if (!event) return 0;
        gFirst = event->next;
        if (!gFirst) gLast = nullptr;
    }
    *kind = event->kind;
    *id = event->id;
    *time = event->time;
    *count = event->count;
    MemFree(event);
    return 1;
}

void FreeAsyncEventList()
{
    AsyncEvent *event;
    {
        std::lock_guard<std::mutex> lock(gEventMutex);
        event = gFirst;
        gFirst = gLast = nullptr;
    }
    while (event) {
        AsyncEvent *next = event->next;
        MemFree(event);
        event = next;
    }
}

void SetSoundEventFlag(const char *name, int value)
{
    int index = EventIndex(name);
    if (index >= 0) gEventWanted[index] = value;
}

int GetSoundEventFlag(const char *name)
{
    int index = EventIndex(name);
    return index >= 0 ? gEventWanted[index].load() : 0;
}

void QueueRunFinished(OsProgramRun *run)
{
    constexpr int kRunFinished = 10;
    PushAsyncEvent(kRunFinished, ObjectId{0, run}, 0, 0, 0, 1);
}
