// Perspective distortions that are flips and quarter turns against netpbm's pamflip, byte for
// byte on a random picture.
#include "gfx/distort/distort.h"
#include "gfx/gfx_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Pixels run row by row without padding as 0xRRGGBB. The default 0 x 0 picture doubles as the
// result of a failed read.
struct Ppm {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

void WritePpm(const std::string &path, const Ppm &p)
{
    std::ofstream out(path, std::ios::binary);
    // Exactly one whitespace byte stands between 255 and the samples, because the samples are raw
    // bytes that can look like whitespace themselves.
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (uint32_t c : p.rgb)
        out.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
}

Ppm ReadPpm(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Ppm p;
    in >> magic >> p.width >> p.height >> maxval;
    // Steps over the single separator that the formatted reads leave behind. Skipping whitespace
    // in general would also swallow a first sample such as 10 or 32.
    in.get();
    if (magic != "P6" || maxval != 255) return {};
    for (int i = 0; i < p.width * p.height; i++) {
        int r = in.get(), g = in.get(), b = in.get();
        p.rgb.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    }
    return p;
}

class DistortAgainstPamflip : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The skip leaves SetUp before dir is set, so TearDown finds an empty name and removes
        // nothing.
        if (std::system("command -v pamflip >/dev/null 2>&1")) GTEST_SKIP() << "netpbm is not installed";
        // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array.
        char pattern[] = "/tmp/vxdistort-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A fixed seed gives the same picture on each run. The sides 37 and 23 differ, so a
        // quarter turn that fails to swap width and height shows up.
        std::mt19937 random(21);
        source.width = 37, source.height = 23;
        for (int i = 0; i < 37 * 23; i++)
            source.rgb.push_back(random() & 0xFFFFFF);
        WritePpm(dir + "/in.ppm", source);
    }
    void TearDown() override
    {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    Ppm Pamflip(const std::string &option)
    {
        std::string out = dir + "/out.ppm";
        EXPECT_EQ(
            std::system(("pamflip " + option + " '" + dir + "/in.ppm' > '" + out + "' 2>/dev/null").c_str()),
            0);
        return ReadPpm(out);
    }
    Ppm Ours(const std::vector<double> &args)
    {
        std::vector<uint32_t> argb;
        for (uint32_t c : source.rgb)
            argb.push_back(0xFF000000u | c);
        BitMapPtr b = MakeBitMap(source.width, source.height, argb);
        BitMap *ob = nullptr, *om = nullptr, *oa = nullptr;
        Ppm p;
        EXPECT_EQ(DistortBitMap(b.get(), nullptr, nullptr, source.width, source.height, DISTORT_PERSPECTIVE,
                                int(args.size()), args.data(), 0, &ob, &om, &oa, &p.width, &p.height),
                  0);
        // The smart pointers own the outputs from here on; ob and om stay usable below because
        // nothing resets them.
        BitMapPtr result(ob), mask(om), alpha(oa);
        int format = static_cast<int>(QueryBitMapAttr(ob, BMATTR_PIXFMT));
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                // Flips and quarter turns cover the whole result, so plain mode (smooth 0) must
                // set the mask bit of each pixel.
                EXPECT_TRUE(Bit(om, x, y));
                p.rgb.push_back(PixelFormatToARGB(RawPixel(ob, x, y), format, 0) & 0xFFFFFF);
            }
        return p;
    }
    std::string dir;
    Ppm source;
};

} // namespace

TEST_F(DistortAgainstPamflip, FlipsAndQuarterTurns)
{
    const double W = 37, H = 23;
    struct Case {
        const char *option;
        std::vector<double> corners; // the destinations of (0, 0), (W, 0), (W, H), (0, H)
    } cases[] = {{"-lr", {W, 0, 0, 0, 0, H, W, H}},
                 {"-tb", {0, H, W, H, W, 0, 0, 0}},
                 {"-cw", {H, 0, H, W, 0, W, 0, 0}},
                 {"-ccw", {0, W, 0, 0, H, 0, H, W}},
                 {"-r180", {W, H, 0, H, 0, 0, W, 0}}};
    const double from[8] = {0, 0, W, 0, W, H, 0, H};
    for (const Case &c : cases) {
        std::vector<double> args;
        // Each corner gives four values: source x and y, then destination x and y. For -lr the
        // first four are 0, 0, 37, 0, which sends the top left corner to the top right.
        for (int i = 0; i < 4; i++)
            args.insert(args.end(), {from[2 * i], from[2 * i + 1], c.corners[2 * i], c.corners[2 * i + 1]});
        Ppm want = Pamflip(c.option), got = Ours(args);
        ASSERT_EQ(got.width, want.width) << c.option;
        ASSERT_EQ(got.height, want.height) << c.option;
        EXPECT_EQ(got.rgb, want.rgb) << c.option;
    }
}
