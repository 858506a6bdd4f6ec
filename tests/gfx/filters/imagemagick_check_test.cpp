// The filters beside ImageMagick's operators of the same formula, on a photo-like fixture:
// negate and solarize exactly, the others within the rounding their arithmetic differs in.
// ImageMagick's emboss, charcoal, oil paint and sepia follow other recipes and are not compared.
#include "gfx/filters/filters.h"
#include "gfx/gfx_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The size is shared by the fixture, the PPM header, the check in ReadPpm and the index arithmetic
// in MaxDifference, so these move together.
constexpr int W = 64, H = 48;

const char *Tool()
{
    return "convert-im6.q16";
}

// The shell's exit status is 0 only when the command is found.
bool HaveImageMagick()
{
    return std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0;
}

// Smooth shading, edges and fine texture, as in a photo.
std::vector<uint32_t> Photo()
{
    // The fixed seed gives identical pixels on each call, so the file written in SetUp and the
    // bitmap built in MaxDifference match.
    std::vector<uint32_t> px;
    uint32_t seed = 12345;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            seed = seed * 1103515245u + 12345u;
            // Takes the high bits, since the low bits of such a generator repeat quickly; the
            // result runs from -10 to 10.
            int noise = int((seed >> 16) % 21) - 10;
            double shade = 128 + 90 * std::sin(x * 0.11) * std::cos(y * 0.07);
            // Green wraps to make hard edges: at y = 2 it falls from 252 at x = 62 to 0 at x = 63.
            // Blue is a bright disc around (30, 20).
            int r = int(shade) + noise, g = (x * 4 + y * 2) % 256,
                b = (x - 30) * (x - 30) + (y - 20) * (y - 20) < 200 ? 230 : 40 + noise;
            r = std::clamp(r, 0, 255), b = std::clamp(b, 0, 255);
            px.push_back(0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b));
        }
    return px;
}

void WritePpm(const std::string &path, const std::vector<uint32_t> &px)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << W << " " << H << "\n255\n";
    for (uint32_t p : px) {
        char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
}

// Returns an empty vector when the header differs from what WritePpm would produce; the caller's
// size check then fails.
std::vector<uint32_t> ReadPpm(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Skips the one whitespace byte after the maximum value; left in, it would shift every channel
    // by one byte.
    in.get();
    std::vector<uint32_t> px;
    if (magic != "P6" || w != W || h != H || max != 255) return px;
    std::vector<unsigned char> bytes(size_t(W) * H * 3);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    for (size_t i = 0; i < bytes.size(); i += 3)
        px.push_back((uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2]);
    return px;
}

class ImageMagickCheck : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The skip returns from SetUp with dir_ still empty, which TearDown relies on to remove
        // nothing.
        if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vxfilters-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        WritePpm(dir_ + "/in.ppm", Photo());
    }
    void TearDown() override
    {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // The largest channel difference between our filter and ImageMagick's operator.
    int MaxDifference(const std::string &op, const std::function<void(BitMap *)> &ours)
    {
        // The operator stays unquoted so the shell splits "-gamma 2.2" into option and value.
        // Depth 8 gives the maximum of 255 that ReadPpm demands.
        std::string command =
            std::string(Tool()) + " '" + dir_ + "/in.ppm' " + op + " -depth 8 'ppm:" + dir_ + "/out.ppm'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint32_t> theirs = ReadPpm(dir_ + "/out.ppm");
        EXPECT_EQ(theirs.size(), size_t(W) * H) << op;
        BitMapPtr b = MakeBitMap(W, H, Photo());
        ours(b.get());
        int worst = 0;
        // Bounded by what was read, so an empty result gives 0 here and only the size check above
        // reports it.
        for (int i = 0; i < int(theirs.size()); i++) {
            uint32_t p = RawPixel(b.get(), i % W, i / W);
            // Shifts 0, 8 and 16 compare blue, green and red; the top byte is left out, as PPM
            // carries no alpha.
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((theirs[i] >> s) & 0xFF)));
        }
        return worst;
    }
    std::string dir_;
};

} // namespace

TEST_F(ImageMagickCheck, SameFormulas)
{
    // Tolerances are in 8-bit levels. The solarize threshold is given to the tool on a 16-bit
    // scale: 100 * 257 = 25700.
    struct {
        const char *op;
        std::function<void(BitMap *)> ours;
        int tolerance;
    } cases[] = {
        {"-negate", [](BitMap *b) { InvertBitMap(b, W, H, nullptr); }, 0},
        {"-solarize 25700", [](BitMap *b) { SolarizeBitMap(b, W, H, 100); }, 0},
        {"-gamma 2.2", [](BitMap *b) { GammaBitMap(b, W, H, 2.2, 2.2, 2.2); }, 1},
        {"-grayscale Rec601Luma", [](BitMap *b) { GrayBitMap(b, W, H, 0, nullptr); }, 1},
        {"-contrast", [](BitMap *b) { ContrastBitMap(b, W, H, 1, 1, nullptr); }, 2},
        {"+contrast", [](BitMap *b) { ContrastBitMap(b, W, H, 0, 1, nullptr); }, 2},
        {"-blur 10x3", [](BitMap *b) { ConvolveBitMap(CONVOLVE_BLUR, b, nullptr, W, H, 10, 3, nullptr); }, 2},
        {"-edge 1", [](BitMap *b) { ConvolveBitMap(CONVOLVE_EDGE, b, nullptr, W, H, 1, 1, nullptr); }, 2},
        {"-sharpen 1x1", [](BitMap *b) { ConvolveBitMap(CONVOLVE_SHARPEN, b, nullptr, W, H, 1, 1, nullptr); },
         2},
    };
    for (const auto &c : cases) {
        int d = MaxDifference(c.op, c.ours);
        EXPECT_LE(d, c.tolerance) << c.op;
    }
}
