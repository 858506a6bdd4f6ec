// Whole runs of the built player: exit status, console output, options from the command line
// and the configuration file, compressed and linked applets, and what is left behind.
#include "support/player_test_support.h"
#include "support/scripted_requesters_fixture.h"

#include "player/options.h"
#include "vxlink/vxlink.h"

using namespace playertest;

namespace
{

// Starts the built player as a separate process on applets assembled for the test, and judges each
// run by its exit status, its captured output and the files it leaves. Applet writes the built
// bytes into dir_ and returns the path for RunPlayer; the linking tests join applet and player
// image with vxlink::Link and start the result through RunProgram. tmp_ is handed to the player as
// its temporary folder, so a file left behind shows up as an entry there. GoogleTest makes a new
// fixture for each test, so both folders are fresh and only the player image is shared.
class PlayerRun : public ::testing::Test
{
  protected:
    // The player image, read once for every linking test.
    static const vxlink::Bytes &PlayerImage()
    {
        static const vxlink::Bytes image = ReadBytes(PlayerPath());
        return image;
    }

    // A skip raised in SetUp keeps GoogleTest from running the test body, so the tests need no
    // check of their own for the player.
    void SetUp() override { SKIP_WITHOUT_PLAYER(); }

    // The name matters beyond the path: the loading message shows it, and the player looks for its
    // configuration file under it, conf.ini for conf.vxa.
    std::string Applet(const std::string &name, const vxpack::AppletBuilder &builder, bool compressed = false)
    {
        std::string path = dir_.File(name);
        WriteBytes(path, builder.Build(compressed));
        return path;
    }

    // The text goes out through debugprint, so its absence can mean that the script did not run or
    // that NODEBUG silenced it.
    std::string Greeting(const std::string &name = "hello.vxa", bool compressed = false)
    {
        return Applet(name, vxpack::AppletBuilder().Name("hello").Script(PrintChunk("Hello there")),
                      compressed);
    }

    // A folder for the player's temporary files, checked empty at the end of a test.
    std::string TempOption() { return tmp_.path(); }

    TempDir dir_;
    TempDir tmp_;
};

TEST_F(PlayerRun, GreetingPrintsAndExitsZero)
{
    RunResult run = RunPlayer({Greeting()});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("VeltrixonPlayer 8.0 [Linux] [64-bit]"), std::string::npos) << run.output;
    // The message names the applet without its folder, although the player was given the whole
    // path.
    EXPECT_NE(run.output.find("Loading applet hello.vxa...done\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Hello there\n"), std::string::npos);
}

