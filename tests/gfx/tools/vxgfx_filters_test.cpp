// vxgfx's filter, kernel, drawing and distortion operations run from outside: those that share
// a formula with ImageMagick or netpbm agree with them, the others run and write an image of
// the right size, and bad arguments fail with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Arguments further down depend on this size: the perspective corners, the fill point at the
// centre, and the fill point 400 that must lie outside.
constexpr int W = 40, H = 30;

// VX_BINARY_DIR comes from the build, and the tests start the built program as a separate process.
std::string Vxgfx()
{
    return std::string(VX_BINARY_DIR) + "/bin/vxgfx";
}

// The shell's command -v exits with 0 when the tool is found, so a missing reference tool leads to
// a skipped test instead of a failed one.
bool Have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Picture {
    int width = 0, height = 0, depth = 0;
    // Interleaved samples, depth bytes per pixel, rows from the top without padding: pixel (x, y)
    // starts at (y * width + x) * depth.
    std::vector<uint8_t> samples;
};

// P5, P6 and P7 with maxval 255; an empty picture for anything else.
Picture Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic, word;
    Picture p;
    int maxval = 0;
    in >> magic;
    if (magic == "P7") {
        // Words that match no key, such as TUPLTYPE and its value, simply pass through the loop.
        while (in >> word && word != "ENDHDR") {
            if (word == "WIDTH") in >> p.width;
            if (word == "HEIGHT") in >> p.height;
            if (word == "DEPTH") in >> p.depth;
            if (word == "MAXVAL") in >> maxval;
        }
    } else if (magic == "P5" || magic == "P6") {
        in >> p.width >> p.height >> maxval;
        p.depth = magic == "P5" ? 1 : 3;
    }
    // One whitespace byte separates the header from the samples. Left in place, it would shift
    // every sample by one.
    in.get();
    // An unknown magic ends up here too, because maxval is then still 0.
    if (maxval != 255 || p.width <= 0 || p.height <= 0) return {};
    p.samples.resize(size_t(p.width) * size_t(p.height) * size_t(p.depth));
    in.read(reinterpret_cast<char *>(p.samples.data()), std::streamsize(p.samples.size()));
    // A file shorter than its header promises sets the fail state and counts as no picture.
    if (!in) return {};
    return p;
}

// GoogleTest makes a new fixture for each test, so each has its own directory and parallel jobs
// don't overwrite each other's files. Ours and Theirs reuse one output name each, but return the
// samples in memory, so earlier results stay valid after the next run.
class VxgfxFilters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, hence a writable array and not a string
        // literal.
        char pattern[] = "/tmp/vxgfx-filters-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Shading, a hard-edged disc and noise, as in a photo; the PAM also has a ramp of alpha.
        std::ofstream ppm(dir + "/in.ppm", std::ios::binary), pam(dir + "/in.pam", std::ios::binary);
        // Both streams close when SetUp returns, so the files are complete before the test body
        // starts vxgfx.
        ppm << "P6\n" << W << " " << H << "\n255\n";
        pam << "P7\nWIDTH " << W << "\nHEIGHT " << H << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        // A fixed seed and unsigned arithmetic that wraps in a defined way give the same noise on
        // every run.
        uint32_t seed = 99;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                seed = seed * 1103515245u + 12345u;
                // Gives -8 to 8. The upper bits are used because the low bits of such a generator
                // repeat after short periods.
                int noise = int((seed >> 16) % 17) - 8;
                int r = std::clamp(int(128 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15)) + noise, 0, 255);
                // Reaches 39 * 6 + 29 * 3 = 321 in the last corner, which wraps to 65, so green
                // has a hard edge as well.
                int g = (x * 6 + y * 3) % 256;
                // The disc is centred on (20, 15) with a radius of just under 8 pixels. Its blue
                // of 235 stands against a background of 6 to 54.
                int b =
                    (x - 20) * (x - 20) + (y - 15) * (y - 15) < 60 ? 235 : std::clamp(30 + noise * 3, 0, 255);
                char rgb[3] = {char(r), char(g), char(b)};
                ppm.write(rgb, 3);
                // Alpha runs from 0 in column 0 to 255 in column 39, and put adds it as the fourth
                // byte behind the same three colours.
                pam.write(rgb, 3).put(char(x * 255 / (W - 1)));
            }
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed; dir is then still empty and nothing may be
        // removed.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    int Run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()); }
    // Runs vxgfx OP ARGS on the input, returns the result (empty on failure, failure then
    // saying what went wrong).
    Picture Ours(const std::string &opAndArguments, const std::string &input = "in.ppm")
    {
        std::string out = dir + "/ours", errors = dir + "/ours.err";
        // Without this, a run that exits with 0 but writes nothing would be judged by the picture
        // of the run before.
        std::remove(out.c_str());
        const std::string command = Vxgfx() + " " + opAndArguments + " " + dir + "/" + input + " " + out;
        // This is a wait status, not an exit code, so the macros below take it apart. The command
        // runs under a shell, and when that shell stays on as the parent, a crash shows up as exit
        // status 128 plus the signal number, such as 139 for a segmentation fault.
        const int status = std::system((command + " 2>'" + errors + "'").c_str());
        std::ifstream err(errors);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        failure = command + ": ";
        if (status == -1)
            failure += "could not be started";
        else if (WIFSIGNALED(status))
            failure += "ended by signal " + std::to_string(WTERMSIG(status));
        else
            failure += "exited with status " + std::to_string(WEXITSTATUS(status));
        Picture picture = status == 0 ? Read(out) : Picture{};
        if (status == 0 && picture.samples.empty()) failure += ", its output is no picture read here";
        // The text is put together after successful runs too, so that a later check on size or
        // depth can still print the command and what it said.
        failure += said.empty() ? std::string(", nothing on standard error") : ":\n" + said;
        return picture;
    }
    Picture Theirs(const std::string &command)
    {
        std::string out = dir + "/theirs";
        std::remove(out.c_str());
        // The command must write its picture to standard output. A failure is recorded but doesn't
        // stop the test, and the comparison after it then works on whatever Read returns.
        EXPECT_EQ(Run(command + " > " + out), 0) << command;
        return Read(out);
    }
    static int MaxDifference(const Picture &a, const Picture &b)
    {
        // 1000 is more than two bytes can differ, so pictures of unequal size fail any limit. Two
        // empty ones fail as well and don't pass as equal.
        if (a.samples.size() != b.samples.size() || a.samples.empty()) return 1000;
        int worst = 0;
        for (size_t i = 0; i < a.samples.size(); i++)
            worst = std::max(worst, std::abs(int(a.samples[i]) - int(b.samples[i])));
        return worst;
    }
    std::string dir;
    std::string failure; // what the last run of Ours did, for a message
};

} // namespace

