// Least stand-ins for services of subsystems that are not built yet (see pending.h).
// They are weak so that the real service replaces each one as soon as it is linked in.
#include "kernel/pending.h"

#include "common/bounded_strings.h"
#include "common/text_encoding.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#define VX_PENDING __attribute__((weak))

namespace
{

struct AsyncEventNode {
    int kind;
    ObjectId id;
    int time;
    int count;
};
std::mutex gAsyncMutex;
std::deque<AsyncEventNode> gAsyncEvents;

} // namespace

// Stands for the media code's PushAsyncEvent: queues the event without waking anyone.
VX_PENDING void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake)
{
    std::lock_guard<std::mutex> lock(gAsyncMutex);
    int64_t time = (static_cast<int64_t>(count) - 1) * period + (kind == 5 ? extra : 0);
    gAsyncEvents.push_back({kind, id, static_cast<int>(time), count});
}

// Stands for the media code's PopAsyncEvent: the oldest event, 1 when one was taken.
VX_PENDING int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count)
{
    std::lock_guard<std::mutex> lock(gAsyncMutex);
    if (gAsyncEvents.empty()) return 0;
    AsyncEventNode node = gAsyncEvents.front();
    gAsyncEvents.pop_front();
    *kind = node.kind;
    *id = node.id;
    *time = node.time;
    *count = node.count;
    return 1;
}
