// Whole runs of the built player whose applet calls a command of a library plug-in, found
// in the Plugins folder beside the executable and linked into the executable's payload; and
// of one whose plug-in, built without unwind tables, fails an argument check.
#include "support/player_test_support.h"
#include "support/scripted_requesters_fixture.h"

#include "vxlink/vxlink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace playertest;

namespace
{

// Builds a path below the build tree without checking that the file exists; a plug-in that was not
// built shows up later as an empty read.
std::string FixturePath(const std::string &file)
{
    return std::string(VX_BINARY_DIR) + "/plugin-fixtures/" + file;
}

// Prints testlib.add(2, 3).
vxpack::Bytes AddingApplet()
{
    // A call's two numbers are the arguments plus one and the results plus one: "call r1 3 2"
    // passes r2 and r3 and leaves one result in r1, where the function stood. The sum must then
    // move to r3, since debugprint sits in r2 and takes its argument from the register after it.
    return vxpack::AppletBuilder()
        .Script(vxasm::Assemble(R"(
            getglobal r0 "testlib"
            gettable r1 r0 "add"
            loadconst r2 2
            loadconst r3 3
            call r1 3 2
            getglobal r2 "debugprint"
            move r3 r1
            call r2 2 1
            return r0 1
        )"))
        .Build();
}

// Each test gets two folders of its own: dir_ for the executable, its applet and its Plugins
// folder, and tmp_ for what the player writes while it runs. Keeping them apart lets
// RunWithTempFolder demand that tmp_ be empty afterwards.
class PlayerPlugin : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping has to happen here in SetUp, where it also keeps the test's body from running,
        // so the bodies can rely on a player and a non-empty library_.
        SKIP_WITHOUT_PLAYER();
        library_ = ReadBytes(FixturePath("testlib.vxp"));
        if (library_.empty()) GTEST_SKIP() << "the test plug-ins are not built";
    }

    // Runs an executable whose temporary files go to a folder of the test, checked empty after.
    RunResult RunWithTempFolder(const std::string &exe, const std::string &applet = "")
    {
        // The settings file takes the executable's full name plus ".ini" and must be there before
        // the start. With no applet given, the executable runs alone, which is how a linked one is
        // started.
        WriteText(exe + ".ini", "TEMPDIR = \"" + tmp_.path() + "\"\n");
        RunResult run = applet.empty() ? RunProgram({exe}) : RunProgram({exe, applet});
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value; the
        // caller still gets the output to check.
        EXPECT_TRUE(tmp_.Entries().empty()) << "temporary files left behind";
        return run;
    }

    std::vector<uint8_t> library_;
    TempDir dir_;
    TempDir tmp_;
};

TEST_F(PlayerPlugin, AppletCallsACommandOfAPluginInThePluginsFolder)
{
    // The player is copied so that the folder beside the executable belongs to the test. The copy
    // needs its execute permission set before it can be started.
    std::string exe = dir_.File("veltrixon");
    WriteBytes(exe, ReadBytes(PlayerPath()));
    chmod(exe.c_str(), 0755);
    mkdir(dir_.File("Plugins").c_str(), 0755);
    WriteBytes(dir_.File("Plugins/testlib.vxp"), library_);
    std::string applet = dir_.File("adds.vxa");
    WriteBytes(applet, AddingApplet());
    RunResult run = RunWithTempFolder(exe, applet);
    EXPECT_EQ(run.status, 0) << run.output;
    // The newlines on both sides demand a line that is just 5; the output also holds the loading
    // messages, so a bare digit would prove less.
    EXPECT_NE(run.output.find("\n5\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Loading plugin testlib.vxp...done\n"), std::string::npos) << run.output;
}

TEST_F(PlayerPlugin, LinkedAppletCallsACommandOfALinkedPlugin)
{
    // No Plugins folder is made here, so testlib can come from nothing but the executable's
    // payload, once stored as it is and once compressed.
    const std::vector<uint8_t> player = ReadBytes(PlayerPath());
    for (bool compressed : {false, true}) {
        std::string exe = dir_.File(compressed ? "linkedz" : "linked");
        WriteBytes(exe, vxlink::Link(player, AddingApplet(), {{"testlib", library_}}, compressed));
        chmod(exe.c_str(), 0755);
        RunResult run = RunWithTempFolder(exe);
        EXPECT_EQ(run.status, 0) << run.output;
        // The whole output is compared: a linked program prints its result with no loading line
        // before it.
        EXPECT_EQ(run.output, "5\n") << "compressed " << compressed;
    }
}