TEST_F(VxgfxFilters, SameFormulasAsImageMagick)
{
    if (!Have("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
    // A 16-bit ImageMagick scales a byte by 257, so vxgfx's threshold 100 corresponds to 100 * 257
    // = 25700.
    const struct {
        const char *ours, *theirs;
    } cases[] = {{"invert", "-negate"}, {"solarize 100", "-solarize 25700"}, {"solarize 0", "-solarize 0"}};
    for (const auto &c : cases) {
        Picture ours = Ours(c.ours);
        ASSERT_EQ(ours.width, W) << failure;
        // -depth 8 makes the output carry maxval 255, the only one Read accepts.
        Picture theirs =
            Theirs(std::string("convert-im6.q16 ") + dir + "/in.ppm " + c.theirs + " -depth 8 ppm:-");
        EXPECT_EQ(MaxDifference(ours, theirs), 0) << c.ours;
    }
}

TEST_F(VxgfxFilters, GreyAndMirroringPerspectiveAgainstNetpbm)
{
    if (!Have("ppmtopgm") || !Have("pamflip")) GTEST_SKIP() << "netpbm is not installed";
    // Grey: every channel within 1 of ppmtopgm's luminance.
    Picture ours = Ours("grey");
    ASSERT_EQ(ours.depth, 3) << failure;
    Picture theirs = Theirs("ppmtopgm " + dir + "/in.ppm");
    // Stops here on a mismatch, because the loop below looks up one grey sample for each three of
    // ours by i / 3.
    ASSERT_EQ(theirs.samples.size() * 3, ours.samples.size());
    int worst = 0;
    for (size_t i = 0; i < ours.samples.size(); i++)
        worst = std::max(worst, std::abs(int(ours.samples[i]) - int(theirs.samples[i / 3])));
    EXPECT_LE(worst, 1);
    // A perspective that moves the corners onto their mirror images is a flip, byte for byte.
    const std::string w = std::to_string(W), h = std::to_string(H);
    // The pairs say where the top left, top right, bottom right and bottom left corners go. For
    // -lr the first is (40, 0): the coordinates are outer edges, so they use 40 and not 39.
    const struct {
        std::string corners;
        const char *flip;
    } mirrors[] = {{w + " 0 0 0 0 " + h + " " + w + " " + h, "-lr"},
                   {"0 " + h + " " + w + " " + h + " " + w + " 0 0 0", "-tb"}};
    for (const auto &m : mirrors) {
        Picture flipped = Ours("perspective " + m.corners);
        ASSERT_FALSE(flipped.samples.empty()) << failure;
        EXPECT_EQ(MaxDifference(flipped, Theirs(std::string("pamflip ") + m.flip + " " + dir + "/in.ppm")), 0)
            << m.flip;
    }
}

namespace
{

// Every operation runs on both inputs; one test each, so that the runs spread over the test
// jobs.
struct Operation {
    const char *op;
    // False where the output may have another size than the input; then only its existence and
    // depth are checked.
    bool sameSize;
};
const Operation kOperations[] = {
    {"tint 0xFF8000 128", true},
    {"grey 1", true},
    {"gamma 2.2", true},
    {"gamma 0.8 1 1.5", true},
    {"contrast 1 2", true},
    {"modulate 120 80 30", true},
    {"sepia 80", true},
    {"normalize", true},
    {"blur 3 1.5", true},
    {"emboss 1 0.5", true},
    {"edge 1 1", true},
    {"sharpen 2 1", true},
    {"charcoal 1 0.5", true},
    {"oilpaint 2", true},
    {"swirl 90", true},
    {"ripple 10 3", true},
    {"ripple 8 2 0.5 0.3 0.7", true},
    {"pixelate 4", true},
    {"roll 15 6", true},
    {"roll 20 8 1", true},
    {"gradient linear 0xFF0000 0x0000FF 45", true},
    {"gradient radial 0 0xFFFFFF", true},
    {"gradient conical 0x00FF00 0x000080 0 0.3 0.6 0.25", true},
    {"fill 20 15 0x00FF00 0xFFFFFF", true},
    {"perspective 5 0 35 3 40 30 0 27 smooth", false},
    {"arc 60", false},
    {"arc 120 10 30 smooth", false},
    {"polar", false},
    {"polar 20 5 smooth", false},
    {"barrel 0 0 0.1 0.9", true},
    {"barrel 0.01 0 0 1 0 0.02 0 1 smooth", true},
};

class VxgfxOperations : public VxgfxFilters, public ::testing::WithParamInterface<Operation>
{
};

} // namespace

TEST_P(VxgfxOperations, EveryOperationWritesAnImage)
{
    const Operation &c = GetParam();
    for (const char *input : {"in.ppm", "in.pam"}) {
        Picture out = Ours(c.op, input);
        ASSERT_FALSE(out.samples.empty()) << failure;
        // Alpha must survive each operation: four channels in give four out, three give three.
        EXPECT_EQ(out.depth, std::string(input) == "in.pam" ? 4 : 3) << c.op;
        if (c.sameSize) {
            EXPECT_EQ(out.width, W) << c.op;
            EXPECT_EQ(out.height, H) << c.op;
        }
    }
}

// The generated tests are numbered by position in the table, so inserting a row renames those
// after it.
INSTANTIATE_TEST_SUITE_P(Ops, VxgfxOperations, ::testing::ValuesIn(kOperations));

// A few results that are known without a reference tool.
TEST_F(VxgfxFilters, ResultsKnownWithoutAReferenceTool)
{
    Picture gradient = Ours("gradient linear 0xFF0000 0x0000FF 90");
    ASSERT_FALSE(gradient.samples.empty()) << failure;
    EXPECT_GT(gradient.samples[0], 200);                     // red at the left
    // Index 39 * 3 + 2 = 119 is the blue sample of the last pixel in the top row.
    EXPECT_GT(gradient.samples[size_t(W - 1) * 3 + 2], 200); // blue at the right
    Picture filled = Ours("fill 20 15 0x00FF00 0x123456");
    ASSERT_FALSE(filled.samples.empty()) << failure;
    // (15 * 40 + 20) * 3 = 1860 is the red sample of the fill point, in the middle of the disc
    // where blue was 235.
    const size_t centre = (size_t(15) * W + 20) * 3;
    EXPECT_EQ(filled.samples[centre], 0);
    EXPECT_EQ(filled.samples[centre + 1], 255);
    // With only the constant term, set to 1, the radius maps onto itself, so the picture must come
    // back unchanged.
    Picture barrel = Ours("barrel 0 0 0 1"), original = Read(dir + "/in.ppm");
    EXPECT_EQ(MaxDifference(barrel, original), 0) << failure;
    // The 3-byte formats keep every colour, so going through them gives the input back.
    for (const char *format : {"convert 8", "convert 9"})
        EXPECT_EQ(MaxDifference(Ours(format), original), 0) << failure;
}

TEST_F(VxgfxFilters, BadArgumentsFailWithAMessage)
{
    // Unknown names, missing or surplus arguments and unreadable numbers are covered. 1e999
    // exceeds the range of a double, and the fill points 400 and -1 lie outside the 40 columns.
    const char *cases[] = {
        "nosuchop",
        "tint 0xFF0000",
        "solarize abc",
        "blur 1",
        "gradient diagonal 0 1",
        "swirl 1e999",
        "fill 400 3 0xFF 0",
        "fill -1 0 0 0",
        "perspective 1 2 3",
        "barrel 1 2 3 4 5",
        "roll 3 0",
        "invert 7",
        "polar 1 2 3 4 5 6 7",
    };
    for (const char *c : cases) {
        std::string out = dir + "/bad";
        // Run can't be used here: it appends its own redirection of standard error, the last one
        // wins, and the message would be lost.
        std::string command = Vxgfx() + " " + c + " " + dir + "/in.ppm " + out + " 2>" + dir + "/err";
        EXPECT_NE(std::system(command.c_str()), 0) << c;
        std::ifstream err(dir + "/err");
        std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find("vxgfx"), std::string::npos) << c;
        // The output name is shared by the cases, so a file left by one also makes the following
        // ones fail.
        EXPECT_FALSE(std::ifstream(out).good()) << c << ": no output on failure";
    }
    EXPECT_NE(Run(Vxgfx() + " invert " + dir + "/missing.ppm " + dir + "/x"), 0);
}
