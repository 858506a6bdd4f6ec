// What a run that fails tells its user, through the built player: where a script error is
// (requester and console alike, with and without the applet's line map), why a run that
// names no applet does nothing, and which file an applet cut short is.
#include "support/player_test_support.h"
#include "support/scripted_requesters_fixture.h"
#include "vxlink/vxlink.h"

#include <algorithm>

using namespace playertest;

namespace
{

// The script: line 4 fails in the main chunk, or line 3 calls f, whose line 7 fails.
std::vector<uint8_t> FailingChunk(bool inFunction)
{
    std::string text = ".source \"@err.vxs\"\n"
                       ".line 2\n"
                       "    closure r0 f\n"
                       "    setglobal r0 \"f\"\n";
    if (inFunction)
        text += ".line 3\n"
                "    getglobal r0 \"f\"\n"
                "    call r0 1 1\n";
    text += ".line 4\n"
            "    getglobal r0 \"filetostring\"\n"
            "    loadconst r1 \"nothere.txt\"\n"
            "    call r0 2 1\n"
            "    return r0 1\n"
            ".function f\n"
            ".line 7\n"
            "    getglobal r0 \"filetostring\"\n"
            "    loadconst r1 \"nothere.txt\"\n"
            "    call r0 2 1\n"
            "    return r0 1\n"
            ".end\n";
    return vxasm::Assemble(text);
}

class PlayerErrorReport : public ::testing::Test
{
  protected:
    void SetUp() override { SKIP_WITHOUT_PLAYER(); }

