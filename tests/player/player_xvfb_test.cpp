// The built player with windows on a real X server: the parent test starts Xvfb and runs the
// PlayerXvfbChild tests inside it. A stop signal answers the error requester at the end of a
// run, the leak check of the sanitizer build leaves the output of a windowed run whole, and
// what reads the screen right after a drawing holds that drawing.
#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

using namespace playertest;

namespace
{

TEST(PlayerXvfb, WindowedRunsOnARealServer)
{
    SKIP_WITHOUT_PLAYER();
    vxtest::RunXvfbChildren("PlayerXvfbChild.*", 24, {"xdotool", "identify", "convert"});
}

class PlayerXvfbChild : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by PlayerXvfb";
        SKIP_WITHOUT_PLAYER();
    }

    TempDir dir_;
};

// Polls until the check holds or the seconds have passed.
template <typename Check> bool WaitUpTo(int seconds, Check check)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST_F(PlayerXvfbChild, AStopSignalAnswersTheErrorRequester)
{
    const std::string path = dir_.File("fails.vxa");
    WriteBytes(path, vxpack::AppletBuilder().Script(CallChunk("filetostring", "\"nothere.txt\"")).Build());
    const std::string player = PlayerPath();
    std::vector<char *> args = {const_cast<char *>(player.c_str()), const_cast<char *>(path.c_str()),
                                const_cast<char *>("-QUIET"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);

    // The requester is the player's only window.
    const bool shown = WaitUpTo(60, [] {
        std::string ids;
        return vxtest::Shell("xdotool search --name '^VeltrixonPlayer$'", &ids) == 0 && !ids.empty();
    });
    EXPECT_TRUE(shown) << "the error requester never opened";
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitUpTo(60, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "one SIGTERM did not end the player while its error requester was open";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal, not by the player: " << status;
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the run ended with an error";
    }
}

TEST_F(PlayerXvfbChild, TheLeakCheckLeavesTheOutputOfAWindowedRunWhole)
{
    const std::string path = dir_.File("lines.vxa");
    WriteBytes(path, vxpack::AppletBuilder()
                         .DisplaySize(64, 48)
                         .Script(vxasm::Assemble(".source \"@lines.vxs\"\n"
                                                 ".line 1\n"
                                                 "    getglobal r0 \"debugprint\"\n"
                                                 "    loadconst r1 \"before the window\"\n"
                                                 "    call r0 2 1\n"
                                                 ".line 2\n"
                                                 "    getglobal r0 \"box\"\n"
                                                 "    loadconst r1 0\n"
                                                 "    loadconst r2 0\n"
                                                 "    loadconst r3 10\n"
                                                 "    loadconst r4 10\n"
                                                 "    call r0 5 1\n"
                                                 ".line 3\n"
                                                 "    getglobal r0 \"debugprint\"\n"
                                                 "    loadconst r1 \"after the window\"\n"
                                                 "    call r0 2 1\n"
                                                 "    return r0 1\n"))
                         .Build());
    // The player's leak check on, as a sanitizer run outside the tests has it.
    RunResult run = RunProgram({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=1", PlayerPath(), path, "-QUIET"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "before the window\nafter the window\n");
}

// One call of a global command at r0 with its arguments from r1 up, no results.
std::string CallLine(const std::string &command, std::initializer_list<std::string> arguments)
{
    std::string text = "    getglobal r0 \"" + command + "\"\n";
    int slot = 1;
    for (const std::string &argument : arguments)
        text += "    loadconst r" + std::to_string(slot++) + " " + argument + "\n";
    return text + "    call r0 " + std::to_string(slot) + " 1\n";
}

// A picture read back with ImageMagick: 0xRRGGBB row after row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const
    {
        return rgb.at(static_cast<size_t>(y) * static_cast<size_t>(width) + x);
    }
};

bool ReadPicture(const std::string &file, Picture *picture)
{
    std::string size;
    if (vxtest::Shell("identify -format '%w %h' " + file, &size) != 0) return false;
    if (std::sscanf(size.c_str(), "%d %d", &picture->width, &picture->height) != 2) return false;
    if (vxtest::Shell("convert " + file + " -depth 8 rgb:" + file + ".rgb") != 0) return false;
    std::ifstream in(file + ".rgb", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        picture->rgb.push_back(static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) << 16 |
                                                     static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                                     static_cast<uint8_t>(bytes[i + 2])));
    return picture->rgb.size() == static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
}

// What reads the window or the screen on the same script line as a drawing (no event pump
// between the two) holds the drawing, as the same reader after a wait does: a brush, a filled
// box and the next frame of an anim layer, each on a 200x100 display with nothing on it
// before, read by a snapshot of the window, of the desktop and of the display, and by
// GrabDesktop saved as a brush.
TEST_F(PlayerXvfbChild, WhatReadsTheScreenRightAfterADrawingHoldsIt)
{
    const std::string red = "0xFF0000", blue = "0x0000FF";
    struct Drawing {
        const char *what;
        std::string setUp; // script lines before the drawing
        std::string drawing;
        uint32_t colour; // at (70, 55) of the picture once drawn
    } drawings[] = {
        {"brush", CallLine("createbrush", {"1", "40", "30", red}),
         CallLine("displaybrush", {"1", "50", "40"}), 0xFF0000},
        {"box", CallLine("setfillstyle", {"1"}), CallLine("box", {"50", "40", "40", "30", "0x00FF00"}),
         0x00FF00},
        // A red and a blue frame side by side in one brush; the layer shows the red one first.
        {"anim layer's next frame",
         CallLine("createbrush", {"1", "80", "30", red}) + CallLine("selectbrush", {"1"}) +
             CallLine("setfillstyle", {"1"}) + CallLine("box", {"40", "0", "40", "30", blue}) +
             CallLine("endselect", {}) + CallLine("createanim", {"1", "1", "40", "30", "2", "2"}) +
             CallLine("enablelayers", {}) + CallLine("displayanimframe", {"1", "50", "40", "1"}) +
             CallLine("wait", {"10"}),
         CallLine("nextframe", {"1"}), 0x0000FF},
    };
    struct Reader {
        const char *what;
        std::string (*save)(const std::string &file, const std::string &brush);
        bool wholeScreen; // else the picture alone, 200x100
    } readers[] = {
        {"window snapshot",
         [](const std::string &file, const std::string &) { return CallLine("savesnapshot", {file}); },
         false},
        {"display snapshot",
         [](const std::string &file, const std::string &) {
             return CallLine("savesnapshot", {file, "1"});
         },
         false},
        {"desktop snapshot",
         [](const std::string &file, const std::string &) {
             return CallLine("savesnapshot", {file, "2"});
         },
         true},
        {"GrabDesktop",
         [](const std::string &file, const std::string &brush) {
             return CallLine("grabdesktop", {brush}) + CallLine("savebrush", {brush, file});
         },
         true},
    };
    for (const Reader &r : readers)
        for (const Drawing &d : drawings) {
            const std::string what = std::string(d.what) + ", " + r.what;
            const std::string now = dir_.File("now.bmp"), later = dir_.File("later.bmp");
            std::remove(now.c_str());
            std::remove(later.c_str());
            const std::string script = ".source \"@snap.vxs\"\n.line 1\n" + d.setUp + ".line 2\n" +
                                       d.drawing + r.save("\"" + now + "\"", "10") + ".line 3\n" +
                                       CallLine("wait", {"10"}) + ".line 4\n" +
                                       r.save("\"" + later + "\"", "11") + "    return r0 1\n";
            const std::string path = dir_.File("snap.vxa");
            WriteBytes(path,
                       vxpack::AppletBuilder().DisplaySize(200, 100).Script(vxasm::Assemble(script)).Build());
            RunResult run = RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"});
            ASSERT_EQ(run.status, 0) << what << ": " << run.output;

            Picture atOnce, afterWait;
            ASSERT_TRUE(ReadPicture(now, &atOnce)) << what;
            ASSERT_TRUE(ReadPicture(later, &afterWait)) << what;
            ASSERT_EQ(afterWait.width, r.wholeScreen ? 640 : 200) << what;
            ASSERT_EQ(afterWait.height, r.wholeScreen ? 480 : 100) << what;
            if (r.wholeScreen) {
                EXPECT_NE(std::count(afterWait.rgb.begin(), afterWait.rgb.end(), d.colour), 0)
                    << what << ": the drawing never showed";
            } else {
                EXPECT_EQ(afterWait.At(70, 55), d.colour) << what << ": the drawing never showed";
                EXPECT_EQ(atOnce.At(70, 55), d.colour) << what << ": the drawing just made is missing";
            }
            EXPECT_TRUE(atOnce.rgb == afterWait.rgb)
                << what << ": read at once and after a wait, they differ";
        }
}

} // namespace
