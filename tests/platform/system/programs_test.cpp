/*
 * Launches small shell scripts through the platform's program functions and checks what they leave
 * behind: return codes, output files, posted events and entries in the process table. The fixture
 * gives each test a fresh temporary folder, writes its scripts there, and drains the event queue
 * before and after, since the tests share that queue and its wake. Waiting runs are judged by
 * their return value, while background runs are polled with WaitFor because their end comes at no
 * fixed moment. A run started with OsStartProgramThread posts its end as an event carrying the
 * run's address, and is closed with OsStopProgramThread.
 */
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "media/media.h"
#include "platform/environment.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/system.h"
#include "platform/test_util.h"
#include "player/player.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using vxtest::ReadText;
using vxtest::WaitFor;
using vxtest::WriteText;

namespace
{

// "Z" in /proc/<pid>/stat: the process has ended and nobody reaped it yet.
bool IsZombie(pid_t pid)
{
    // The program name stands in parentheses and may itself hold spaces or ")", so the state is
    // found from the last ")". In "12 (a) b) Z 1" that is the bracket after "b", and the letter
    // two places on is "Z". If the process is already gone the read fails and the answer is false.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// An ended process keeps its /proc entry until someone waits for it, so this turns true only after
// the reaping, not at the mere end of the program.
bool IsGone(pid_t pid)
{
    return !vxtest::Exists("/proc/" + std::to_string(pid));
}

// Takes the ends of runs that were posted and the wake that came with them, so that no test
// finds those of the one before it.
void DrainAsyncEvents()
{
    int kind, time, count;
    ObjectId id;
    while (PopAsyncEvent(&kind, &id, &time, &count)) {
    }
    // The wake is taken apart from the events: one left behind could end a later test's
    // OsWaitForEventFor before that test's own run is over.
    OsWaitForWake(-1, 0);
}

} // namespace

// Draining in SetUp as well as TearDown also covers events left by tests outside this fixture. The
// temporary folder is a member, so the scripts outlive both the test body and the last drain.
class ProgramTest : public testing::Test
{
  protected:
    vxtest::TempFolder temp;
    void SetUp() override { DrainAsyncEvents(); }
    void TearDown() override { DrainAsyncEvents(); }
    // A shell script that this test chooses; the runtime itself never starts a shell.
    std::string Script(const std::string &name, const std::string &body)
    {
        std::string path = temp / name;
        // The file is started directly through its "#!" line, hence the execute bits in 0755.
        // Callers that keep path.c_str() in an OsProgramRun must keep the returned string alive as
        // long as the run.
        WriteText(path, "#!/bin/sh\n" + body + "\n", 0755);
        return path;
    }
    // Brackets around each argument make empty ones and inner spaces visible. The last line goes
    // to stderr, so a redirected run shows whether both streams reach the file.
    std::string ArgumentPrinter()
    {
        return Script("printargs", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\necho to-stderr >&2");
    }
};

TEST_F(ProgramTest, SplitsArgumentsLikeTheCommandLine)
{
    std::string longRedirection = ">" + std::string(256, 'n');
    // A redirection may stand between arguments: "a >out.txt b" gives a and b plus the file name.
    // Inside double quotes ">" is an ordinary character, and single quotes, "$", ";" and "|" have
    // no special meaning at all.
    struct Case {
        const char *text;
        int result;
        std::vector<std::string> arguments;
        std::string redirection;
    } cases[] = {
        {"", 0, {}, ""},
        {"  one   two ", 0, {"one", "two"}, ""},
        {"one \"two words\" three", 0, {"one", "two words", "three"}, ""},
        {"\"\" x", 0, {"", "x"}, ""},
        {"a >out.txt b", 0, {"a", "b"}, "out.txt"},
        {"a > \"out file.txt\"", 0, {"a"}, "out file.txt"},
        {"\">not-a-redirection\"", 0, {">not-a-redirection"}, ""},
        {"it's $(touch x); `y` | z", 0, {"it's", "$(touch", "x);", "`y`", "|", "z"}, ""},
        {"one \"unterminated", OS_ERR_WRONG_USAGE, {}, ""},
        {"a >", OS_ERR_WRONG_USAGE, {}, ""},
        {longRedirection.c_str(), OS_ERR_WRONG_USAGE, {}, ""},
    };
    for (const Case &c : cases) {
        OsProgramArguments split;
        EXPECT_EQ(OsSplitProgramArguments(c.text, &split), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(split.arguments, c.arguments) << c.text;
            EXPECT_EQ(split.redirection, c.redirection) << c.text;
        }
    }
    std::string many;
    // Checks the limit from both sides: 126 words pass and the 127th is refused. The space after
    // each "x" keeps the added word separate from the one before it.
    for (int i = 0; i < 126; ++i)
        many += "x ";
    OsProgramArguments split;
    EXPECT_EQ(OsSplitProgramArguments(many.c_str(), &split), 0);
    EXPECT_EQ(split.arguments.size(), 126u);
    many += "one-too-many";
    EXPECT_EQ(OsSplitProgramArguments(many.c_str(), &split), OS_ERR_WRONG_USAGE);
}

TEST_F(ProgramTest, ArgumentsReachTheProgramUnchangedAndOutputIsRedirected)
{
    std::string out = temp / "out.txt";
    // Splitting happens at spaces only, so "$(touch <path>)" arrives as the two arguments
    // "$(touch" and "<path>)". Had a shell expanded it, the file checked at the end would exist.
    // The redirection itself is not passed on as an argument.
    std::string arguments = "one \"two words\" 'single' $(touch " + (temp / "pwned") + ") ;x >" + out;
    EXPECT_EQ(OsRunProgramSync(ArgumentPrinter().c_str(), arguments.c_str(), OS_RUN_WAIT), 0);
    EXPECT_EQ(ReadText(out),
              "[one]\n[two words]\n['single']\n[$(touch]\n[" + (temp / "pwned") + ")]\n[;x]\nto-stderr\n");
    EXPECT_FALSE(vxtest::Exists(temp / "pwned"));
}

TEST_F(ProgramTest, WaitingRunsWaitAndIgnoreTheExitStatus)
{
    std::string marker = temp / "marker";
    std::string script = Script("exit3", "sleep 0.05; touch '" + marker + "'; exit 3");
    EXPECT_EQ(OsRunProgramSync(script.c_str(), nullptr, OS_RUN_WAIT), 0);
    EXPECT_TRUE(vxtest::Exists(marker)); // the call waited for the end
    // "$$" is the script's own process id, so it dies by a signal and has no exit status of its
    // own; the run still counts as a success.
    std::string killer = Script("killed", "kill -9 $$");
    EXPECT_EQ(OsRunProgramSync(killer.c_str(), "", OS_RUN_WAIT), 0);
}

// A stop request during a waiting run ends the wait (the program goes on, reaped in the
// background); it is not waited out.
TEST_F(ProgramTest, AStopEndsAWaitingRun)
{
    std::string marker = temp / "ended";
    std::string script = Script("slow", "sleep 20; touch '" + marker + "'");
    // The 50 ms let the call get into its wait first. The script needs 20 s to make its marker, so
    // a missing marker shows that the call came back early.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RaiseAbortFlag();
    });
    EXPECT_EQ(OsRunProgramSync(script.c_str(), "", OS_RUN_WAIT), OS_ERR_USER_ABORT);
    stopper.join();
    EXPECT_FALSE(vxtest::Exists(marker));
    // The host may supply its own abort flag; without one the default flag is in use. The one in
    // use must be cleared, or later tests would begin with a stop already requested.
    volatile int *flag = VmGetHost().abortFlag;
    *(flag ? flag : &VmDefaultAbortFlag) = 0;
}

