// The platform's requesters: zenity's argument vectors and answers through a fake zenity
// first on PATH (it logs its arguments and prints a canned answer), a missing zenity, the
// file filter and colour parsing, the scripted back end's own rules, the string requester's
// first text, and drawn requesters refused where nobody could see them.
#include "common/memory.h"
#include "display/adapter/installed_adapter.h"
#include "platform/linux/requesters/requesters_internal.h"
#include "platform/requesters.h"
#include "platform/test_util.h"
#include "plugins/display_adapter.h"
#include "vm/vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using vxtest::ScopedEnv;
using vxtest::TempFolder;

// A zenity that writes its arguments, one per line, and answers with the given output and
// exit status.
class FakeZenity
{
  public:
    // folder_ is declared before path_, so the folder already exists when PATH is built from it.
    // It goes in front of the old PATH: a lookup of zenity meets the script first, while the
    // script itself still finds cat and sleep.
    FakeZenity() : path_("PATH", (folder_.path() + ":" + std::getenv("PATH")).c_str())
    {
        // The script reads delay, answer and status afresh at each run, so a test changes its
        // behaviour by rewriting those small files. It logs the arguments before it sleeps, so
        // they are on disk even if the run is cut short.
        vxtest::WriteText(folder_ / "zenity",
                          "#!/bin/sh\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                              (folder_ / "argv") +
                              "\"\n"
                              "sleep $(cat \"" +
                              (folder_ / "delay") +
                              "\")\n"
                              "cat \"" +
                              (folder_ / "answer") + "\"\nexit $(cat \"" + (folder_ / "status") + "\")\n",
                          0755);
        // The three files must exist before the first run, because the script reads them with cat.
        // Until a test says otherwise, the dialog ends at once with no output and status 1, which
        // the requesters take as cancelled.
        Answer("", 1);
        Delay("0");
    }
    // The text goes straight to sleep, so a fraction such as "0.3" needs a sleep that accepts one,
    // as GNU's does.
    void Delay(const char *seconds) { vxtest::WriteText(folder_ / "delay", seconds); }
    // Stays in force for every later run until the next call. The output is printed as it stands,
    // so the caller supplies the closing newline.
    void Answer(const std::string &output, int status)
    {
        vxtest::WriteText(folder_ / "answer", output);
        vxtest::WriteText(folder_ / "status", std::to_string(status));
    }
    // Gives the arguments of the latest run only, since the script overwrites its log each time.
    // An argument that held a newline would come back as two.
    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> lines;
        std::string text = vxtest::ReadText(folder_ / "argv"), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

  private:
    TempFolder folder_;
    ScopedEnv path_;
    // Cleared so that requests reach zenity and not the scripted answers, which the
    // ScriptedBackEnd tests switch on through this variable.
    ScopedEnv answers_{"VX_REQUESTER_ANSWERS", nullptr};
};

