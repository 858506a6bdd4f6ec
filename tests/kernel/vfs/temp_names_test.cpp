// Temporary names that keep an extension: the final name is created exclusively, never
// reached by moving another file onto it (which would replace whatever stood there).
#include "common/bounded_strings.h"
#include "kernel/vfs/temp_names.h"
#include "player/options.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace
{

struct FolderEvent {
    uint32_t mask;
    std::string name;
};

// What happened in the folder since the watch began: every event is queued by the time the
// call that caused it returns, so one non-blocking read takes them all.
std::vector<FolderEvent> Events(int watch)
{
    std::vector<FolderEvent> events;
    alignas(inotify_event) char buffer[8192];
    ssize_t got = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        events.push_back({event->mask, event->len ? event->name : ""});
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return events;
}

TEST(MakeTempFileNameFor, CreatesTheFinalNameItself)
{
    char pattern[] = "/tmp/vx_tempnames.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string saved = PlayerConfig.tempFolder;
    StrCopy(PlayerConfig.tempFolder, sizeof PlayerConfig.tempFolder, pattern);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pattern, IN_CREATE | IN_MOVED_TO), 0);

    for (const char *name : {"photo.jpg", ":::chunk10:20*clip.mpeg?/x/applet.vxa", "README"}) {
        char buffer[1024];
        int withExtension = MakeTempFileNameFor(buffer, sizeof buffer, name);
        std::vector<FolderEvent> events = Events(watch);
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0].mask & (IN_CREATE | IN_MOVED_TO), static_cast<uint32_t>(IN_CREATE)) << name;
        EXPECT_EQ(std::string(pattern) + "/" + events[0].name, buffer) << name;
        EXPECT_EQ(withExtension, std::strcmp(name, "README") != 0 ? 1 : 0) << name;
        EXPECT_EQ(OsDeleteFile(buffer), 1) << buffer;
    }

    close(watch);
    StrCopy(PlayerConfig.tempFolder, sizeof PlayerConfig.tempFolder, saved.c_str());
    rmdir(pattern);
}

} // namespace