    TempDir dir_;
};

TEST_F(PlayerErrorReport, RequesterAndConsoleNameTheFileAndLine)
{
    const std::string message = "Cannot read file nothere.txt !";
    // Lines 5-9 of err.vxs came from lib.vxs, from its line 1 on.
    const vxpack::IncludedFile lib{5, 9, 0, "lib.vxs", "@err.vxs"};
    struct Case {
        const char *what;
        bool inFunction, withMap;
        const char *place;  // the requester's file and line
        const char *prefix; // the console line's place
    } cases[] = {
        {"main chunk", false, false, "File: err.vxs (current line: 4 - In function: <<unnamed>>)",
         "err.vxs:4: "},
        {"function", true, false, "File: err.vxs (current line: 7 - In function: f)", "err.vxs:7: "},
        {"main chunk, line outside the map", false, true,
         "File: err.vxs (current line: 4 - In function: <<unnamed>>)", "err.vxs:4: "},
        {"function, line inside the map", true, true, "File: lib.vxs (current line: 3 - In function: f)",
         "lib.vxs:3: "},
    };
    reqtest::ScriptedRequesters requesters;
    for (const Case &c : cases) {
        vxpack::AppletBuilder builder;
        if (c.withMap) builder.IncludedFiles(27, {lib});
        const std::string path = dir_.File("err.vxa");
        WriteBytes(path, builder.Script(FailingChunk(c.inFunction)).Build());

        requesters.Answer({"button 0"});
        RunResult shown = RunPlayer({path, "-QUIET"});
        EXPECT_NE(shown.status, 0) << c.what;
        const auto log = requesters.Log();
        ASSERT_EQ(log.size(), 1u) << c.what << ": " << shown.output;
        EXPECT_EQ(log[0].at("body"), message + "\\n" + c.place) << c.what;

        RunResult printed = RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"});
        EXPECT_NE(printed.status, 0) << c.what;
        EXPECT_EQ(printed.output, c.prefix + message + "\n") << c.what;
    }
}

// A run with standard output and standard error apart, each into its own file.
struct SplitRun {
    int status = -1;
    std::string out, err;
};

SplitRun RunSplit(const std::vector<std::string> &argv, const TempDir &dir)
{
    SplitRun result;
    const std::string out = dir.File("stdout"), err = dir.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    const std::vector<uint8_t> outBytes = ReadBytes(out), errBytes = ReadBytes(err);
    result.out.assign(outBytes.begin(), outBytes.end());
    result.err.assign(errBytes.begin(), errBytes.end());
    return result;
}

// The line ends the text and comes once: libraries may have warned on standard error before.
::testing::AssertionResult EndsWithTheLineOnce(const std::string &text, const std::string &line)
{
    const size_t at = text.find(line);
    if (at != std::string::npos && at + line.size() == text.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not end with \"" << line << "\" once";
}

// The error that ends a run goes to standard error as "file:line: message", beside the
// requester; with -DEBUGDEVICE the console's line on standard output is the only one.
TEST_F(PlayerErrorReport, TheErrorThatEndsARunAlsoGoesToStandardError)
{
    const std::string path = dir_.File("err.vxa");
    WriteBytes(path, vxpack::AppletBuilder().Script(FailingChunk(false)).Build());
    const std::string line = "err.vxs:4: Cannot read file nothere.txt !\n";
    const std::string missing = dir_.File("missing.vxa");
    const std::string missingLine = "Error: File " + missing + " does not exist!\n";
    TempDir streams;
    reqtest::ScriptedRequesters requesters;

    requesters.Answer({"button 0"});
    SplitRun shown = RunSplit({PlayerPath(), path, "-QUIET"}, streams);
    EXPECT_NE(shown.status, 0);
    EXPECT_EQ(requesters.Log().size(), 1u);
    EXPECT_EQ(shown.out, "");
    EXPECT_TRUE(EndsWithTheLineOnce(shown.err, line));

    SplitRun printed = RunSplit({PlayerPath(), path, "-QUIET", "-DEBUGDEVICE", "console"}, streams);
    EXPECT_NE(printed.status, 0);
    EXPECT_EQ(printed.out, line);
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"}).output, line) << "printed twice";

    // Without any requester that line is all.
    SplitRun alone =
        RunSplit({"/usr/bin/env", "-u", "VX_REQUESTER_ANSWERS", PlayerPath(), path, "-QUIET"}, streams);
    EXPECT_NE(alone.status, 0);
    EXPECT_EQ(alone.out, "");
    EXPECT_TRUE(EndsWithTheLineOnce(alone.err, line));

    // An applet that cannot start says why there too.
    requesters.Answer({"button 0"});
    SplitRun notStarted = RunSplit({PlayerPath(), missing, "-QUIET"}, streams);
    EXPECT_NE(notStarted.status, 0);
    EXPECT_TRUE(EndsWithTheLineOnce(notStarted.err, missingLine));
}

// The times the text stands in the output.
size_t Occurrences(const std::string &output, const std::string &text)
{
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        count++;
    return count;
}

// However the error that ends a run reaches the console, it is there once, standard output
// and standard error counted together: both may end on one terminal or log without being one
// file. Where no window system is reachable, a window that cannot open says so on that line.
TEST_F(PlayerErrorReport, TheErrorThatEndsARunIsReportedOnce)
{
    const std::string failing = dir_.File("err.vxa");
    WriteBytes(failing, vxpack::AppletBuilder().Script(FailingChunk(false)).Build());
    // Errors swallowed while exit-on-error is off are not reported; the one after it is on again is.
    const std::string swallowing = dir_.File("exit.vxa");
    WriteBytes(swallowing, vxpack::AppletBuilder()
                               .Script(vxasm::Assemble(".source \"@exit.vxs\"\n"
                                                       ".line 1\n"
                                                       "    getglobal r0 \"exitonerror\"\n"
                                                       "    loadconst r1 0\n"
                                                       "    call r0 2 1\n"
                                                       ".line 2\n"
                                                       "    getglobal r0 \"filetostring\"\n"
                                                       "    loadconst r1 \"swallowed.txt\"\n"
                                                       "    call r0 2 1\n"
                                                       ".line 3\n"
                                                       "    getglobal r0 \"exitonerror\"\n"
                                                       "    loadconst r1 1\n"
                                                       "    call r0 2 1\n"
                                                       ".line 4\n"
                                                       "    getglobal r0 \"filetostring\"\n"
                                                       "    loadconst r1 \"nothere.txt\"\n"
                                                       "    call r0 2 1\n"
                                                       "    return r0 1\n"))
                               .Build());
    // A window that the run needs (Box on the first display).
    const std::string drawing = dir_.File("win.vxa");
    WriteBytes(drawing, vxpack::AppletBuilder()
                            .Script(vxasm::Assemble(".source \"@win.vxs\"\n"
                                                    ".line 2\n"
                                                    "    getglobal r0 \"box\"\n"
                                                    "    loadconst r1 0\n"
                                                    "    loadconst r2 0\n"
                                                    "    loadconst r3 10\n"
                                                    "    loadconst r4 10\n"
                                                    "    call r0 5 1\n"
                                                    "    return r0 1\n"))
                            .Build());
    const std::string linked = dir_.File("linked");
    WriteBytes(linked, vxlink::Link(ReadBytes(PlayerPath()), ReadBytes(failing), {}, false));
    chmod(linked.c_str(), 0700);
    const std::string missing = dir_.File("missing.vxa");

    const std::string errLine = "err.vxs:4: Cannot read file nothere.txt !\n";
    const std::string exitLine = "exit.vxs:4: Cannot read file nothere.txt !\n";
    const std::string missingLine = "Error: File " + missing + " does not exist!\n";
    const std::string windowLine = "win.vxs:2: Unable to open window! (no window system is reachable)\n";
    const std::vector<std::string> noWindowSystem = {
        "/usr/bin/env",    "-u", "DISPLAY",         "-u", "WAYLAND_DISPLAY",     "-u", "WAYLAND_SOCKET", "-u",
        "XDG_RUNTIME_DIR", "-u", "SDL_VIDEODRIVER", "-u", "VX_REQUESTER_ANSWERS"};
    const std::vector<std::string> headless = {"/usr/bin/env", "-u", "VX_REQUESTER_ANSWERS",
                                               "SDL_VIDEODRIVER=dummy"};
    const std::vector<std::string> requester = {"/usr/bin/env"};
    const std::vector<std::string> console = {"-QUIET", "-DEBUGDEVICE", "console"};
    const std::vector<std::string> quiet = {"-QUIET"}, none;
    struct Case {
        const char *what;
        const std::vector<std::string> &environment;
        std::string applet; // or the linked executable
        const std::vector<std::string> &options;
        const std::string &line;
        bool onStandardOutput;
        size_t requesters; // error requesters shown
    } cases[] = {
        {"console", requester, failing, console, errLine, true, 0},
        {"requester", requester, failing, quiet, errLine, false, 1},
        {"no window system for the requester", noWindowSystem, failing, quiet, errLine, false, 0},
        {"headless driver", headless, failing, quiet, errLine, false, 0},
        {"start-up", noWindowSystem, missing, quiet, missingLine, false, 0},
        {"start-up, console", requester, missing, console, missingLine, true, 0},
        {"exit-on-error turned on again", requester, swallowing, quiet, exitLine, false, 1},
        {"linked executable", headless, linked, none, errLine, false, 0},
        {"a window without a window system", noWindowSystem, drawing, quiet, windowLine, false, 0},
        {"a window without a window system, console", noWindowSystem, drawing, console, windowLine, true, 0},
    };
    reqtest::ScriptedRequesters requesters;
    for (const Case &c : cases) {
        requesters.Answer({"button 0"});
        std::vector<std::string> argv = c.environment;
        if (c.applet != linked) argv.push_back(PlayerPath());
        argv.push_back(c.applet);
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        TempDir streams;
        const SplitRun run = RunSplit(argv, streams);
        EXPECT_EQ(run.status, 1) << c.what;
        const std::string both = run.out + run.err;
        EXPECT_EQ(Occurrences(both, c.line), 1u) << c.what << ":\n" << both;
        EXPECT_EQ(Occurrences(c.onStandardOutput ? run.out : run.err, c.line), 1u) << c.what << ":\n" << both;
        EXPECT_EQ(Occurrences(both, "swallowed.txt"), 0u) << c.what << ":\n" << both;
        EXPECT_EQ(Occurrences(both, "Unable to open window!\n"), 0u) << c.what << ": no cause named:\n"
                                                                     << both;
        EXPECT_EQ(requesters.Log().size(), c.requesters) << c.what;
    }
}

// Runs the player with standard error, and standard output too when asked, appended to the
// requester log: the order of the lines there is the order in which they were written.
std::string RunIntoRequesterLog(const std::vector<std::string> &argv, const std::string &log,
                                bool bothStreams, const TempDir &dir)
{
    setenv("VX_REQUESTER_LOG", log.c_str(), 1);
    const std::string out = dir.File("stdout");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (bothStreams)
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    const std::vector<uint8_t> bytes = ReadBytes(log);
    return std::string(bytes.begin(), bytes.end());
}

// The terminal hears of the error before the requester opens, so that a run nobody watches
// does not wait on its requester with a silent terminal: with standard error apart from
// standard output and with both on one stream.
TEST_F(PlayerErrorReport, TheLineIsWrittenBeforeTheRequesterOpens)
{
    const std::string path = dir_.File("err.vxa");
    WriteBytes(path, vxpack::AppletBuilder().Script(FailingChunk(false)).Build());
    const std::string line = "err.vxs:4: Cannot read file nothere.txt !\n";
    reqtest::ScriptedRequesters requesters;
    for (bool bothStreams : {false, true}) {
        TempDir streams;
        requesters.Answer({"button 0"});
        const std::string log = streams.File("log");
        const std::string text =
            RunIntoRequesterLog({PlayerPath(), path, "-QUIET"}, log, bothStreams, streams);
        const size_t said = text.find(line), shown = text.find("system\t");
        ASSERT_NE(shown, std::string::npos) << bothStreams << ": " << text;
        EXPECT_NE(said, std::string::npos) << bothStreams << ": " << text;
        EXPECT_LT(said, shown) << bothStreams << ": the line comes after the requester:\n" << text;
        EXPECT_EQ(text.find(line, said + 1), std::string::npos) << bothStreams << ": twice:\n" << text;
    }
}

// Without a display and without a sound card, the terminal holds the player's own lines
// alone: neither the sound library's failed probes nor the window system probe's complaint
// about XDG_RUNTIME_DIR. The applet opens the sound device (CreateSample) and then needs a
// window (PlaySample), which cannot open.
TEST_F(PlayerErrorReport, WithoutDisplayOrSoundCardOnlyThePlayerSpeaks)
{
    const std::string path = dir_.File("snd.vxa");
    WriteBytes(path, vxpack::AppletBuilder()
                         .Script(vxasm::Assemble(".source \"@snd.vxs\"\n"
                                                 ".line 1\n"
                                                 "    getglobal r0 \"createsample\"\n"
                                                 "    loadconst r1 1\n"
                                                 "    newtable r2 4 0\n"
                                                 "    settable r2 0 0\n"
                                                 "    settable r2 1 100\n"
                                                 "    loadconst r3 22050\n"
                                                 "    loadconst r4 0\n"
                                                 "    loadconst r5 2\n"
                                                 "    call r0 6 1\n"
                                                 ".line 2\n"
                                                 "    getglobal r0 \"playsample\"\n"
                                                 "    loadconst r1 1\n"
                                                 "    call r0 2 1\n"
                                                 "    return r0 1\n"))
                         .Build());
    RunResult run =
        RunProgram({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "WAYLAND_SOCKET", "-u",
                    "XDG_RUNTIME_DIR", "-u", "SDL_AUDIODRIVER", "-u", "SDL_VIDEODRIVER", "-u",
                    "VX_REQUESTER_ANSWERS", PlayerPath(), path, "-QUIET"});
    EXPECT_NE(run.status, 0);
    const std::string failure = "snd.vxs:2: Unable to open window! (no window system is reachable)";
    EXPECT_NE(run.output.find(failure + "\n"), std::string::npos) << run.output;
    size_t start = 0;
    for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.output.substr(start, end - start);
        EXPECT_TRUE(line == failure || line.rfind("No window can open: ", 0) == 0)
            << "not the player's line: " << line;
    }
    EXPECT_EQ(start, run.output.size()) << "an unended line: " << run.output.substr(start);
}

// A chunk that the verifier refuses: "Bad bytecode!" goes on to say where (file, function,
// instruction, line) and which rule the chunk breaks, for the applet's own chunk and for a
// serialized function that the script reads.
TEST_F(PlayerErrorReport, ARefusedChunkNamesWhereAndWhy)
{
    vxasm::AsmOptions unchecked;
    unchecked.verify = false;
    const std::string bad = "Bad bytecode!\n";
    struct Case {
        const char *what;
        const char *source;
        std::string detail;
    } cases[] = {
        {"main chunk", ".source \"@bad.vxs\"\n.line 3\n    loadconst r0 1\n",
         "bad.vxs, main chunk, instruction 0 (loadconst) at line 3: the last instruction is not a return"},
        {"nested function",
         ".source \"@bad.vxs\"\n.line 2\n    closure r0 g\n    closure r0 f\n    return r0 1\n"
         ".function g\n.linedefined 4\n.line 4\n    return r0 1\n.end\n"
         ".function f\n.linedefined 6\n.line 7\n    loadnil r0 r0\n    move r1 r0\n.end\n",
         "bad.vxs, function defined at line 6 (nested 1), instruction 1 (move) at line 7: the last "
         "instruction is not a return"},
        {"whole function", ".source \"@bad.vxs\"\n.maxstack 251\n    return r0 1\n",
         "bad.vxs, main chunk: the frame holds more than 250 registers"},
    };
    for (const Case &c : cases) {
        const std::string path = dir_.File("bad.vxa");
        WriteBytes(path, vxpack::AppletBuilder().Script(vxasm::Assemble(c.source, unchecked)).Build());
        RunResult run = RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"});
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.output.find(bad + c.detail + "\n"), std::string::npos) << c.what << ":\n" << run.output;
    }

