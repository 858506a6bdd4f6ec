// What vxpack and vxlink take: a compiled chunk and an applet. Anything else (the assembly
// source itself, a cut chunk, an empty file) is refused with a message that names the file,
// a non-zero status and no output file, instead of an applet that fails only when run.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace playertest;

namespace
{

std::string ToolPath(const char *name)
{
    return std::string(VX_BINARY_DIR) + "/bin/" + name;
}

const char kSource[] = ".source \"@box.vxs\"\n"
                       ".line 1\n"
                       "    getglobal r0 \"debugprint\"\n"
                       "    loadconst r1 \"boxed\"\n"
                       "    call r0 2 1\n"
                       "    return r0 1\n";

struct Input {
    const char *what;
    std::vector<uint8_t> bytes;
};

// Files that are neither a chunk nor an applet, each beside what the tool says of them.
std::vector<Input> NotChunks()
{
    const std::vector<uint8_t> chunk = vxasm::Assemble(kSource);
    return {
        {"assembly source", std::vector<uint8_t>(kSource, kSource + sizeof kSource - 1)},
        {"empty file", {}},
        {"chunk cut short", std::vector<uint8_t>(chunk.begin(), chunk.begin() + 20)},
        {"chunk's signature alone", std::vector<uint8_t>(chunk.begin(), chunk.begin() + 4)},
    };
}

TEST(ToolInputs, VxpackRefusesWhatIsNoCompiledChunk)
{
    if (access(ToolPath("vxpack").c_str(), X_OK) != 0) GTEST_SKIP() << "vxpack is not built";
    TempDir dir;
    std::vector<Input> inputs = NotChunks();
    inputs.push_back({"an applet", vxpack::AppletBuilder().Script(vxasm::Assemble(kSource)).Build()});
    for (const Input &input : inputs) {
        const std::string in = dir.File("box.vxs"), out = dir.File("box.vxa");
        WriteBytes(in, input.bytes);
        std::filesystem::remove(out);
        RunResult pack = RunProgram({ToolPath("vxpack"), in, "-o", out});
        EXPECT_NE(pack.status, 0) << input.what;
        EXPECT_NE(pack.output.find("vxpack: " + in + " is no compiled chunk"), std::string::npos)
            << input.what << ": " << pack.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << input.what;
    }
    // A real chunk still packs.
    WriteBytes(dir.File("box.vxc"), vxasm::Assemble(kSource));
    RunResult pack = RunProgram({ToolPath("vxpack"), dir.File("box.vxc"), "-o", dir.File("box.vxa")});
    EXPECT_EQ(pack.status, 0) << pack.output;
    EXPECT_EQ(pack.output, "");
}

TEST(ToolInputs, VxlinkRefusesWhatIsNoApplet)
{
    SKIP_WITHOUT_PLAYER();
    if (access(ToolPath("vxlink").c_str(), X_OK) != 0) GTEST_SKIP() << "vxlink is not built";
    TempDir dir;
    std::vector<Input> inputs = NotChunks();
    inputs.push_back({"a compiled chunk", vxasm::Assemble(kSource)});
    const std::vector<uint8_t> applet = vxpack::AppletBuilder().Script(vxasm::Assemble(kSource)).Build();
    inputs.push_back({"an applet's magic alone", std::vector<uint8_t>(applet.begin(), applet.begin() + 4)});
    for (const Input &input : inputs) {
        const std::string in = dir.File("box.vxs"), out = dir.File("box");
        WriteBytes(in, input.bytes);
        std::filesystem::remove(out);
        RunResult link = RunProgram({ToolPath("vxlink"), PlayerPath(), in, "-o", out});
        EXPECT_NE(link.status, 0) << input.what;
        EXPECT_NE(link.output.find("vxlink: " + in + " is no applet"), std::string::npos)
            << input.what << ": " << link.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << input.what;
    }
    // A real applet (compressed: the check looks inside) links and runs.
    WriteBytes(dir.File("box.vxa"), vxpack::AppletBuilder().Script(vxasm::Assemble(kSource)).Build(true));
    RunResult link =
        RunProgram({ToolPath("vxlink"), PlayerPath(), dir.File("box.vxa"), "-o", dir.File("box")});
    ASSERT_EQ(link.status, 0) << link.output;
    RunResult run = RunProgram({dir.File("box")});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("boxed"), std::string::npos) << run.output;
}

} // namespace