TEST(ZenityRequesters, FileRequesterArgumentsAndAnswers)
{
    FakeZenity zenity;
    struct Case {
        const char *name;
        const char *pattern;
        int mode;
        const char *folder, *file;
        std::string output;
        std::vector<std::string> arguments;
        const char *answerFolder;
        // The chosen names lie back to back, each ended by a zero byte. The cases pass an explicit
        // length because a plain literal would stop at the first zero: "a.png" and "b.png" with
        // their zeros make 12 bytes.
        std::string answerFiles;
        int count;
    };
    // The title carries markup and a %s to show that it arrives unchanged. "/start" and "x.txt"
    // are joined with a slash, while "/m/" gets no second one. The patterns "#?", "*" and ""
    // produce no filter option. The folder of the save answer comes back as "/out", without the
    // trailing slash that the two open cases above it keep.
    const std::vector<Case> cases = {
        {"open with filter",
         "txt|.log",
         REQ_NORMAL,
         "/start",
         "x.txt",
         "/home/u/a.TXT\n",
         {"--file-selection", "--no-markup", "--title=Pick <b>%s</b>", "--filename=/start/x.txt",
          "--file-filter=.txt .log | *.[tT][xX][tT] *.[lL][oO][gG]"},
         "/home/u/",
         std::string("a.TXT\0", 6),
         1},
        {"multiple",
         "#?",
         REQ_MULTISELECT,
         "/m/",
         nullptr,
         "/m/a.png\x1f/m/b.png\n",
         {"--file-selection", "--no-markup", "--title=Pick <b>%s</b>", "--multiple", "--separator=\x1f",
          "--filename=/m/"},
         "/m/",
         std::string("a.png\0b.png\0", 12),
         2},
        {"save",
         "*",
         REQ_SAVEMODE,
         nullptr,
         "new.txt",
         "/out/new.txt\n",
         {"--file-selection", "--no-markup", "--title=Pick <b>%s</b>", "--save", "--confirm-overwrite",
          "--filename=new.txt"},
         "/out",
         std::string("new.txt\0", 8),
         1},
        {"root file",
         "",
         REQ_NORMAL,
         nullptr,
         nullptr,
         "/x\n",
         {"--file-selection", "--no-markup", "--title=Pick <b>%s</b>"},
         "/",
         std::string("x\0", 2),
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zenity.Answer(c.output, 0);
        OsFileAnswer answer{};
        ASSERT_EQ(
            OsFileRequest(nullptr, nullptr, "Pick <b>%s</b>", c.pattern, c.mode, c.folder, c.file, &answer),
            0);
        // Compares the whole vector, so an additional, missing or reordered option fails as well.
        EXPECT_EQ(zenity.Arguments(), c.arguments);
        ASSERT_EQ(answer.chosen, 1);
        EXPECT_STREQ(answer.folder, c.answerFolder);
        EXPECT_EQ(std::string(answer.files, c.answerFiles.size()), c.answerFiles);
        EXPECT_EQ(answer.count, c.count);
        // The caller owns both strings and releases them with MemFree.
        MemFree(answer.folder);
        MemFree(answer.files);
    }
    // Cancelling is not an error: the request still returns 0, and only chosen tells the
    // difference. The file list is null, so there is nothing to free.
    zenity.Answer("", 1);
    OsFileAnswer answer{};
    ASSERT_EQ(OsFileRequest(nullptr, nullptr, "Pick", "", REQ_NORMAL, nullptr, nullptr, &answer), 0);
    EXPECT_EQ(answer.chosen, 0);
    EXPECT_EQ(answer.files, nullptr);
}

TEST(ZenityRequesters, PathAndColourRequesters)
{
    FakeZenity zenity;
    zenity.Answer("/music/rock\n", 0);
    char *path = nullptr;
    ASSERT_EQ(OsPathRequest(nullptr, nullptr, "Folder", "/music", &path), 0);
    EXPECT_STREQ(path, "/music/rock");
    MemFree(path);
    // The start folder "/music" is passed with a slash added at its end.
    EXPECT_EQ(zenity.Arguments(), (std::vector<std::string>{"--file-selection", "--directory", "--no-markup",
                                                            "--title=Folder", "--filename=/music/"}));
    zenity.Answer("", 1);
    ASSERT_EQ(OsPathRequest(nullptr, nullptr, "Folder", nullptr, &path), 0);
    // path still held the freed pointer of the first request, so null here proves that a cancelled
    // request overwrites it.
    EXPECT_EQ(path, nullptr);

    struct Case {
        int initial;
        const char *start;
        std::string output;
        int status;
        int colour;
    };
    // Colours are 0xRRGGBB, so rgba(255,0,16,0.5) becomes 0xFF0010 and its alpha is dropped. An
    // initial -1 starts the dialog at black. Status 1 gives -1 even when the output is a valid
    // colour, and so does unreadable output with status 0.
    const Case cases[] = {
        {0xFF8000, "--color=#ff8000", "rgb(1,2,3)\n", 0, 0x010203},
        {-1, "--color=#000000", "rgba(255,0,16,0.5)\n", 0, 0xFF0010},
        {0x10, "--color=#000010", "#a0b0c0\n", 0, 0xA0B0C0},
        {0x10, "--color=#000010", "rgb(1,2,3)\n", 1, -1},
        {0x10, "--color=#000010", "nonsense\n", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        zenity.Answer(c.output, c.status);
        int colour = 0;
        ASSERT_EQ(OsColorRequest(nullptr, nullptr, "Colour", c.initial, &colour), 0);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(zenity.Arguments(),
                  (std::vector<std::string>{"--color-selection", "--no-markup", "--title=Colour", c.start}));
    }
}

// The display adapter's event poll counts its calls; from the given call on it reports a quit.
int PollCalls = 0;
// Zero means that no quit is ever reported.
int QuitFromCall = 0;
// Counts before it compares: with QuitFromCall at 2 the first call returns 0 and the second
// ERR_USERABORT.
int CountingPoll(VmState *, int)
{
    ++PollCalls;
    return QuitFromCall && PollCalls >= QuitFromCall ? ERR_USERABORT : 0;
}

// The first request lasts 0.3 seconds, long enough to need more than one poll, and must still
// deliver its answer. The second would last 5 seconds but is ended by the quit.
TEST(ZenityRequesters, DisplayEventsArePumpedWhileItRunsAndAQuitEndsIt)
{
    FakeZenity zenity;
    zenity.Answer("/a/b.txt\n", 0);
    zenity.Delay("0.3");
    PluginInfo adapter{};
    adapter.display.HandleEvents = reinterpret_cast<vxFunction>(CountingPoll);
    SetInstalledDisplayAdapter(&adapter);
    int token = 0;
    // Only a non-null address is wanted here: there is no VmState behind it, and CountingPoll
    // ignores the argument.
    VmState *state = reinterpret_cast<VmState *>(&token);

    PollCalls = QuitFromCall = 0;
    OsFileAnswer answer{};
    ASSERT_EQ(OsFileRequest(state, nullptr, "Pick", "", REQ_NORMAL, nullptr, nullptr, &answer), 0);
    EXPECT_EQ(answer.chosen, 1);
    EXPECT_GT(PollCalls, 1);
    MemFree(answer.folder);
    MemFree(answer.files);

    // A quit while it runs: the dialog goes unanswered.
    zenity.Delay("5");
    // The count must start again from zero, or the polls of the first request would already have
    // passed the limit of 2.
    PollCalls = 0;
    QuitFromCall = 2;
    ASSERT_EQ(OsFileRequest(state, nullptr, "Pick", "", REQ_NORMAL, nullptr, nullptr, &answer), 0);
    // answer still holds chosen 1 from the first request, so 0 must have been written by this one.
    // Exactly two polls show that polling stops at the quit.
    EXPECT_EQ(answer.chosen, 0);
    EXPECT_EQ(PollCalls, 2);
    // The adapter is a local of this test and the abort flag is global, so both are put back
    // before later tests in the same process can meet them.
    SetInstalledDisplayAdapter(nullptr);
    VmDefaultAbortFlag = 0;
}

// PATH names just an empty folder, so zenity cannot be started. All three requesters still return
// 0 and give their cancelled results: chosen 0, a null path and colour -1.
TEST(ZenityRequesters, MissingZenityAnswersAsCancelled)
{
    TempFolder empty;
    ScopedEnv path("PATH", empty.path().c_str());
    ScopedEnv answers("VX_REQUESTER_ANSWERS", nullptr);
    OsFileAnswer answer{};
    ASSERT_EQ(OsFileRequest(nullptr, nullptr, "Pick", "", REQ_NORMAL, nullptr, nullptr, &answer), 0);
    EXPECT_EQ(answer.chosen, 0);
    char *folder = nullptr;
    ASSERT_EQ(OsPathRequest(nullptr, nullptr, "Folder", nullptr, &folder), 0);
    EXPECT_EQ(folder, nullptr);
    int colour = 0;
    ASSERT_EQ(OsColorRequest(nullptr, nullptr, "Colour", 5, &colour), 0);
    EXPECT_EQ(colour, -1);
}

TEST(ZenityRequesters, FileFilterAndColourTexts)
{
    // Extensions are split at the bar and lose a leading dot, so "|.|" leaves none and gives no
    // filter. The part before " | " is the label, the part after it the globs. Each letter becomes
    // a pair to match both cases, while a digit stays: "7z" turns into *.7[zZ].
    const std::pair<const char *, const char *> filters[] = {
        {"", ""},
        {"*", ""},
        {"#?", ""},
        {"|.|", ""},
        {"png", ".png | *.[pP][nN][gG]"},
        {"tar.gz|7z", ".tar.gz .7z | *.[tT][aA][rR].[gG][zZ] *.7[zZ]"},
        // Glob characters match themselves; a blank can only be any character.
        {"a*b|x y", ".a*b .x_y | *.[aA][*][bB] *.[xX]?[yY]"},
    };
    for (const auto &f : filters)
        EXPECT_EQ(ZenityFileFilter(f.first), f.second) << f.first;
    // A component above 255 rejects the whole colour; it is not clamped.
    EXPECT_EQ(ParseZenityColour("rgb(300,0,0)"), -1);
    // Twelve digits are four per channel, of which the upper two count: ffff, 8080 and 0000 give
    // FF, 80 and 00.
    EXPECT_EQ(ParseZenityColour("#ffff80800000"), 0xFF8000);
    EXPECT_EQ(ParseZenityColour(""), -1);
}

// The back end keeps its place in the answers between requests, outside this fixture, so it is
// reset both before and after each test.
class ScriptedBackEnd : public ::testing::Test
{
  protected:
    void SetUp() override { ResetScriptedRequesters(); }
    void TearDown() override { ResetScriptedRequesters(); }
    TempFolder folder;
};

TEST_F(ScriptedBackEnd, MissingExhaustedAndMismatchedAnswersAreCancelled)
{
    ScopedEnv answers("VX_REQUESTER_ANSWERS", (folder / "none").c_str());
    int index = 7;
    // Each item ends in a zero byte, and the terminator of the literal adds the empty item after
    // the last one.
    ASSERT_EQ(OsListRequest(nullptr, nullptr, "T", "B", "a\0", 0, &index), 0);
    EXPECT_EQ(index, -1);

    // The comment and the blank line are no answers, and the carriage return does not spoil the
    // number, so the first list request gets 2. The second meets a text answer, which it cannot
    // use but still consumes: the string request after it finds nothing left.
    vxtest::WriteText(folder / "answers", "# comment\n\nindex 2\r\ntext wrong kind\n");
    ScopedEnv named("VX_REQUESTER_ANSWERS", (folder / "answers").c_str());
    ASSERT_EQ(OsListRequest(nullptr, nullptr, "T", "B", "a\0b\0c\0", 0, &index), 0);
    EXPECT_EQ(index, 2);
    ASSERT_EQ(OsListRequest(nullptr, nullptr, "T", "B", "a\0", 0, &index), 0);
    EXPECT_EQ(index, -1);
    char *text = nullptr;
    ASSERT_EQ(OsStringRequest(nullptr, nullptr, "T", "B", "", 0, 0, 0, &text), 0);
    EXPECT_EQ(text, nullptr);
}

// The answers file is never written, so no request gets a text. What matters is the default field
// in the log, which shows the text the requester would start with.
TEST_F(ScriptedBackEnd, StringRequesterFirstText)
{
    ScopedEnv answers("VX_REQUESTER_ANSWERS", (folder / "answers").c_str());
    ScopedEnv log("VX_REQUESTER_LOG", (folder / "log").c_str());
    struct Case {
        const char *text;
        int type, maxLength;
        const char *first;
    };
    // A maximum of 0 sets no limit. A numerical requester replaces a text that is no number with
    // "0", as for "12x" and the two points of "1.2.3", but lets the unfinished "-." stand. "-12.5"
    // cut to three characters starts as "-12".
    const Case cases[] = {
        {"abcdefgh", 0, 5, "abcde"},
        {"12x", REQTYPE_NUMERICAL, 0, "0"},
        {"-.", REQTYPE_NUMERICAL, 0, "-."},
        {"1.2.3", REQTYPE_NUMERICAL, 0, "0"},
        {"-12.5", REQTYPE_NUMERICAL, 3, "-12"},
        // Never half a character: three of four two-byte characters.
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 0, 3, "\xC3\xA4\xC3\xB6\xC3\xBC"},
    };
    std::string expected;
    for (const Case &c : cases) {
        char *text = nullptr;
        ASSERT_EQ(OsStringRequest(nullptr, nullptr, "T", "B", c.text, c.type, c.maxLength, 0, &text), 0);
        // Each request adds one line to the log, so the expected text grows with the loop and is
        // compared as a whole afterwards.
        expected += std::string("string\ttitle=T\tbody=B\tdefault=") + c.first +
                    "\ttype=" + std::to_string(c.type) + "\tmax=" + std::to_string(c.maxLength) +
                    "\tpassword=0\tmarked=-1\n";
    }
    EXPECT_EQ(vxtest::ReadText(folder / "log"), expected);
    // In ISO-8859-1 every byte is a character.
    vxtest::ScopedLatin1 latin1;
    char *text = nullptr;
    ASSERT_EQ(OsStringRequest(nullptr, nullptr, "T", "B", "\xE4\xF6\xFC\xDF", 0, 3, 0, &text), 0);
    // The log still holds the earlier lines, so this searches for the new default: three of the
    // four bytes.
    EXPECT_NE(vxtest::ReadText(folder / "log").find("default=\xE4\xF6\xFC\t"), std::string::npos);
}

// Nobody could see or answer a drawn requester under the dummy driver: it cannot be opened.
TEST(PlatformRequesters, DrawnOnesRefusedWithoutAVisibleVideoDriver)
{
    ScopedEnv answers("VX_REQUESTER_ANSWERS", nullptr);
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    // The starting values differ from the expected 0 and -1, which proves that the results are
    // written even when the request fails.
    int choice = 5, index = 5;
    char *text = nullptr;
    EXPECT_EQ(OsSystemRequest(nullptr, nullptr, "T", "B", "OK", 0, &choice), 1010);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(OsStringRequest(nullptr, nullptr, "T", "B", "x", 0, 0, 0, &text), 1010);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(OsListRequest(nullptr, nullptr, "T", "B", "a\0", 0, &index), 1010);
    EXPECT_EQ(index, -1);
}

} // namespace
