// The vxpack command: each header flag lands where the player reads it, so that an applet
// packed with an identifier keeps its preferences under it.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace playertest;

namespace
{

std::string VxpackPath()
{
    return std::string(VX_BINARY_DIR) + "/bin/vxpack";
}

TEST(Vxpack, HeaderFlagsLandWhereThePlayerReadsThem)
{
    SKIP_WITHOUT_PLAYER();
    if (access(VxpackPath().c_str(), X_OK) != 0) GTEST_SKIP() << "vxpack is not built";
    TempDir dir;
    TempDir config;
    WriteBytes(dir.File("main.vxc"), vxasm::Assemble(R"asm(
    getglobal r0 "getapplicationinfo"
    call r0 1 2
    getglobal r1 "debugprint"
    gettable r2 r0 "title"
    gettable r3 r0 "version"
    gettable r4 r0 "author"
    gettable r5 r0 "description"
    gettable r6 r0 "identifier"
    loadconst r7 "|"
    gettable r8 r0 "copyright"
    call r1 8 1
    newtable r1 0 0
    settable r1 "kept" "yes"
    getglobal r2 "saveprefs"
    move r3 r1
    call r2 2 1
    return r0 1
)asm"));
    RunResult pack = RunProgram({VxpackPath(), dir.File("main.vxc"), "-o", dir.File("applet.vxa"), "--name",
                                 "Title", "--version-text", "1.2", "--author", "Ann", "--description",
                                 "About", "--identifier", "org.example.packed"});
    ASSERT_EQ(pack.status, 0) << pack.output;

    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    RunResult run = RunPlayer({dir.File("applet.vxa")});
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.status, 0) << run.output;
    // Nothing was given as the copyright: it stays empty.
    size_t at = run.output.find("Title ");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::string line = run.output.substr(at, run.output.find('\n', at) - at);
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, "Title 1.2 Ann About org.example.packed |");
    EXPECT_TRUE(
        std::filesystem::exists(config.path() + "/Quillonex/Veltrixon/Preferences/org.example.packed"));
}

} // namespace