    // A serialized function ("VXF0", its big-endian size, the chunk) that the script reads.
    const std::vector<uint8_t> function = vxasm::Assemble(
        ".source \"@lib.vxs\"\n.linedefined 4\n.line 5\n    eq 0 r0 r1\n    return r0 1\n", unchecked);
    std::vector<uint8_t> file = {'V', 'X', 'F', '0'};
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<uint8_t>(function.size() >> shift));
    file.insert(file.end(), function.begin(), function.end());
    WriteBytes(dir_.File("f.bin"), file);
    const std::string reader = ".source \"@read.vxs\"\n"
                               ".line 1\n"
                               "    getglobal r0 \"openfile\"\n"
                               "    loadconst r1 1\n"
                               "    loadconst r2 \"" +
                               dir_.File("f.bin") +
                               "\"\n"
                               "    call r0 3 1\n"
                               ".line 2\n"
                               "    getglobal r0 \"readfunction\"\n"
                               "    loadconst r1 1\n"
                               "    call r0 2 1\n"
                               "    return r0 1\n";
    WriteBytes(dir_.File("read.vxa"), vxpack::AppletBuilder().Script(vxasm::Assemble(reader)).Build());
    RunResult run = RunPlayer({dir_.File("read.vxa"), "-QUIET", "-DEBUGDEVICE", "console"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.output,
              "read.vxs:2: " + bad +
                  "f.bin: lib.vxs, function defined at line 4, instruction 0 (eq) at line 5: a comparison "
                  "or test is not followed by a jump\n");
}

