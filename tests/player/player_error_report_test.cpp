// What a run that fails tells its user, through the built player: where a script error is
// (requester and console alike, with and without the applet's line map), why a run that
// names no applet does nothing, and which file an applet cut short is.
#include "support/player_test_support.h"
#include "support/scripted_requesters_fixture.h"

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
// and in the requester; one too short for its magic, with the failed read, names it too.
TEST_F(PlayerErrorReport, ACutAppletIsNamed)
{
    vxpack::Declaration warning;
    warning.type = vxpack::kWarning;
    warning.name = "careful";
    const vxpack::Bytes whole =
        vxpack::AppletBuilder().Name("cut").Declarations({warning}).Script(PrintChunk("never")).Build();
    const std::string cutShort = "Unexpected end of file!";
    const std::string noMagic = "Could not read all characters from file!\nCheck if it is read protected!";
    struct Case {
        size_t cut;
        const std::string &message;
    } cases[] = {{2, noMagic},
                 {4, cutShort},
                 {20, cutShort},
                 {whole.size() / 2, cutShort},
                 {whole.size() - 1, cutShort}};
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
