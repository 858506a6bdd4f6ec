// vxgfx against netpbm's own tools: quarter turns and flips byte for byte, nearest scaling
// by integer factors against pamscale's point filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The result is pasted unquoted into shell commands, so VX_BINARY_DIR must be a string literal
// whose path holds no spaces.
std::string Vxgfx()
{
    return std::string(VX_BINARY_DIR) + "/bin/vxgfx";
}

// The shell looks both tools up on the PATH; && makes the status 0 only when pamflip and pamscale
// are both found.
bool HaveNetpbm()
{
    return std::system("command -v pamflip >/dev/null 2>&1 && command -v pamscale >/dev/null 2>&1") == 0;
}

// A file that cannot be opened reads as an empty vector, not as an error. Two missing outputs
// would therefore compare equal, which is why the callers assert the exit status of both commands
// before comparing.
std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NetpbmCheck : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The skip leaves SetUp here and the test body does not run, but TearDown still does, with
        // dir empty.
        if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is not installed";
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vxgfx-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // An empty dir means SetUp never made a directory, so there is nothing to remove.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A random image of the given netpbm kind; returns its path.
    std::string Make(const std::string &name, const std::string &header, size_t bytes, unsigned seed)
    {
        // The same seed gives the same bytes on each run, so a mismatch can be reproduced.
        std::mt19937 random(seed);
        std::string path = dir + "/" + name;
        // The stream closes when Make returns, so the whole file is on disk before a tool opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out << header;
        for (size_t i = 0; i < bytes; i++)
            out.put(static_cast<char>(random() & 0xFF));
        return path;
    }
    // Only stderr is silenced, so a command may carry its own redirection of stdout. The result is
    // 0 when the command succeeded.
    int Run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()); }
    std::string dir;
};

} // namespace

TEST_F(NetpbmCheck, QuarterTurnsAndFlipsEqualPamflip)
{
    // The images have one to four channels and unequal sides, so a turn that forgets to swap width
    // and height shows. The byte count is width x height x depth, one byte a sample at a maximum
    // of 255.
    const std::string images[] = {
        Make("a.ppm", "P6\n7 5\n255\n", 7 * 5 * 3, 1),
        Make("b.pgm", "P5\n9 4\n255\n", 9 * 4, 2),
        Make("c.pam", "P7\nWIDTH 6\nHEIGHT 11\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 6 * 11 * 4,
             3),
        Make("d.pam", "P7\nWIDTH 17\nHEIGHT 3\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
             17 * 3 * 2, 4),
        Make("e.ppm", "P6\n40 33\n255\n", 40 * 33 * 3, 5),
    };
    // Angles follow pamflip, where -r90 turns counterclockwise.
    const struct {
        const char *ours, *theirs;
    } ops[] = {{"rotate90", "-r90"},
               {"rotate180", "-r180"},
               {"rotate270", "-r270"},
               {"flip lr", "-lr"},
               {"flip tb", "-tb"}};
    for (const std::string &image : images)
        for (auto &op : ops) {
            std::string ours = dir + "/ours", theirs = dir + "/theirs";
            ASSERT_EQ(Run(Vxgfx() + " " + op.ours + " " + image + " " + ours), 0) << op.ours << " " << image;
            ASSERT_EQ(Run(std::string("pamflip ") + op.theirs + " " + image + " > " + theirs), 0);
            // The headers are compared too, so the swapped sides and the header's layout must
            // agree, not just the pixels.
            EXPECT_EQ(ReadAll(ours), ReadAll(theirs)) << op.ours << " " << image;
        }
}

TEST_F(NetpbmCheck, NearestScalingByPowersOfTwoEqualsPamscale)
{
    std::string image = Make("a.ppm", "P6\n7 5\n255\n", 7 * 5 * 3, 9);
    // The factors are 2x2, 4x4, 1x2 and 8x1. Their 16.16 steps are exact: from 7 to 14 the step is
    // 32768, and column 13 reads (13 x 32768) >> 16 = 6, the same as 13 / 2.
    const struct {
        int w, h;
    } sizes[] = {{14, 10}, {28, 20}, {7, 10}, {56, 5}};
    for (auto &s : sizes) {
        std::string size = std::to_string(s.w) + " " + std::to_string(s.h);
        ASSERT_EQ(Run(Vxgfx() + " scale " + size + " " + image + " " + dir + "/ours"), 0);
        ASSERT_EQ(Run("pamscale -width " + std::to_string(s.w) + " -height " + std::to_string(s.h) +
                      " -filter=point " + image + " > " + dir + "/theirs"),
                  0);
        EXPECT_EQ(ReadAll(dir + "/ours"), ReadAll(dir + "/theirs")) << size;
        // Scaling back down by the same factor gives the original.
        ASSERT_EQ(Run(Vxgfx() + " scale 7 5 " + dir + "/ours " + dir + "/back"), 0);
        EXPECT_EQ(ReadAll(dir + "/back"), ReadAll(image)) << size;
    }
}

