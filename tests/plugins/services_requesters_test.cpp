// The requester sub-table of the plug-in services: the message requester's button, and file
// and path requesters answered into the plug-in's buffers, whole or not at all.
#include "plugins/services.h"
#include "support/scripted_requesters_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using SystemRequestTagsFn = int (*)(const char *title, const char *body, const char *buttons);
using BufferRequestTagsFn = int (*)(const char *title, char *buffer, size_t size);

// The table entry is cast to the exact signature used here, so the alias must match the parameters
// the slot reads. FileRequestTags and PathRequestTags do the same with a buffer and its size.
int SystemRequestTags(const char *title, const char *body, const char *buttons)
{
    return reinterpret_cast<SystemRequestTagsFn>(PluginRequesterServices.SystemRequestTags)(title, body,
                                                                                            buttons);
}
int FileRequestTags(const char *title, char *buffer, size_t size)
{
    return reinterpret_cast<BufferRequestTagsFn>(PluginRequesterServices.FileRequestTags)(title, buffer,
                                                                                          size);
}
int PathRequestTags(const char *title, char *buffer, size_t size)
{
    return reinterpret_cast<BufferRequestTagsFn>(PluginRequesterServices.PathRequestTags)(title, buffer,
                                                                                          size);
}

TEST(PluginRequesterServices, MessageFileAndPathRequesters)
{
    reqtest::ScriptedRequesters scripted;
    // One answer is used up per request, in this order, so the calls below must keep the same
    // sequence.
    scripted.Answer({"button 2", "file /data/song.mod", "path /music", "cancel", "cancel"});
    EXPECT_EQ(SystemRequestTags("Plug-in", "Go on?", "Yes|Later|No"), 2);
    char buffer[64] = "old";
    EXPECT_EQ(FileRequestTags("Open", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/data/song.mod");
    EXPECT_EQ(PathRequestTags("Folder", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/music");
    // A cancelled requester returns 0, where an answered one returned 1. The buffer's content
    // after a cancel is not checked.
    EXPECT_EQ(FileRequestTags("Open", buffer, sizeof buffer), 0);
    EXPECT_EQ(PathRequestTags("Folder", buffer, sizeof buffer), 0);

    const auto log = scripted.Log();
    // Must hold before log[0] and log[1] are indexed.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].at("buttons"), "Yes|Later|No");
    // The wrappers pass no icon, pattern or mode, so the values checked from here on are filled in
    // behind the slot.
    EXPECT_EQ(log[0].at("icon"), "1");
    EXPECT_EQ(log[1].at("pattern"), "#?");
    EXPECT_EQ(log[1].at("mode"), "0");
}

TEST(PluginRequesterServices, AnswersThatDoNotFitAreNotCut)
{
    reqtest::ScriptedRequesters scripted;
    // With their terminators the two paths need 22 and 15 bytes, and the buffer has 8.
    scripted.Answer({"file /data/a-long-name.mod", "path /a/long/folder"});
    char small[8] = "old";
    EXPECT_EQ(FileRequestTags("Open", small, sizeof small), 0);
    // The refused answer empties the buffer: neither "old" nor the first seven characters of the
    // path remain.
    EXPECT_STREQ(small, "");
    // Filled again because the first call emptied it; otherwise the last check would pass even if
    // the path slot never touched the buffer.
    std::strcpy(small, "old");
    EXPECT_EQ(PathRequestTags("Folder", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

} // namespace