// A serialized function file ("VXF0", its big-endian size, the chunk) and an applet whose
// line 2 reads it with ReadFunction.
std::vector<uint8_t> FunctionFile(const std::vector<uint8_t> &chunk)
{
    std::vector<uint8_t> file = {'V', 'X', 'F', '0'};
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<uint8_t>(chunk.size() >> shift));
    file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

std::vector<uint8_t> ReadFunctionApplet(const std::string &path)
{
    return vxpack::AppletBuilder()
        .Script(vxasm::Assemble(".source \"@read.vxs\"\n"
                                ".line 1\n"
                                "    getglobal r0 \"openfile\"\n"
                                "    loadconst r1 1\n"
                                "    loadconst r2 \"" +
                                path +
                                "\"\n"
                                "    call r0 3 1\n"
                                ".line 2\n"
                                "    getglobal r0 \"readfunction\"\n"
                                "    loadconst r1 1\n"
                                "    call r0 2 1\n"
                                "    return r0 1\n"))
        .Build();
}

size_t Find(const std::vector<uint8_t> &bytes, const std::string &text)
{
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(at, bytes.end()) << text;
    return static_cast<size_t>(at - bytes.begin());
}

// A chunk that the loader refuses while reading it, cut short or damaged: the message names
// the applet that held it, as the container's own faults do, and goes on to say in which
// function of the chunk, at which byte and why; a serialized function names the file it was
// read from. Each run ends with a non-zero status.
TEST_F(PlayerErrorReport, ADamagedChunkNamesTheAppletAndTheChunk)
{
    // "@dmg.vxs" (9 bytes with its zero) puts the main function's line defined at 34, its
    // line-info count at 42, its line info at 46.
    const std::string text = ".source \"@dmg.vxs\"\n"
                             ".line 1\n"
                             "    getglobal r0 \"debugprint\"\n"
                             "    loadconst r1 7\n"
                             "    call r0 2 1\n"
                             "    closure r0 f\n"
                             "    return r0 1\n"
                             ".function f\n"
                             ".linedefined 3\n"
                             ".line 4\n"
                             "    loadconst r0 \"inner\"\n"
                             "    return r0 1\n"
                             ".end\n";
    const std::vector<uint8_t> whole = vxasm::Assemble(text);
    auto cut = [&](size_t n) {
        return std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n));
    };
    const size_t inner = Find(whole, "inner");
    std::vector<uint8_t> badType = whole;
    const size_t seven = Find(whole, std::string("\x03\x40\x1C", 3)); // the number 7
    badType[seven] = 6;
    vxasm::AsmOptions unchecked;
    unchecked.verify = false;
    auto damaged = [&](const std::string &directives) {
        return vxasm::Assemble(".source \"@dmg.vxs\"\n" + directives + "    return r0 1\n", unchecked);
    };
    const std::string eof = "Unexpected end of file!";
    struct Case {
        const char *what;
        std::vector<uint8_t> chunk;
        std::string message, detail;
    } cases[] = {
        {"cut in the header", cut(10), eof, "chunk header, byte 10: the chunk ends inside the header"},
        {"cut in the line info", cut(48), eof,
         "dmg.vxs, main chunk, byte 46: the chunk ends inside the line info"},
        {"cut in a nested function", cut(inner + 2), eof,
         "dmg.vxs, function defined at line 3 (nested 0), byte " + std::to_string(inner) +
             ": the chunk ends inside a string constant"},
        {"cut in the last instruction", cut(whole.size() - 1), eof,
         "dmg.vxs, main chunk, byte " + std::to_string(whole.size() - 4) +
             ": the chunk ends inside the code"},
        {"bad constant type", badType, "Bad constant type in bytecode!",
         "dmg.vxs, main chunk, byte " + std::to_string(seven) + ": constant 1 has the unknown type 6"},
        {"bad upvalues", damaged(".nups 2\n.upval a\n"), "Bad upvalues in bytecode!",
         "dmg.vxs, main chunk, byte 50: 1 upvalue names for 2 upvalues"},
        {"bad number format", damaged(".testnumber 1.5\n"), "Unknown number format in bytecode!",
         "chunk header, byte 13: the test number is 1.5, not 31415926"},
        {"bad integer", damaged(".linedefined -1\n"), "Bad integer in bytecode!",
         "dmg.vxs, main chunk, byte 34: the line defined is negative (-1)"},
        {"size mismatch", damaged(".headerbyte int 2\n"), "Virtual machine data type mismatch!",
         "chunk header, byte 5: the size of an int is 2, not 4"},
    };
    reqtest::ScriptedRequesters requesters;
    for (const Case &c : cases) {
        const std::string path = dir_.File("dmg.vxa");
        WriteBytes(path, vxpack::AppletBuilder().Script(c.chunk).Build());
        RunResult printed = RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"});
        EXPECT_NE(printed.status, 0) << c.what;
        EXPECT_NE(printed.output.find(path + ": " + c.message + "\n" + c.detail + "\n"), std::string::npos)
            << c.what << ":\n"
            << printed.output;

        requesters.Answer({"button 0"});
        EXPECT_NE(RunPlayer({path, "-QUIET"}).status, 0) << c.what;
        const auto log = requesters.Log();
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].at("body"), c.message + "\\n" + c.detail + "\\nFile: dmg.vxa (current line: -1)")
            << c.what;

        // The same chunk as a serialized function: the file it came from is named.
        WriteBytes(dir_.File("f.bin"), FunctionFile(c.chunk));
        WriteBytes(dir_.File("read.vxa"), ReadFunctionApplet(dir_.File("f.bin")));
        RunResult read = RunPlayer({dir_.File("read.vxa"), "-QUIET", "-DEBUGDEVICE", "console"});
        EXPECT_NE(read.status, 0) << c.what;
        EXPECT_NE(read.output.find("read.vxs:2: " + c.message + "\nf.bin: " + c.detail + "\n"),
                  std::string::npos)
            << c.what << ":\n"
            << read.output;
    }

    // A section that runs past the end of its file, ten bytes short: the applet's compiled
    // script, and a serialized function's chunk.
    const vxpack::Bytes applet = vxpack::AppletBuilder().Script(whole).Build();
    const std::string path = dir_.File("dmg.vxa");
    WriteBytes(path, vxpack::Bytes(applet.begin(), applet.end() - 10));
    RunResult printed = RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"});
    EXPECT_NE(printed.status, 0);
    EXPECT_NE(printed.output.find(path + ": " + eof + "\nthe compiled script of " +
                                  std::to_string(whole.size()) + " bytes runs past the end of the file (" +
                                  std::to_string(whole.size() - 10) + " bytes left)\n"),
              std::string::npos)
        << printed.output;
    std::vector<uint8_t> file = FunctionFile(whole);
    file.resize(file.size() - 10);
    WriteBytes(dir_.File("f.bin"), file);
    WriteBytes(dir_.File("read.vxa"), ReadFunctionApplet(dir_.File("f.bin")));
    RunResult read = RunPlayer({dir_.File("read.vxa"), "-QUIET", "-DEBUGDEVICE", "console"});
    EXPECT_NE(read.status, 0);
    EXPECT_NE(read.output.find("read.vxs:2: " + eof +
                               "\nf.bin: the serialized function runs past the end of the file\n"),
              std::string::npos)
        << read.output;
}

