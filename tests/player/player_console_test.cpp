// Whole runs of the built player that look at its console: the print commands, the call
// trace of DEBUGOUTPUT and NODEBUG, and End's exit status.
#include "support/player_test_support.h"

using namespace playertest;

namespace
{

class PlayerConsole : public ::testing::Test
{
  protected:
    void SetUp() override { SKIP_WITHOUT_PLAYER(); }

    // An applet whose main chunk is the assembly text (ending with its return).
    std::string Applet(const std::string &name, const std::string &code)
    {
        std::string path = dir_.File(name);
        WriteBytes(path, vxpack::AppletBuilder().Script(vxasm::Assemble(code)).Build(false));
        return path;
    }

    TempDir dir_;
};

// A call of the global command with the arguments (each an assembler constant or "nil").
std::string Call(const std::string &command, const std::vector<std::string> &args)
{
    std::string code = "    getglobal r0 \"" + command + "\"\n";
    for (size_t i = 0; i < args.size(); ++i) {
        std::string r = "r" + std::to_string(i + 1);
        code += args[i] == "nil" ? "    loadnil " + r + " " + r + "\n"
                                 : "    loadconst " + r + " " + args[i] + "\n";
    }
    return code + "    call r0 " + std::to_string(args.size() + 1) + " 1\n";
}

TEST_F(PlayerConsole, PrintCommandsJoinTheirValuesAndTheNRFormsAddNoLineFeed)
{
    std::string path = Applet("print.vxa", Call("consoleprint", {"1", "\"two\"", "nil", "2.5"}) +
                                               Call("consoleprintnr", {"\"a\"", "\"b\""}) +
                                               Call("debugprintnr", {"\"-c\""}) +
                                               Call("debugprint", {"\"100% %s %d\""}) + "    return r0 1\n");
    RunResult run = RunPlayer({path, "-QUIET"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "1 two Nil 2.5\na b-c100% %s %d\n");
    // With NODEBUG the debug forms print nothing, the console forms still do.
    EXPECT_EQ(RunPlayer({path, "-QUIET", "-NODEBUG"}).output, "1 two Nil 2.5\na b");
}

TEST_F(PlayerConsole, PrintedTextIsConvertedFromIso88591)
{
    // "\xE4" is one ISO-8859-1 character; the console gets its UTF-8 bytes.
    std::string path =
        Applet("latin1.vxa", Call("consoleprint", {"\"gr\\xE4n\"", "\"\\xFF\""}) + "    return r0 1\n");
    RunResult run = RunPlayer({path, "-QUIET", "-ENCODING", "iso8859_1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "gr\xC3\xA4n \xC3\xBF\n");
}

TEST_F(PlayerConsole, CallTraceFollowsDebugOutputAndNoDebug)
{
    std::string path = Applet("trace.vxa", Call("consoleprint", {"\"x\""}) + "    return r0 1\n");
    RunResult traced = RunPlayer({path, "-QUIET", "-DEBUGOUTPUT"});
    EXPECT_NE(traced.output.find("Now calling consoleprint() with arguments #1=(STRING)\"x\""),
              std::string::npos)
        << traced.output;
    RunResult silenced = RunPlayer({path, "-QUIET", "-DEBUGOUTPUT", "-NODEBUG"});
    EXPECT_EQ(silenced.output, "x\n");

    // Switched by the script: only the calls between DebugOutput(1) and DebugOutput(0) show.
    std::string switched =
        Applet("switch.vxa", Call("consoleprint", {"\"before\""}) + Call("debugoutput", {"1"}) +
                                 Call("consoleprint", {"\"during\""}) + Call("debugoutput", {"0"}) +
                                 Call("consoleprint", {"\"after\""}) + "    return r0 1\n");
    RunResult run = RunPlayer({switched, "-QUIET"});
    EXPECT_NE(run.output.find("Now calling consoleprint() with arguments #1=(STRING)\"during\""),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("(STRING)\"before\""), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("(STRING)\"after\""), std::string::npos) << run.output;
}

TEST_F(PlayerConsole, EndTakesANumberArgument)
{
    struct Case {
        std::string argument;
        int status;
        const char *message;
    } cases[] = {
        {"\"7\"", 7, nullptr}, // a numeric text converts
        {"nil", 0, nullptr},   // nil is 0, as for every number argument
        {"\"soon\"", 1, "Number expected in argument 1!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        RunResult run =
            RunPlayer({Applet("end.vxa", Call("end", {c.argument}) + "    return r0 1\n"), "-QUIET"});
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.message) {
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        }
    }
}

} // namespace
