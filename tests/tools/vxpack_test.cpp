// The vxpack command: each header flag lands where the player reads it, so that an applet
// packed with an identifier keeps its preferences under it; the chunk's line map goes in, so
// that an error names the file and line the author wrote.
#include "support/player_test_support.h"
#include "support/scripted_requesters_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

TEST(Vxpack, TheChunksLineMapNamesTheFileAndLineOfAnError)
{
    SKIP_WITHOUT_PLAYER();
    if (access(VxpackPath().c_str(), X_OK) != 0) GTEST_SKIP() << "vxpack is not built";
    TempDir dir;
    // Line 7 of err.vxs, inside f, fails; the "=" source of g names no file.
    WriteBytes(dir.File("err.vxc"), vxasm::Assemble(R"asm(
.source "@err.vxs"
.line 2
    closure r0 f
    setglobal r0 "f"
    closure r0 g
.line 3
    getglobal r0 "f"
    call r0 1 1
    return r0 1
.function f
.line 7
    getglobal r0 "filetostring"
    loadconst r1 "nothere.txt"
    call r0 2 1
    return r0 1
.end
.function g
.source "=helper"
.line 12
    return r0 1
.end
)asm"));
    RunResult pack = RunProgram({VxpackPath(), dir.File("err.vxc"), "-o", dir.File("err.vxa")});
    ASSERT_EQ(pack.status, 0) << pack.output;

    // One range, tag 27: lines 1 to 7 of err.vxs are its own lines 1 to 7.
    const std::vector<uint8_t> applet = ReadBytes(dir.File("err.vxa"));
    std::vector<uint8_t> range = {27, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0};
    for (const char *name : {"err.vxs", "@err.vxs"})
        range.insert(range.end(), name, name + std::strlen(name) + 1);
    EXPECT_NE(std::search(applet.begin(), applet.end(), range.begin(), range.end()), applet.end());

    reqtest::ScriptedRequesters requesters;
    requesters.Answer({"button 0"});
    RunResult run = RunPlayer({dir.File("err.vxa"), "-QUIET"});
    EXPECT_NE(run.status, 0);
    const auto log = requesters.Log();
    ASSERT_EQ(log.size(), 1u) << run.output;
    EXPECT_EQ(log[0].at("body"),
              "Cannot read file nothere.txt !\\nFile: err.vxs (current line: 7 - In function: f)");
}

} // namespace