// A factor of 3 is not exact in 16.16: the step 21845 makes every third column repeat the
// one before it (column i reads (i x 21845) >> 16), where pamscale reads i / 3.
TEST_F(NetpbmCheck, NearestScalingByThreeDiffersWhereTheStepRounds)
{
    std::string image = Make("a.ppm", "P6\n7 1\n255\n", 7 * 3, 11);
    ASSERT_EQ(Run(Vxgfx() + " scale 21 1 " + image + " " + dir + "/ours"), 0);
    ASSERT_EQ(Run("pamscale -width 21 -height 1 -filter=point " + image + " > " + dir + "/theirs"), 0);
    std::vector<uint8_t> source = ReadAll(image), ours = ReadAll(dir + "/ours"),
                         theirs = ReadAll(dir + "/theirs");
    const size_t inHeader = 11, outHeader = 12; // "P6\n7 1\n255\n", "P6\n21 1\n255\n"
    // 21 pixels of 3 bytes make 63. Both size checks must stop the test before the loop indexes
    // the vectors.
    ASSERT_EQ(ours.size(), outHeader + 63);
    ASSERT_EQ(theirs.size(), ours.size());
    int differing = 0;
    for (int i = 0; i < 21; i++) {
        // Column 3 gives 65535 >> 16 = 0 where 3 / 3 is 1; column 4 gives 87380 >> 16 = 1, which
        // agrees again.
        int column = (i * 21845) >> 16;
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(ours[outHeader + size_t(i * 3 + c)], source[inHeader + size_t(column * 3 + c)]) << i;
            EXPECT_EQ(theirs[outHeader + size_t(i * 3 + c)], source[inHeader + size_t(i / 3 * 3 + c)]) << i;
        }
        differing += column != i / 3;
    }
    // Columns 3, 6, 9, 12, 15 and 18 differ; column 0 is a multiple of three too, but reads 0 both
    // ways.
    EXPECT_EQ(differing, 6);
}

TEST_F(NetpbmCheck, ConvertAndBlend)
{
    std::string image = Make("a.ppm", "P6\n4 1\n255\n", 12, 13);
    ASSERT_EQ(Run(Vxgfx() + " convert 4 " + image + " " + dir + "/rgb16.ppm"), 0);
    std::vector<uint8_t> in = ReadAll(image), out = ReadAll(dir + "/rgb16.ppm");
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 11; i < in.size(); i++) {
        // Green keeps six bits, red and blue five: 0x9D becomes 0x9C in green and 0x98 in the
        // others.
        uint8_t keep = (i - 11) % 3 == 1 ? 0xFC : 0xF8;
        EXPECT_EQ(out[i], in[i] & keep) << i;
    }
    // The temporary stream closes at the end of the statement, before blend reads the file. The
    // explicit length keeps the zero byte, which would otherwise end the string.
    std::ofstream(dir + "/src.pam", std::ios::binary)
        << "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
        << std::string("\xFF\x00\xC8\x80", 4);
    std::ofstream(dir + "/dst.ppm", std::ios::binary) << "P6\n1 1\n255\n" << std::string("\x00\xFF\x64", 3);
    ASSERT_EQ(Run(Vxgfx() + " blend " + dir + "/src.pam " + dir + "/dst.ppm " + dir + "/out.ppm"), 0);
    std::vector<uint8_t> blended = ReadAll(dir + "/out.ppm");
    // The header takes 11 bytes and the one pixel 3, so the colours start at index 11.
    ASSERT_EQ(blended.size(), 14u);
    EXPECT_EQ(blended[11], 127);       // 0 towards 255 by 128
    EXPECT_EQ(blended[12], 255 - 128); // 255 towards 0: 255 + floor(-32640 / 256)
    EXPECT_EQ(blended[13], 150);       // 100 towards 200
    EXPECT_NE(Run(Vxgfx() + " rotate90 " + dir + "/missing.ppm " + dir + "/x"), 0);
    // The header promises 30000 bytes and 3 follow; the tool has to report failure instead of
    // turning a partial picture.
    std::ofstream(dir + "/short.ppm", std::ios::binary) << "P6\n100 100\n255\nabc";
    EXPECT_NE(Run(Vxgfx() + " rotate90 " + dir + "/short.ppm " + dir + "/x"), 0);
}