TEST_F(ProgramTest, ProgramsThatCannotStartAreFailures)
{
    EXPECT_EQ(OsRunProgramSync((temp / "no-such-program").c_str(), "", OS_RUN_WAIT), OS_ERR_EXECUTE);
    // Even an asynchronous run reports a failed start to its caller, so the result is known before
    // the call returns.
    EXPECT_EQ(OsRunProgramSync("vx-no-such-program-anywhere", "", OS_RUN_ASYNC), OS_ERR_EXECUTE);
    WriteText(temp / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_EQ(OsRunProgramSync((temp / "not-executable").c_str(), "", OS_RUN_WAIT), OS_ERR_EXECUTE);
    // A redirection file that cannot be made also stops the start.
    EXPECT_EQ(OsRunProgramSync(ArgumentPrinter().c_str(), (">" + (temp / "no/dir/out")).c_str(), OS_RUN_WAIT),
              OS_ERR_EXECUTE);
    EXPECT_EQ(OsRunProgramSync(ArgumentPrinter().c_str(), "\"odd", OS_RUN_WAIT), OS_ERR_WRONG_USAGE);
    std::string tooLong(2000, 'x');
    EXPECT_EQ(OsRunProgramSync(tooLong.c_str(), "", OS_RUN_WAIT), OS_ERR_CANNOT_READ_FILE);
}

TEST_F(ProgramTest, AsynchronousRunsLeaveNoZombies)
{
    std::string pidFile = temp / "pid";
    // The id is written to a second name and then moved, so once pidFile exists its text is
    // complete. Written in place, the file could be seen while still empty, and std::stoi would
    // throw.
    std::string script =
        Script("quick", "echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" + pidFile + "'");
    EXPECT_EQ(OsRunProgramSync(script.c_str(), "", OS_RUN_ASYNC), 0);
    ASSERT_TRUE(WaitFor([&] { return vxtest::Exists(pidFile); }));
    pid_t pid = std::stoi(ReadText(pidFile));
    EXPECT_TRUE(WaitFor([&] { return IsGone(pid); })) << "zombie: " << IsZombie(pid);
}

TEST_F(ProgramTest, DocumentsGoToTheDesktopOpener)
{
    std::string log = temp / "opened";
    std::string opener = Script("opener", "printf '%s\\n' \"$@\" >> '" + log + "'");
    // The opener is a global pointer that borrows the local string's buffer, so the saved value
    // has to be put back before that string is destroyed.
    const char *saved = OsDocumentOpener;
    OsDocumentOpener = opener.c_str();
    EXPECT_EQ(OsRunProgramSync("readme.txt", "ignored args", OS_RUN_WAIT), 0);
    EXPECT_TRUE(WaitFor([&] { return ReadText(log) == "readme.txt\n"; })) << ReadText(log);
    EXPECT_EQ(OsOpenURL("https://example.org/a b?c=d&e"), 0);
    EXPECT_TRUE(WaitFor([&] { return ReadText(log) == "readme.txt\nhttps://example.org/a b?c=d&e\n"; }))
        << ReadText(log);
    // A missing opener is not reported.
    OsDocumentOpener = "vx-no-such-opener";
    EXPECT_EQ(OsRunProgramSync("readme.txt", "", OS_RUN_WAIT), 0);
    OsDocumentOpener = saved;
}

TEST_F(ProgramTest, ThreadReportsEveryEndOnce)
{
    struct Case {
        const char *name, *body;
    } cases[] = {
        {"exit0", "exit 0"},
        {"exit7", "exit 7"},
        {"signalled", "kill -9 $$"},
    };
    for (const Case &c : cases) {
        std::string path = Script(c.name, c.body);
        // The run belongs to the caller and must stay in place until it is stopped, because its
        // address is what the event carries back.
        OsProgramRun run{};
        run.program = path.c_str();
        run.arguments = "";
        ASSERT_EQ(OsStartProgramThread(&run), 0) << c.name;
        int kind = 0, time = 0, count = 0;
        ObjectId id{};
        ASSERT_TRUE(WaitFor([&] { return PopAsyncEvent(&kind, &id, &time, &count) == 1; })) << c.name;
        EXPECT_EQ(kind, 10);
        EXPECT_EQ(id.handle, &run);
        pid_t pid = run.processId;
        OsStopProgramThread(&run);
        EXPECT_EQ(run.thread, nullptr);
        EXPECT_EQ(PopAsyncEvent(&kind, &id, &time, &count), 0) << c.name; // once
        errno = 0;
        // With WNOHANG a leftover zombie would give its process id and a running child 0. Only -1
        // with ECHILD shows that no such child is left, and errno is cleared first so that an old
        // value cannot pass for it.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // already reaped
        EXPECT_EQ(errno, ECHILD);
    }
}

// The end of an asynchronous run wakes a waiting event loop, which then delivers it.
TEST_F(ProgramTest, AFinishedRunWakesTheEventLoop)
{
    std::string path = Script("quick", "exit 0");
    // A wait of zero time uses up a wake that is already pending, so the 1 expected below comes
    // from this run.
    OsWaitForEventFor(0);
    OsProgramRun run{};
    run.program = path.c_str();
    run.arguments = "";
    ASSERT_EQ(OsStartProgramThread(&run), 0);
    EXPECT_EQ(OsWaitForEventFor(20000), 1);
    int kind = 0, time = 0, count = 0;
    ObjectId id{};
    EXPECT_EQ(PopAsyncEvent(&kind, &id, &time, &count), 1);
    EXPECT_EQ(kind, 10);
    OsStopProgramThread(&run);
}

TEST_F(ProgramTest, ThreadStoppedEarlyStillReapsItsProgram)
{
    std::string gate = temp / "gate";
    // The script loops until the gate file appears, so the program is certainly still running when
    // its thread is stopped. Writing the gate then lets it end, and it must be reaped without
    // posting an event.
    std::string path = Script("waiter", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done");
    OsProgramRun run{};
    run.program = path.c_str();
    run.arguments = nullptr;
    ASSERT_EQ(OsStartProgramThread(&run), 0);
    pid_t pid = run.processId;
    ASSERT_GT(pid, 0);
    OsStopProgramThread(&run);
    WriteText(gate, "");
    EXPECT_TRUE(WaitFor([&] { return IsGone(pid); })) << "zombie: " << IsZombie(pid);
    int kind, time, count;
    ObjectId id;
    EXPECT_EQ(PopAsyncEvent(&kind, &id, &time, &count), 0);
}

TEST_F(ProgramTest, ThreadFailsForAProgramThatCannotStart)
{
    OsProgramRun run{};
    std::string missing = temp / "missing";
    run.program = missing.c_str();
    run.arguments = "";
    EXPECT_EQ(OsStartProgramThread(&run), OS_ERR_THREAD);
    // A failed start leaves neither thread nor mutex behind, so the run needs no
    // OsStopProgramThread. Bad quoting gives the same OS_ERR_THREAD here, where OsRunProgramSync
    // gives OS_ERR_WRONG_USAGE.
    EXPECT_EQ(run.thread, nullptr);
    EXPECT_EQ(run.mutex, nullptr);
    std::string program = ArgumentPrinter();
    run.program = program.c_str();
    run.arguments = "\"bad quote";
    EXPECT_EQ(OsStartProgramThread(&run), OS_ERR_THREAD);
}
