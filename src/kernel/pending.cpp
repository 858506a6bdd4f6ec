// Least stand-ins for services of subsystems that are not built yet (see pending.h).
// They are weak so that the real service replaces each one as soon as it is linked in.
#include "kernel/pending.h"

#include "kernel/strutil.h"
#include "libs/text_encoding.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#define VX_PENDING __attribute__((weak))

namespace
{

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

// Stands for the plug-in manager's MatchLoaderName.
VX_PENDING int MatchLoaderName(const char *loaders, const char *name, int isPlugin)
{
    if (!loaders || !*loaders || CompareNoCase(loaders, "default") == 0) return 1;
    static const char *const kFixed[] = {"native", "inbuilt", "plugin"};
    for (const char *fixed : kFixed) {
        if (CompareNoCase(name, fixed) != 0) continue;
        // Only the first occurrence counts, and only as a whole "|"-separated word.
        size_t length = std::strlen(fixed);
        for (const char *p = loaders; *p; ++p) {
            if (CompareNoCaseN(p, fixed, length) != 0) continue;
            bool starts = p == loaders || p[-1] == '|';
            bool ends = p[length] == 0 || p[length] == '|';
            return starts && ends ? 1 : 0;
        }
        return 0;
    }
    const char *token = loaders;
    for (;;) {
        const char *end = std::strchr(token, '|');
        size_t length = end ? static_cast<size_t>(end - token) : std::strlen(token);
        std::string word(token, length);
        if (std::strlen(name) >= length && CompareNoCaseN(name, word.c_str(), length) == 0) return 1;
        if (isPlugin && length <= 6 && CompareNoCaseN("plugin", word.c_str(), length) == 0) return 1;
        if (!end) return 0;
        token = end + 1;
    }
}

// Stands for the plug-in manager's IsLoaderRequested.
VX_PENDING int IsLoaderRequested(const char *loaders, const char *name)
{
    if (!loaders || !*loaders || CompareNoCase(loaders, "default") == 0) return 0;
    return MatchLoaderName(loaders, name, 0);
}

// Stands for the plug-in manager's AddRequestedLoaders: no plug-ins are loaded yet.
VX_PENDING void AddRequestedLoaders(const char *, uint32_t) {}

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
