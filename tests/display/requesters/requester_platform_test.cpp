// The requester routers without a requester adapter, and with one that claims none of them:
// every requester reaches the platform with the same arguments (the scripted back end logs
// them) and its answer lands in the callers' records.
#include "common/memory.h"
#include "display/display.h"
#include "display/display_object.h"
#include "platform/requesters.h"
#include "plugins/display_adapter.h"
#include "support/scripted_requesters_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Each test runs twice, with and without an installed adapter, and must give the same results both
// times. A test queues its answers in `scripted`, calls the routers in that order, and then checks
// the callers' records and the logged arguments.
class RequesterPlatformTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        // The parameter installs an adapter that claims no requester: the platform still shows them.
        if (GetParam()) {
            adapter.requesterFlags = 0x1;
            InstalledRequesterAdapter = &adapter;
        }
    }
    // The global holds a plain pointer to this fixture's `adapter`, so it is cleared before the
    // fixture goes away.
    void TearDown() override { InstalledRequesterAdapter = nullptr; }

    reqtest::ScriptedRequesters scripted;
    PluginInfo adapter{};
    DisplayObject display{};
};

TEST_P(RequesterPlatformTest, EveryRequesterReachesThePlatformWithItsArguments)
{
    // One answer is used per call, in call order: system, file, path, string, list, font, colour.
    // A call added between them needs its answer at the same place in this list. The tab parts the
    // two chosen files.
    scripted.Answer({"button 2", "file /data/a.png\t/data/b.png", "path /music", "text typed", "index 1",
                     "font Vera Sans|14|bold italic", "colour 0x102030"});
    int choice = -1;
    ASSERT_EQ(ShowSystemRequester(nullptr, &display, "Title", "Body", "A|B|C", REQICON_WARNING, 1, &choice),
              0);
    EXPECT_EQ(choice, 2);

    FileRequestResult files{};
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "Open", "png|jpg", REQ_MULTISELECT, "/data", "a.png", 0, 1,
                                &files),
              0);
    // Both paths share a folder, so the result is one directory with its trailing slash plus a
    // list of bare names.
    EXPECT_EQ(files.chosen, 1);
    EXPECT_EQ(files.count, 2);
    EXPECT_STREQ(files.directory, "/data/");
    // Each name ends in a NUL: "a.png" and "b.png" take 6 bytes each, 12 in all. The length is
    // given on both sides because a plain C string comparison would stop after the first name.
    EXPECT_EQ(std::string(files.files, 12), std::string("a.png\0b.png\0", 12));
    // The strings in the result belong to the caller, who releases them with MemFree.
    MemFree(files.directory);
    MemFree(files.files);

    char *path = nullptr;
    ASSERT_EQ(ShowPathRequester(nullptr, &display, "Folder", REQ_NORMAL, "/home", 1, &path), 0);
    EXPECT_STREQ(path, "/music");
    MemFree(path);

    char *text = nullptr;
    ASSERT_EQ(ShowStringRequester(nullptr, &display, "Ask", "Name?", "def", 0, 10, 1, 1, &text), 0);
    EXPECT_STREQ(text, "typed");
    MemFree(text);

    int index = -1;
    // Entries are NUL-ended and the literal adds one more NUL, so the list closes with an empty
    // entry. The back end logs it as "x|y".
    ASSERT_EQ(ShowListRequester(nullptr, &display, "Pick", "One", "x\0y\0", 0, 1, &index), 0);
    EXPECT_EQ(index, 1);

    FontRequestResult font{};
    // The preset weight differs from the answer's: "bold" must turn 80 into 200, just as "italic"
    // sets the slant to 100.
    font.weight = 80;
    ASSERT_EQ(ShowFontRequester(nullptr, &display, "Font", &font, "Vera", 11, 1), 0);
    EXPECT_STREQ(font.family, "Vera Sans");
    EXPECT_EQ(font.size, 14);
    EXPECT_EQ(font.weight, 200);
    EXPECT_EQ(font.slant, 100);
    EXPECT_EQ(font.bold, 1);
    EXPECT_EQ(font.italic, 1);

    int colour = 0;
    ASSERT_EQ(ShowColorRequester(nullptr, &display, "Colour", 0xFF, 1, &colour), 0);
    EXPECT_EQ(colour, 0x102030);

    const auto log = scripted.Log();
    // A wrong count stops the test here, before the indexes below could run past the end of the
    // log.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].at("kind"), "system");
    EXPECT_EQ(log[0].at("title"), "Title");
    EXPECT_EQ(log[0].at("body"), "Body");
    EXPECT_EQ(log[0].at("buttons"), "A|B|C");
    EXPECT_EQ(log[0].at("icon"), "3");
    EXPECT_EQ(log[1].at("kind"), "file");
    EXPECT_EQ(log[1].at("pattern"), "png|jpg");
    EXPECT_EQ(log[1].at("mode"), "1");
    EXPECT_EQ(log[1].at("folder"), "/data");
    EXPECT_EQ(log[1].at("file"), "a.png");
    EXPECT_EQ(log[2].at("folder"), "/home");
    EXPECT_EQ(log[3].at("default"), "def");
    EXPECT_EQ(log[3].at("max"), "10");
    EXPECT_EQ(log[3].at("password"), "1");
    EXPECT_EQ(log[4].at("entries"), "x|y");
    EXPECT_EQ(log[4].at("preselected"), "0");
    EXPECT_EQ(log[5].at("family"), "Vera");
    EXPECT_EQ(log[5].at("size"), "11");
    // The log holds text, with numbers in decimal: the initial colour 0xFF reads "255".
    EXPECT_EQ(log[6].at("initial"), "255");
}

