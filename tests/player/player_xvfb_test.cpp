// The built player with windows on a real X server: the parent test starts Xvfb and runs the
// PlayerXvfbChild tests inside it. A stop signal answers the error requester at the end of a
// run, and the leak check of the sanitizer build leaves the output of a windowed run whole.
#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include <chrono>
#include <csignal>
#include <thread>

using namespace playertest;

namespace
{

TEST(PlayerXvfb, WindowedRunsOnARealServer)
{
    SKIP_WITHOUT_PLAYER();
    vxtest::RunXvfbChildren("PlayerXvfbChild.*", 24, {"xdotool"});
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

} // namespace
