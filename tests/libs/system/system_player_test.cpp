// Whole runs of the built player: preferences saved by one run and loaded by the next, a
// damaged preferences file refused with its code while the run goes on, and a library
// plug-in loaded at run time, called and listed.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace playertest;

namespace
{

// Builds a small applet from assembler text, runs the built player on it and judges the run by its
// exit status and printed output. Runs within a test share nothing but the configuration folder,
// which is how preferences pass from one to the next. The identifier below goes into the applet's
// header and is also the name of the preferences file, so both uses must stay the same.
constexpr const char *kIdentifier = "org.example.prefs";

// Runs the player on the applet with XDG_CONFIG_HOME in the test's folder.
class PlayerSystemTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PLAYER();
        // The last argument replaces a value already set, so a test does not read or write the
        // user's own preferences.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Each call writes the same file name again, so only the latest applet exists at a time. The
    // script must be accepted by the assembler before the player starts.
    RunResult Run(const std::string &script, std::vector<std::string> arguments = {})
    {
        const std::string name = "applet.vxa";
        std::string applet = dir_.File(name);
        WriteBytes(applet, vxpack::AppletBuilder()
                               .Script(vxasm::Assemble(script))
                               .Name("Prefs test")
                               .HeaderString(34, kIdentifier)
                               .Build());
        // The applet's path has to come first, ahead of the options meant for the script. The
        // vector is a copy, so the caller's list is unchanged.
        arguments.insert(arguments.begin(), applet);
        return RunPlayer(arguments);
    }
    // Gives the path where the player is expected to keep the file; it holds only for applets made
    // by Run, which carry kIdentifier.
    std::string PrefsFile() const
    {
        return config_.path() + "/Quillonex/Veltrixon/Preferences/" + kIdentifier;
    }

    TempDir dir_;
    TempDir config_;
};

TEST_F(PlayerSystemTest, PreferencesSurviveFromOneRunToTheNext)
{
    // In call, the second operand is the number of arguments plus one and the third the number of
    // results plus one: "call r1 2 1" passes r2 and keeps nothing.
    RunResult save = Run(R"asm(
    newtable r0 0 0
    settable r0 "greeting" "hello"
    settable r0 "count" 7
    getglobal r1 "saveprefs"
    move r2 r0
    call r1 2 1
    return r0 1
)asm");
    ASSERT_EQ(save.status, 0) << save.output;
    // Checked between the runs, so that a failed save is not taken for a failed load.
    ASSERT_TRUE(std::filesystem::exists(PrefsFile()));
    RunResult load = Run(R"asm(
    newtable r0 0 0
    getglobal r1 "loadprefs"
    move r2 r0
    call r1 2 1
    getglobal r1 "debugprint"
    gettable r2 r0 "greeting"
    gettable r3 r0 "count"
    call r1 3 1
    return r0 1
)asm");
    EXPECT_EQ(load.status, 0) << load.output;
    // The second script starts with an empty table, so both values can only come from the file.
    EXPECT_NE(load.output.find("hello 7\n"), std::string::npos) << load.output;
}

TEST_F(PlayerSystemTest, ADamagedFileIsRefusedAndTheRunGoesOn)
{
    // No run has saved anything yet, so the folders have to be made by hand.
    std::filesystem::create_directories(std::filesystem::path(PrefsFile()).parent_path());
    WriteText(PrefsFile(), "JUNKJUNK");
    // The callerr form puts the error code into r1 and goes on, so the code can be printed with
    // the text that follows it.
    RunResult run = Run(R"asm(
    newtable r0 0 0
    getglobal r1 "loadprefs"
    move r2 r0
    callerr r1 2 2
    getglobal r2 "debugprint"
    move r3 r1
    loadconst r4 "still running"
    call r2 3 1
    return r0 1
)asm");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("1577 still running\n"), std::string::npos) << run.output;
    // Without the error form the run ends with the message and a failing status.
    RunResult ended = Run(R"asm(
    newtable r0 0 0
    getglobal r1 "loadprefs"
    move r2 r0
    call r1 2 1
    return r0 1
)asm");
    EXPECT_NE(ended.status, 0);
    EXPECT_NE(ended.output.find("File format error!"), std::string::npos) << ended.output;
}

TEST_F(PlayerSystemTest, LoadPluginAtRunTimeThenCallAndListIt)
{
    std::vector<uint8_t> library = ReadBytes(std::string(VX_BINARY_DIR) + "/plugin-fixtures/testlib.vxp");
    if (library.empty()) GTEST_SKIP() << "the test plug-ins are not built";
    WriteBytes(dir_.File("testlib.vxp"), library);
    // The path is spliced into the script text and has no extension, which loadplugin adds itself.
    RunResult run = Run(R"asm(
    getglobal r0 "loadplugin"
    loadconst r1 ")asm" +
                        dir_.File("testlib") + R"asm("
    call r0 2 1
    getglobal r0 "testlib"
    gettable r0 r0 "add"
    loadconst r1 2
    loadconst r2 3
    call r0 3 2
    getglobal r1 "getplugins"
    call r1 1 2
    gettable r1 r1 0
    gettable r2 r1 "capabilities"
    gettable r3 r1 "modulename"
    getglobal r4 "debugprint"
    move r5 r0
    move r6 r2
    move r7 r3
    call r4 4 1
    return r0 1
)asm");
    EXPECT_EQ(run.status, 0) << run.output;
    // The line holds 2 + 3 = 5, then the capability bits 1024 + 2 = 1026, then the module name.
    EXPECT_NE(run.output.find("5 1026 testlib\n"), std::string::npos) << run.output;
}

TEST_F(PlayerSystemTest, CommandLineProgramAndApplicationQueries)
{
    // The first call returns three values: the table of options in r0 and two more in r1 and r2,
    // which are moved behind the options before printing. Later the identifier is read before the
    // title, because the title overwrites r1, the table both come from.
    RunResult run = Run(R"asm(
    getglobal r0 "getcommandline"
    call r0 1 4
    gettable r3 r0 0
    gettable r4 r3 "arg"
    gettable r5 r3 "param"
    gettable r3 r0 1
    gettable r6 r3 "arg"
    gettable r7 r3 "param"
    getglobal r3 "debugprint"
    move r8 r1
    move r9 r2
    call r3 7 1
    getglobal r0 "getprograminfo"
    call r0 1 2
    getglobal r1 "getapplicationinfo"
    call r1 1 2
    gettable r2 r1 "identifier"
    gettable r1 r1 "title"
    getglobal r3 "getfileargument"
    call r3 1 2
    getglobal r4 "debugprint"
    move r5 r0
    move r6 r1
    move r7 r2
    move r8 r3
    call r4 5 1
    return r0 1
)asm",
                        {"-mode", "fast", "-verbose"});
    EXPECT_EQ(run.status, 0) << run.output;
    // Options arrive in capitals and without the dash. The second has no parameter, and its empty
    // text leaves two spaces in a row.
    EXPECT_NE(run.output.find("MODE fast VERBOSE  2 1\n"), std::string::npos) << run.output;
    // The file argument is the applet's own path, which Run put first.
    EXPECT_NE(run.output.find("1 Prefs test org.example.prefs " + dir_.File("applet.vxa") + "\n"),
              std::string::npos)
        << run.output;
}

} // namespace