// A plug-in whose InitLibrary or RequirePlugin fails, loaded at start-up from the Plugins
// folder or by name when the applet requires it: the error's message names the plug-in and
// the stage, on the console and in the requester, and no progress line says "done" for the
// step that failed.
TEST_F(PlayerPlugin, AFailedStartUpStageNamesThePluginAndTheStage)
{
    // The cases refer to these two strings by reference, so they must stay alive as long as the
    // table does. The last line of each gives the file, then the plug-in's name and version, then
    // the stage.
    const std::string initFailed = "Wrong usage/parameters for this command!\nRead the documentation!\n"
                                   "Plugin initfails.vxp (initfails 2.4) failed in InitLibrary";
    const std::string requireFailed =
        "Wrong arguments specified!\nPlugin requirefails.vxp (requirefails 2.4) failed in RequirePlugin";
    // Two stages, each met in two ways. A leading underscore keeps a file from being loaded at
    // start-up, so requiring it by name does the loading; the messages still show the name without
    // the underscore.
    struct Case {
        const char *what;
        const char *file;    // in the Plugins folder
        const char *require; // -REQUIREPLUGINS, or nullptr
        std::string line;    // the console's progress line
        const std::string &message;
    } cases[] = {
        {"InitLibrary at start-up", "initfails.vxp", nullptr,
         "Loading plugin initfails.vxp...done\nCalling InitLibrary of plugin initfails.vxp...failed\n",
         initFailed},
        {"InitLibrary loaded by name", "_initfails.vxp", "initfails",
         "Loading plugin initfails.vxp...failed\n", initFailed},
        {"RequirePlugin of a loaded plug-in", "requirefails.vxp", "requirefails",
         "Calling RequirePlugin of plugin requirefails.vxp...failed\n", requireFailed},
        {"RequirePlugin loaded by name", "_requirefails.vxp", "requirefails",
         "Loading plugin requirefails.vxp...failed\n", requireFailed},
    };
    std::string exe = dir_.File("veltrixon");
    WriteBytes(exe, ReadBytes(PlayerPath()));
    chmod(exe.c_str(), 0755);
    std::string applet = dir_.File("adds.vxa");
    WriteBytes(applet, AddingApplet());
    reqtest::ScriptedRequesters requesters;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case, or the failing plug-in of the case before would be
        // found again and fail first.
        std::filesystem::remove_all(dir_.File("Plugins"));
        mkdir(dir_.File("Plugins").c_str(), 0755);
        // The underscore belongs to the installed name alone: "_initfails.vxp" is a copy of the
        // fixture "initfails.vxp".
        const std::string fixture = std::string(c.file[0] == '_' ? c.file + 1 : c.file);
        WriteBytes(dir_.File("Plugins/") + c.file, ReadBytes(FixturePath(fixture)));
        std::vector<std::string> args = {exe, applet};
        if (c.require) args.insert(args.end(), {"-REQUIREPLUGINS", c.require});

        // The same command line runs twice: this copy sends the error to the console, the plain
        // one brings up the requester.
        std::vector<std::string> console = args;
        console.insert(console.end(), {"-DEBUGDEVICE", "console"});
        RunResult printed = RunProgram(console);
        EXPECT_NE(printed.status, 0);
        EXPECT_NE(printed.output.find(c.line), std::string::npos) << printed.output;
        EXPECT_NE(printed.output.find(c.message + "\n"), std::string::npos) << printed.output;
        EXPECT_EQ(printed.output.find("\n5\n"), std::string::npos) << printed.output;

        requesters.Answer({"button 0"});
        RunResult shown = RunProgram(args);
        EXPECT_NE(shown.status, 0);
        const auto log = requesters.Log();
        ASSERT_EQ(log.size(), 1u) << shown.output;
        std::string body = c.message;
        // The log writes a newline as a backslash and an n, so the expected text is changed to
        // match. Stepping by 2 resumes behind the two characters just put in.
        for (size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += 2)
            body.replace(at, 1, "\\n");
        // Position 0 means that the body begins with the message; more text may follow it.
        EXPECT_EQ(log[0].at("body").find(body), 0u) << log[0].at("body");
    }
}

// plugerr.twice({}) at line 3 of "bad.vxs", after a line that prints.
vxpack::Bytes FailingCheckApplet()
{
    // The two prints stand on either side of the failing call: the first shows that the script got
    // that far, the second would show that it went on. The line directive before the call gives
    // the error its position, bad.vxs:3.
    return vxpack::AppletBuilder()
        .Script(vxasm::Assemble(R"(
            .source "bad.vxs"
            .line 2
            getglobal r1 "debugprint"
            loadconst r2 "reached"
            call r1 2 1
            .line 3
            getglobal r0 "plugerr"
            gettable r0 r0 "twice"
            newtable r1 0 0
            call r0 2 1
            getglobal r1 "debugprint"
            loadconst r2 "not reached"
            call r1 2 1
            return r0 1
        )"))
        .Build();
}

TEST_F(PlayerPlugin, AnArgumentErrorInAPluginBuiltWithoutUnwindTablesEndsTheRunWithItsMessage)
{
    std::vector<uint8_t> plugin = ReadBytes(FixturePath("plugerrbare.vxp"));
    // A missing file is a failure here and no skip, since SetUp has already found that the test
    // plug-ins are built.
    ASSERT_FALSE(plugin.empty());
    std::string exe = dir_.File("veltrixon");
    WriteBytes(exe, ReadBytes(PlayerPath()));
    chmod(exe.c_str(), 0755);
    mkdir(dir_.File("Plugins").c_str(), 0755);
    WriteBytes(dir_.File("Plugins/plugerrbare.vxp"), plugin);
    std::string applet = dir_.File("bad.vxa");
    WriteBytes(applet, FailingCheckApplet());
    RunResult run = RunWithTempFolder(exe, applet);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("\nreached\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("bad.vxs:3: Number expected in argument 1!"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
    // The C++ runtime prints "terminate called" when an exception finds no way to a handler, as
    // happens when it meets a frame without unwind tables.
    EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
}

} // namespace