TEST_F(PlayerRun, EndGivesItsCodeAsExitStatus)
{
    std::string path = Applet("end.vxa", vxpack::AppletBuilder().Script(CallChunk("end", "5")));
    EXPECT_EQ(RunPlayer({path, "-QUIET"}).status, 5);
    // Calls End without a code and then debugprint. Exit status 0 alone would also fit a script
    // that ran to its end, so the missing "after" is what proves that End stopped it.
    path = Applet("end0.vxa",
                  vxpack::AppletBuilder().Script(vxasm::Assemble("getglobal r0 \"end\"\ncall r0 1 1\n"
                                                                 "getglobal r0 \"debugprint\"\n"
                                                                 "loadconst r1 \"after\"\ncall r0 2 1\n"
                                                                 "return r0 1\n")));
    RunResult run = RunPlayer({path, "-QUIET"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("after"), std::string::npos) << "End stops the script";
}

TEST_F(PlayerRun, ScriptErrorIsReportedWithItsLineAndExitsNonZero)
{
    // The 7 is the line stored with the call, and the message must show it as "test.vxs:7:".
    std::string path = Applet("bad.vxa", vxpack::AppletBuilder().Script(CallChunk("nosuchcommand", "1", 7)));
    RunResult run = RunPlayer({path, "-QUIET"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("test.vxs:7: Function nosuchcommand() not found!"), std::string::npos)
        << run.output;
}

TEST_F(PlayerRun, CompressedAppletRunsAndItsTemporaryCopyGoes)
{
    std::string path = Greeting("packed.vxa", true);
    RunResult run = RunPlayer({path, "-QUIET", "-TEMPDIR", TempOption()});
    EXPECT_EQ(run.status, 0) << run.output;
    // Comparing the whole output, not searching in it, makes any additional message fail the test.
    EXPECT_EQ(run.output, "Hello there\n");
    EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(PlayerRun, LinkedPlayerRunsItsAppletAloneAndLeavesNothing)
{
    vxpack::Bytes applet = vxpack::AppletBuilder().Script(PrintChunk("linked hello")).Build();
    // Two plug-ins share the name "first", and one is far larger than the others: extraction has
    // to cope with both and remove everything again. The bytes are no loadable libraries, and the
    // run must still end with status 0.
    std::vector<vxlink::Plugin> plugins = {
        {"first", {1, 2, 3}}, {"second", std::vector<uint8_t>(40000, 7)}, {"first", {9}}};
    for (bool compressed : {false, true}) {
        std::string exe = dir_.File(compressed ? "linkedz" : "linked");
        WriteBytes(exe, vxlink::Link(PlayerImage(), applet, plugins, compressed));
        // RunProgram executes this file itself, so it needs the execute permission.
        chmod(exe.c_str(), 0755);
        // The configuration file beside the executable steers the temporary folder.
        WriteText(exe + ".ini", "TEMPDIR = \"" + TempOption() + "\"\n");
        // No arguments are given: the applet comes from the payload, and the temporary folder can
        // come only from the .ini file.
        RunResult run = RunProgram({exe});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "linked hello\n") << "linked mode is quiet";
        EXPECT_TRUE(tmp_.Entries().empty()) << "compressed " << compressed;
    }
    // A start-up that fails after the plug-ins were extracted still removes them.
    vxpack::Declaration brush;
    brush.type = vxpack::kBrush;
    // The test never creates pic.png, so making the brush fails at a point where the payload has
    // already been unpacked.
    brush.name = "pic.png";
    brush.typePart = vxpack::BrushPart();
    vxpack::Bytes failing =
        vxpack::AppletBuilder().Declarations({brush}).Script(PrintChunk("never")).Build(true);
    std::string exe = dir_.File("failing");
    WriteBytes(exe, vxlink::Link(PlayerImage(), failing, plugins, true));
    chmod(exe.c_str(), 0755);
    WriteText(exe + ".ini", "TEMPDIR = \"" + TempOption() + "\"\n");
    RunResult run = RunProgram({exe});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("Cannot read file pic.png"), std::string::npos) << run.output;
    EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(PlayerRun, LinkedPayloadWithAnUnsafePluginNameIsRefused)
{
    vxpack::Bytes applet = vxpack::AppletBuilder().Script(PrintChunk("never")).Build();
    // Each name either holds a path separator or is the parent folder itself. All three rounds
    // reuse one executable name, so executable and .ini file are written anew each time.
    for (const char *name : {"../escape", "a/b", ".."}) {
        std::string exe = dir_.File("unsafe");
        WriteBytes(exe, vxlink::Link(PlayerImage(), applet, {{name, {1}}}, false));
        chmod(exe.c_str(), 0755);
        WriteText(exe + ".ini", "TEMPDIR = \"" + TempOption() + "\"\n");
        RunResult run = RunProgram({exe});
        EXPECT_NE(run.status, 0) << name;
        // The refusal comes while the plug-in is being written out, so the applet's script is
        // never reached.
        EXPECT_NE(run.output.find("Cannot write to file"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("never"), std::string::npos);
        EXPECT_TRUE(tmp_.Entries().empty()) << name;
    }
}

TEST_F(PlayerRun, ConfigurationFileOverridesTheCommandLine)
{
    std::string path = Greeting("conf.vxa");
    // The comment line and the section header are skipped, key names need no particular case, and
    // blanks around the equals sign are optional.
    WriteText(dir_.File("conf.ini"), "# settings\n[player]\nquiet = no\nNODEBUG=1\n");
    RunResult run = RunPlayer({path, "-QUIET"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("VeltrixonPlayer"), std::string::npos) << "quiet = no wins over -QUIET";
    EXPECT_EQ(run.output.find("Hello there"), std::string::npos) << "NODEBUG from the file applies";

    // Without -QUIET on the command line, the bare greeting shows that the file alone switched the
    // banner off.
    WriteText(dir_.File("conf.ini"), "QUIET = yes\n");
    run = RunPlayer({path});
    EXPECT_EQ(run.output, "Hello there\n");

    // A key may not begin with a digit; the error ends the start instead of skipping the line.
    WriteText(dir_.File("conf.ini"), "9QUIET = yes\n");
    run = RunPlayer({path});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("Syntax error in configuration file!"), std::string::npos) << run.output;
}

TEST_F(PlayerRun, NoDebugSilencesDebugPrintButNotConsolePrint)
{
    std::string debug = Applet("debug.vxa", vxpack::AppletBuilder().Script(PrintChunk("debug text")));
    // The percent sign at the end shows that the text is printed as it stands and not taken for a
    // printf format.
    std::string console =
        Applet("console.vxa", vxpack::AppletBuilder().Script(CallChunk("consoleprint", "\"console 100%\"")));
    EXPECT_EQ(RunPlayer({debug, "-QUIET", "-NODEBUG"}).output, "");
    EXPECT_EQ(RunPlayer({console, "-QUIET", "-NODEBUG"}).output, "console 100%\n");
}

TEST_F(PlayerRun, BadStartsExitNonZeroWithTheirMessage)
{
    std::string notApplet = dir_.File("text.vxa");
    WriteText(notApplet, "just some text, not an applet");
    // Two bytes end before the player has read what it needs to recognize an applet, so the
    // message differs from the one for a longer file with wrong content.
    std::string tooShort = dir_.File("short.vxa");
    WriteText(tooShort, "VX");
    // A folder is no applet, and the message says it is a folder, however it is spelt.
    const std::string folder = dir_.path() + "/ is no Veltrixon applet!";
    struct Case {
        std::vector<std::string> args;
        // Does not own its text: the folder cases point into the string above, which has to
        // outlive the table.
        const char *message;
    } cases[] = {
        {{dir_.File("missing.vxa")}, "does not exist!"},
        {{dir_.path()}, folder.c_str()},
        {{dir_.path() + "/"}, folder.c_str()},
        {{notApplet}, "text.vxa is no Veltrixon applet!"},
        {{tooShort}, "Could not read all characters"},
        {{Greeting(), "-WINWIDTH"}, "Wrong arguments specified!"},
        {{Greeting(), "-ENCODING", "ebcdic"}, "Encoding not recognized!"},
        {{Greeting(), "-AUTOSCALE", "-LAYERSCALE"}, "Invalid parameter for console argument!"},
        {{Greeting(), "-SETCONSTANTS", "A|"}, "Wrong arguments specified!"},
        {{Greeting(), "-REQUIREPLUGINS", "zip"}, "This program requires zip"},
    };
    // Besides the unreadable applets, the table covers an option without its value, an unknown
    // encoding, two scaling options that exclude each other, a constant that breaks off after its
    // separator and a plug-in that is not there.
    for (const Case &c : cases) {
        RunResult run = RunPlayer(c.args);
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// --help and -h print how to run an applet and every option of the parser's table, and the
// run ends well, with a desktop (where a file requester would open to choose the applet) or
// without one. Behind an applet, -h is the applet's own option, and -HELP has no effect.
TEST_F(PlayerRun, HelpPrintsTheUsageAndEveryOption)
{
    reqtest::ScriptedRequesters requesters;
    for (const char *help : {"--help", "-h"}) {
        for (bool desktop : {true, false}) {
            SCOPED_TRACE(std::string(help) + (desktop ? " with a desktop" : " without one"));
            // Both display variables are removed in every round, so "desktop" here means only that
            // the scripted requesters can answer; no real display is used.
            std::vector<std::string> command = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
            if (!desktop) command.insert(command.end(), {"-u", "VX_REQUESTER_ANSWERS"});
            command.insert(command.end(), {PlayerPath(), help});
            // If a requester did open, this answer would cancel it, and the log checked below
            // would no longer be empty.
            requesters.Answer({"cancel"});
            RunResult run = RunProgram(command);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(requesters.Log().empty()) << "a file requester opened";
            // rfind with position 0 tests the start of the output, so nothing may be printed
            // before the usage line.
            EXPECT_EQ(run.output.rfind("Usage: veltrixon APPLET [-OPTION [VALUE]]...\n", 0), 0u)
                << run.output;
            // The entry with a null name ends the table. Reading the parser's own table means that
            // a new option is checked without a change here.
            for (const PlayerOption *option = kPlayerOptions; option->name; ++option) {
                std::string item = std::string(" -") + option->name;
                if (option->takesValue) item += std::string(" ") + option->placeholder;
                EXPECT_NE(run.output.find(item), std::string::npos) << item << " is missing:\n" << run.output;
            }
        }
    }
    for (const char *option : {"-h", "-HELP"}) {
        RunResult run = RunPlayer({Greeting(), "-QUIET", option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.output, "Hello there\n") << option;
    }
}

TEST_F(PlayerRun, OverlongCommandLineIsRefusedNotCut)
{
    RunResult run = RunPlayer({Greeting(), "-QUIET", std::string(5000, 'x')});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("Wrong arguments specified!"), std::string::npos);
    EXPECT_EQ(run.output.find("Hello there"), std::string::npos);
}

TEST_F(PlayerRun, DeclaredObjectFailureNamesTheCommandAndCleansUp)
{
    vxpack::Declaration brush;
    brush.type = vxpack::kBrush;
    brush.id = 1;
    brush.name = "pic.png";
    brush.line = 12;
    brush.typePart = vxpack::BrushPart();
    // Compression makes the player unpack a temporary copy, so the empty folder at the end proves
    // that a failed start cleans up too.
    std::string path = Applet(
        "declares.vxa", vxpack::AppletBuilder().Declarations({brush}).Script(PrintChunk("never")), true);
    RunResult run = RunPlayer({path, "-QUIET", "-TEMPDIR", TempOption()});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("Cannot read file pic.png"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(":12:"), std::string::npos) << "the declaration line: " << run.output;
    EXPECT_EQ(run.output.find("never"), std::string::npos);
    EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(PlayerRun, WarningsPrintAfterTheObjectsUnlessNoDebug)
{
    // A declaration of this type makes no object; its name is the text to print.
    vxpack::Declaration warning;
    warning.type = vxpack::kWarning;
    warning.name = "mind the gap";
    std::string path =
        Applet("warn.vxa", vxpack::AppletBuilder().Declarations({warning}).Script(PrintChunk("run")));
    // The exact output also fixes the order: the warning comes before the script's first line.
    EXPECT_EQ(RunPlayer({path, "-QUIET"}).output, "*** WARNING mind the gap ***\nrun\n");
    EXPECT_EQ(RunPlayer({path, "-QUIET", "-NODEBUG"}).output, "");
}

TEST_F(PlayerRun, UnknownOptionsPassOnAndKnownOnesNeedNoCase)
{
    // If -quiet in lower case were not recognized, the banner would break the exact comparison.
    // The unknown options, with or without a value, must not stop the run.
    RunResult run = RunPlayer({Greeting(), "-foo", "bar", "-quiet", "-Baz"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Hello there\n");
}

} // namespace