TEST_P(RequesterPlatformTest, CancelledAndFailedAnswers)
{
    // A cancelled requester still returns 0, and the cancel shows only in the output. The error
    // comes last, so the system requester is called last.
    scripted.Answer({"cancel", "cancel", "cancel", "cancel", "cancel", "cancel", "error 1010"});
    FileRequestResult files{};
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "Open", "", REQ_NORMAL, nullptr, nullptr, 0, 1, &files),
              0);
    EXPECT_EQ(files.chosen, 0);
    EXPECT_EQ(files.files, nullptr);
    char *path = nullptr;
    ASSERT_EQ(ShowPathRequester(nullptr, &display, "Folder", REQ_NORMAL, nullptr, 1, &path), 0);
    EXPECT_EQ(path, nullptr);
    char *text = nullptr;
    ASSERT_EQ(ShowStringRequester(nullptr, &display, "Ask", "Name?", nullptr, 0, 0, 0, 1, &text), 0);
    EXPECT_EQ(text, nullptr);
    // Starts at a value that is neither an entry nor -1, so the cancel must really write -1.
    int index = 5;
    ASSERT_EQ(ShowListRequester(nullptr, &display, "Pick", "One", "x\0", 0, 1, &index), 0);
    EXPECT_EQ(index, -1);
    // A closed font panel leaves the caller's preset.
    FontRequestResult font{};
    font.weight = 80;
    ASSERT_EQ(ShowFontRequester(nullptr, &display, "Font", &font, "", 0, 1), 0);
    EXPECT_STREQ(font.family, "");
    EXPECT_EQ(font.weight, 80);
    int colour = 0;
    ASSERT_EQ(ShowColorRequester(nullptr, &display, "Colour", -1, 1, &colour), 0);
    EXPECT_EQ(colour, -1);
    int choice = 9;
    // The code in the scripted error comes back as the router's own return value.
    EXPECT_EQ(ShowSystemRequester(nullptr, &display, "T", "B", "OK", 0, 1, &choice), 1010);
    // The platform's font requester starts with its default face when none is given.
    EXPECT_EQ(scripted.Log()[4].at("family"), "Helvetica");
    EXPECT_EQ(scripted.Log()[4].at("size"), "12");
}

INSTANTIATE_TEST_SUITE_P(Adapter, RequesterPlatformTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             // The names become part of the test names, where GoogleTest accepts
                             // no spaces.
                             return param.param ? std::string("UnclaimedAdapter") : std::string("NoAdapter");
                         });

} // namespace
