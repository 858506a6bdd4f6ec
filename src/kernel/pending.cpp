// Least stand-ins for services of subsystems that are not built yet (see pending.h).
// They are weak so that the real service replaces each one as soon as it is linked in.
#include "kernel/pending.h"

#include "kernel/strutil.h"

#include <cstring>
#include <deque>
#include <mutex>

#define VX_PENDING __attribute__((weak))

namespace
{

const char kChunkPrefix[] = ":::chunk";

// Reads a decimal number up to the terminator `end`; 0 when it is empty, not a number or too big.
int ReadDecimal(const char *&p, char end, uint64_t *value)
{
    uint64_t v = 0;
    const char *start = p;
    while (*p >= '0' && *p <= '9') {
        if (v > (UINT64_MAX - 9) / 10) return 0;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        ++p;
    }
    if (p == start || *p != end) return 0;
    ++p;
    *value = v;
    return 1;
}

std::mutex gErrorMutex;
char gErrorString[1024];

struct AsyncEventNode {
    int kind;
    ObjectId id;
    int time;
    int count;
};
std::mutex gAsyncMutex;
std::deque<AsyncEventNode> gAsyncEvents;

} // namespace

// Stands for the file layer's IsChunkName.
VX_PENDING int IsChunkName(const char *name)
{
    return name && std::strncmp(name, kChunkPrefix, sizeof kChunkPrefix - 1) == 0;
}

// Stands for the file layer's ParseChunkName (file ranges only; string files are refused).
VX_PENDING int ParseChunkName(const char *name, uint64_t *start, uint64_t *size, char *container,
                              size_t containerSize)
{
    if (!IsChunkName(name)) return 0;
    const char *p = name + sizeof kChunkPrefix - 1;
    uint64_t first = 0, length = 0;
    if (!ReadDecimal(p, ':', &first) || !ReadDecimal(p, '*', &length)) return 0;
    const char *query = std::strchr(p, '?');
    if (!query) return 0;
    if (container && !StrCopy(container, containerSize, query + 1)) return 0;
    if (start) *start = first;
    if (size) *size = length;
    return 1;
}

// Stands for the kernel's SetErrorString.
VX_PENDING void SetErrorString(const char *text)
{
    std::lock_guard<std::mutex> lock(gErrorMutex);
    StrCopy(gErrorString, sizeof gErrorString, text ? text : "");
}

// Stands for the kernel's reading of the error string when a message is shown.
VX_PENDING const char *GetErrorString()
{
    return gErrorString;
}

// Stands for the kernel's TEMPDIR setting.
VX_PENDING const char *TempFolderPath()
{
    return "/tmp";
}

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