// Without a window system no file requester can open to choose an applet: the run says so
// and how to name one, with -HELP as without it.
TEST_F(PlayerErrorReport, NoAppletAndNoRequesterSaysWhyAndHow)
{
    for (const char *help : {"", "-HELP"}) {
        std::vector<std::string> command = {
            "/usr/bin/env",         "-u",        "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
            "VX_REQUESTER_ANSWERS", PlayerPath()};
        if (*help) command.push_back(help);
        RunResult run = RunProgram(command);
        EXPECT_EQ(run.status, 1) << help;
        for (const char *part :
             {"No applet to run: none was named, and no file requester can open to choose one: there is no "
              "window system (neither DISPLAY nor WAYLAND_DISPLAY is set).\n",
              "Name the applet on the command line:\n  veltrixon APPLET [-OPTION [VALUE]]...\n", " -WINDOW ",
              " -WINWIDTH <width> ", " -BACKFILL <mode> (color|gradient|texture|picture)", " -SOFTTIMER\n"})
            EXPECT_NE(run.output.find(part), std::string::npos) << help << " lacks " << part << ":\n"
                                                                << run.output;
    }
}

// An applet cut short ends with "Unexpected end of file!" naming the applet, on the console
// and in the requester, and the compiled script that runs past the end of the file; one too
// short for its magic, with the failed read, names it too.
TEST_F(PlayerErrorReport, ACutAppletIsNamed)
{
    vxpack::Declaration warning;
    warning.type = vxpack::kWarning;
    warning.name = "careful";
    const vxpack::Bytes script = PrintChunk("never");
    const vxpack::Bytes whole =
        vxpack::AppletBuilder().Name("cut").Declarations({warning}).Script(script).Build();
    const size_t scriptAt = whole.size() - script.size();
    const std::string cutShort = "Unexpected end of file!";
    const std::string noMagic = "Could not read all characters from file!\nCheck if it is read protected!";
    auto inScript = [&](size_t cut) {
        return cutShort + "\nthe compiled script of " + std::to_string(script.size()) +
               " bytes runs past the end of the file (" + std::to_string(cut - scriptAt) + " bytes left)";
    };
    struct Case {
        size_t cut;
        std::string message;
    } cases[] = {{2, noMagic},
                 {4, cutShort},
                 {20, cutShort},
                 {whole.size() / 2, whole.size() / 2 >= scriptAt ? inScript(whole.size() / 2) : cutShort},
                 {scriptAt - 1, cutShort},
                 {scriptAt, inScript(scriptAt)},
                 {whole.size() - 1, inScript(whole.size() - 1)}};
    reqtest::ScriptedRequesters requesters;
    for (const Case &c : cases) {
        const std::string path = dir_.File("cut.vxa");
        WriteBytes(path, vxpack::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.cut)));
        RunResult printed = RunPlayer({path, "-QUIET", "-DEBUGDEVICE", "console"});
        EXPECT_NE(printed.status, 0) << c.cut;
        EXPECT_EQ(printed.output, path + ": " + c.message + "\n") << c.cut;

        requesters.Answer({"button 0"});
        RunPlayer({path, "-QUIET"});
        const auto log = requesters.Log();
        ASSERT_EQ(log.size(), 1u) << c.cut;
        std::string shown = c.message;
        for (size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 2)
            shown.replace(at, 1, "\\n");
        EXPECT_EQ(log[0].at("body"), shown + "\\nFile: cut.vxa (current line: -1)") << c.cut;
    }
}

} // namespace
