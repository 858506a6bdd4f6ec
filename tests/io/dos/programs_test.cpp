// Execute and Run: argument vectors (never a shell), the redirection form, programs with a
// dot in their names, start failures, children that are reaped and start with default
// signals, ends by signal reported, and an applet run by the player that copies, moves and
// runs a linked program.
#include "dos_fixture.h"

#include "media/media.h"
#include "platform/environment.h"
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"
#include "support/player_test_support.h"

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace
{

using dostest::DosTest;
using dostest::Shell;

// Scripts stand in for real programs and leave their findings in files. What runs on after a
// command returns is awaited with Eventually, never with a fixed sleep.
class ProgramTest : public DosTest
{
  protected:
    // An executable shell script.
    std::string Script(const std::string &name, const std::string &body)
    {
        Write(name, "#!/bin/sh\n" + body + "\n");
        chmod(Path(name).c_str(), 0755);
        return Path(name);
    }
    // Waits up to five seconds for the condition.
    template <typename F> static bool Eventually(F condition)
    {
        // The condition is tested before the first pause, so one that already holds costs no time.
        // It may be called up to 500 times and has to bear that.
        for (int i = 0; i < 500; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(ProgramTest, ArgumentsReachTheProgramAsTheyAre)
{
    Shell("mkdir -p '" + Path("with blank") + "'");
    Write("with blank/x", "");
    std::string program = Path("with blank/show args.sh");
    // Prints each argument in brackets on a line of its own, so a wrong split or a lost blank
    // shows up in the output.
    Write("with blank/show args.sh",
          "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + Path("args.out") + "\"\n");
    chmod(program.c_str(), 0755);
    // The quoted program has a blank and a dot; shell syntax stays text.
    Ok("Execute", {"\"" + program + "\" one \">x\" 'a;b' $(id) `ls` * $HOME \"two words\" 2>err |cat"});
    EXPECT_EQ(Read(Path("args.out")), "[one]\n[>x]\n['a;b']\n[$(id)]\n[`ls`]\n[*]\n[$HOME]\n[two words]\n"
                                      "[2>err]\n[|cat]\n");
    EXPECT_FALSE(std::ifstream(Path("x")).good());
    // An unquoted ">" names the file for the output, joined or apart.
    std::string echo = Script("echo.sh", "echo \"out $1\"; echo \"err $1\" >&2");
    // The file receives both output streams: the script writes one line to each, and both are
    // expected in the order they were written.
    Ok("Execute", {echo + " a >" + Path("joined")});
    Ok("Execute", {echo + " b > " + Path("apart")});
    EXPECT_EQ(Read(Path("joined")), "out a\nerr a\n");
    EXPECT_EQ(Read(Path("apart")), "out b\nerr b\n");
}

TEST_F(ProgramTest, DocumentsWithTheExecuteBitGoToTheOpener)
{
    std::string log = Path("opened");
    std::string opener = Script("opener", "printf '%s\\n' \"$@\" >> '" + log + "'");
    const char *saved = OsDocumentOpener;
    // The opener is a global pointer to text owned by the local string, so it has to be restored
    // before that string goes. The file has the execute bit but no "#!" line, and its exact path
    // must reach the opener as the only argument.
    OsDocumentOpener = opener.c_str();
    Write("notes.txt", "just text\n");
    chmod(Path("notes.txt").c_str(), 0755);
    Ok("Execute", {Path("notes.txt")});
    OsDocumentOpener = saved;
    EXPECT_TRUE(Eventually([&] { return Read(log) == Path("notes.txt") + "\n"; })) << Read(log);
}

// Both commands must give the same code for each line. Run does not wait for its program, yet it
// still reports one that cannot be started. An open quote is a usage error even behind a program
// that exists.
TEST_F(ProgramTest, BadCommandLinesAndMissingPrograms)
{
    const struct {
        const char *line;
        int code;
    } cases[] = {
        {"", ERR_WRONGUSAGE},
        {"\"unterminated name", ERR_WRONGUSAGE},
        {"\"\" arguments", ERR_WRONGUSAGE},
        {"/no/such/program", ERR_EXECUTE},
        {"no-such-program-anywhere", ERR_EXECUTE},
        {"/bin/true \"open quote", ERR_WRONGUSAGE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Call("Execute", {c.line}), c.code) << c.line;
        EXPECT_EQ(Call("Run", {c.line}), c.code) << c.line;
    }
}

TEST_F(ProgramTest, ChildrenStartWithDefaultSignals)
{
    std::string program = Script("signals.sh", "grep SigIgn /proc/$$/status > \"" + Path("sig") + "\"");
    // An ignored signal stays ignored across exec, so without a reset in the child the program
    // would inherit this setting. It is restored right after the call, as it holds for the whole
    // process.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    Ok("Execute", {program});
    std::signal(SIGPIPE, old);
    std::string line = Read(Path("sig"));
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    // Cuts the seven characters of "SigIgn:" and reads the rest as a hexadecimal mask, in which
    // signal n is bit n - 1. SIGPIPE is 13 on Linux, so the bit tested is 0x1000.
    unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST_F(ProgramTest, RunDoesNotWaitAndLeavesNoZombie)
{
    // The number is written to pid.tmp and then renamed, so the file named pid appears complete.
    // Otherwise the wait below could find it while still empty.
    std::string program = Script("pid.sh", "echo $$ > \"" + Path("pid.tmp") + "\"; mv \"" + Path("pid.tmp") +
                                               "\" \"" + Path("pid") + "\"");
    Ok("Run", {program});
    ASSERT_TRUE(Eventually([&] { return std::ifstream(Path("pid")).good(); }));
    std::string pid = Read(Path("pid"));
    pid.pop_back();
    // Once reaped, the process is gone from /proc entirely (a zombie would stay listed).
    EXPECT_TRUE(Eventually([&] { return access(("/proc/" + pid).c_str(), F_OK) != 0; })) << pid;
    // Execute waits for the end.
    Ok("Execute", {Script("slow.sh", "sleep 0.2; echo done > \"" + Path("slow") + "\"")});
    // Read without waiting: the file must be there as soon as Execute returns.
    EXPECT_EQ(Read(Path("slow")), "done\n");
}

TEST_F(ProgramTest, EndBySignalIsReported)
{
    // Empties the queue, so an event left by an earlier test cannot be taken for this one.
    FreeAsyncEventList();
    std::string program = Script("killed.sh", "kill -9 $$");
    OsProgramRun run{};
    run.program = program.c_str();
    ASSERT_EQ(OsStartProgramThread(&run), 0);
    int kind = 0, time = 0, count = 0;
    ObjectId id{};
    // Events of other kinds are popped and dropped until one of kind 10 comes. The loop stops
    // there, so id still belongs to that event.
    bool finished = Eventually([&] { return PopAsyncEvent(&kind, &id, &time, &count) && kind == 10; });
    pid_t pid = run.processId;
    // Stopped before the results are checked, as the thread works on the local run record, which
    // must outlive it. The event names the run by its address.
    OsStopProgramThread(&run);
    EXPECT_TRUE(finished);
    EXPECT_EQ(id.handle, &run);
    EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
}

// An applet run by the player copies a tree, moves one across file systems and runs a
// linked program twice.
TEST(ProgramPlayerTest, AppletCopiesMovesAndRunsALinkedProgram)
{
    SKIP_WITHOUT_PLAYER();
    playertest::TempDir temp;
    const std::string d = temp.path();
    // On Linux /dev/shm is usually a file system of its own in memory, where a plain rename into
    // the other folder fails and the move has to copy and delete. The name is a writable array
    // because mkdtemp fills in the X's in place.
    char pattern[] = "/dev/shm/vx_dos_player.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string shm = pattern;
    // The times are set last, because making files changes the times of their folders. The half
    // second shows whether fractions survive the copy. Links are left out because touch would
    // follow them to their targets.
    Shell("mkdir -p '" + d + "/src/sub/deep' '" + d + "/src/empty' '" + shm + "/tree/inner' && cd '" + d +
          "/src' && head -c 300000 /dev/urandom > big && echo a > a.txt && echo b > sub/b && chmod 0600 "
          "a.txt && "
          "chmod 0750 sub && ln -s a.txt link && echo m > '" +
          shm + "/tree/inner/m' && " + "find . '" + shm +
          "/tree' -not -type l -exec touch -d '2003-04-05 06:07:08.5' {} +");
    // Taken before the player runs, as the move removes this tree.
    std::string movedBefore = Shell("cd '" + shm + "/tree' && find . -printf '%p %M %T@\\n' | sort");
    // Each run appends two lines: the mode of the program file, then its path and first argument.
    std::string tool =
        "#!/bin/sh\nstat -c '%a' \"$0\" >> '" + d + "/ran'\necho \"$0 $1\" >> '" + d + "/ran'\n";
    // Writes one call in assembler text: the function in r0, the arguments from r1 on, and a count
    // one higher than the number of arguments, so two of them give "call r0 3 1". The arguments
    // are pasted between quotes as they are and must not contain any themselves.
    auto call = [](const std::string &command, const std::vector<std::string> &arguments) {
        std::string text = "    getglobal r0 \"" + command + "\"\n";
        for (size_t i = 0; i < arguments.size(); ++i)
            text += "    loadconst r" + std::to_string(i + 1) + " \"" + arguments[i] + "\"\n";
        return text + "    call r0 " + std::to_string(arguments.size() + 1) + " 1\n";
    };
    std::string source =
        call("copyfile", {d + "/src", d + "/ours"}) + call("movefile", {shm + "/tree", d + "/moved"}) +
        call("execute", {"tool.sh first"}) + call("execute", {"tool.sh second"}) + "    return r0 1\n";
    vxpack::Bytes applet = vxpack::AppletBuilder()
                               .LinkedFiles({{"tool.sh", vxpack::Bytes(tool.begin(), tool.end())}})
                               .Script(vxasm::Assemble(source))
                               .Build();
    playertest::WriteBytes(temp.File("tree.vxa"), applet);
    playertest::RunResult run = playertest::RunPlayer({temp.File("tree.vxa"), "-QUIET"});
    EXPECT_EQ(run.status, 0) << run.output;

    // A copy by cp -a serves as the model. diff compares the contents, and the listings compare
    // modes, times and link targets.
    Shell("mkdir '" + d + "/theirs' && cp -a '" + d + "/src/.' '" + d + "/theirs'");
    EXPECT_EQ(Shell("diff -r --no-dereference '" + d + "/ours' '" + d + "/theirs' && echo same"), "same\n");
    auto listing = [](const std::string &root) {
        return Shell("cd '" + root + "' && find . -printf '%p %M %T@ %l\\n' | sort");
    };
    EXPECT_EQ(listing(d + "/ours"), listing(d + "/theirs"));
    EXPECT_EQ(Shell("cd '" + d + "/moved' && find . -printf '%p %M %T@\\n' | sort"), movedBefore);
    EXPECT_NE(access((shm + "/tree").c_str(), F_OK), 0);
    // Extracted once, mode 0700, run twice with its arguments.
    std::string ran;
    {
        std::ifstream in(d + "/ran");
        ran.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::istringstream lines(ran);
    std::string mode1, first, mode2, second;
    std::getline(lines, mode1);
    std::getline(lines, first);
    std::getline(lines, mode2);
    std::getline(lines, second);
    EXPECT_EQ(mode1, "700");
    EXPECT_EQ(mode2, "700");
    // " first" is six characters long; without this check a shorter line would make the
    // subtraction below wrap around.
    ASSERT_GT(first.size(), 6u);
    EXPECT_EQ(first.substr(first.size() - 6), " first");
    // The path before the argument must be the same in both runs, which shows that the second used
    // the file already extracted.
    EXPECT_EQ(second, first.substr(0, first.size() - 6) + " second");
    EXPECT_NE(first.find(".sh "), std::string::npos);
    // This folder lies outside the temporary one, so it is removed by hand.
    Shell("rm -rf '" + shm + "'");
}

} // namespace
