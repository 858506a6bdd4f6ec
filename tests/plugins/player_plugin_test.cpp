// Whole runs of the built player whose applet calls a command of a library plug-in, found
// in the Plugins folder beside the executable and linked into the executable's payload; and
// of one whose plug-in, built without unwind tables, fails an argument check.
#include "support/player_test_support.h"

#include "vxlink/vxlink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace playertest;

namespace
{

std::string FixturePath(const std::string &file)
{
    return std::string(VX_BINARY_DIR) + "/plugin-fixtures/" + file;
}

// Prints testlib.add(2, 3).
vxpack::Bytes AddingApplet()
{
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

class PlayerPlugin : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PLAYER();
        library_ = ReadBytes(FixturePath("testlib.vxp"));
        if (library_.empty()) GTEST_SKIP() << "the test plug-ins are not built";
    }

    // Runs an executable whose temporary files go to a folder of the test, checked empty after.
    RunResult RunWithTempFolder(const std::string &exe, const std::string &applet = "")
    {
        WriteText(exe + ".ini", "TEMPDIR = \"" + tmp_.path() + "\"\n");
        RunResult run = applet.empty() ? RunProgram({exe}) : RunProgram({exe, applet});
        EXPECT_TRUE(tmp_.Entries().empty()) << "temporary files left behind";
        return run;
    }

    std::vector<uint8_t> library_;
    TempDir dir_;
    TempDir tmp_;
};

TEST_F(PlayerPlugin, AppletCallsACommandOfAPluginInThePluginsFolder)
{
    std::string exe = dir_.File("veltrixon");
    WriteBytes(exe, ReadBytes(PlayerPath()));
    chmod(exe.c_str(), 0755);
    mkdir(dir_.File("Plugins").c_str(), 0755);
    WriteBytes(dir_.File("Plugins/testlib.vxp"), library_);
    std::string applet = dir_.File("adds.vxa");
    WriteBytes(applet, AddingApplet());
    RunResult run = RunWithTempFolder(exe, applet);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\n5\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Loading plugin testlib.vxp...done\n"), std::string::npos) << run.output;
}

TEST_F(PlayerPlugin, LinkedAppletCallsACommandOfALinkedPlugin)
{
    const std::vector<uint8_t> player = ReadBytes(PlayerPath());
    for (bool compressed : {false, true}) {
        std::string exe = dir_.File(compressed ? "linkedz" : "linked");
        WriteBytes(exe, vxlink::Link(player, AddingApplet(), {{"testlib", library_}}, compressed));
        chmod(exe.c_str(), 0755);
        RunResult run = RunWithTempFolder(exe);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "5\n") << "compressed " << compressed;
    }
}

// plugerr.twice({}) at line 3 of "bad.vxs", after a line that prints.
vxpack::Bytes FailingCheckApplet()
{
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
    EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
}

} // namespace
