// vxgfx reading and writing every image file format against netpbm's and libjpeg's own
// tools: what vxgfx writes decodes to the source, what they write vxgfx reads as the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string Vxgfx()
{
    return std::string(VX_BINARY_DIR) + "/bin/vxgfx";
}

// Stream buffer iterators copy the raw bytes without skipping whitespace. A file that can't be
// opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Samples of a P6 or P7 file with maxval 255, four per pixel (alpha 255 without alpha).
struct Pixels {
    int width = 0, height = 0;
    // Held as int so that differences can be negative before std::abs is applied.
    std::vector<int> rgba;
};

// On failure the width and height may already have been overwritten, so the result is usable only
// after true is returned.
bool ReadPnm(const std::string &path, Pixels *out)
{
    std::vector<uint8_t> bytes = ReadAll(path);
    // The header is parsed from a copy of the same bytes, which makes stream positions valid
    // offsets into the vector.
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    // P6 has no depth field, so 3 has to be the starting value.
    int depth = 3, maxval = 0;
    in >> magic;
    if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> out->width;
            else if (key == "HEIGHT")
                in >> out->height;
            else if (key == "DEPTH")
                in >> depth;
            else if (key == "MAXVAL")
                in >> maxval;
            else
                std::getline(in, key);
        }
    } else if (magic == "P6") {
        in >> out->width >> out->height >> maxval;
    } else {
        return false;
    }
    // Must come before the position is taken, since tellg returns -1 on a failed stream.
    if (maxval != 255 || (depth != 3 && depth != 4) || !in) return false;
    // The stream stands right behind the last header word, and the 1 steps over the single
    // whitespace byte before the samples.
    size_t start = static_cast<size_t>(in.tellg()) + 1, n = size_t(out->width) * size_t(out->height);
    // Guards the pointer arithmetic below against files cut short.
    if (bytes.size() < start + n * size_t(depth)) return false;
    out->rgba.clear();
    for (size_t i = 0; i < n; i++) {
        const uint8_t *p = bytes.data() + start + i * size_t(depth);
        // Filling in 255 lets files with and without alpha be compared sample by sample.
        out->rgba.insert(out->rgba.end(), {p[0], p[1], p[2], depth == 4 ? p[3] : 255});
    }
    return true;
}

// Largest difference of one sample and the mean difference over all samples.
void Compare(const Pixels &a, const Pixels &b, int *largest, double *mean)
{
    *largest = 0;
    double sum = 0;
    // Stops at the shorter list without reporting a size mismatch, so callers that care compare
    // width and height themselves.
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i++) {
        int d = std::abs(a.rgba[i] - b.rgba[i]);
        *largest = std::max(*largest, d);
        // Alpha samples count too. For pictures without alpha they add nothing, so colours that
        // are each off by 4 give a mean of 3.
        sum += d;
    }
    *mean = a.rgba.empty() ? 0 : sum / double(a.rgba.size());
}

// SetUp writes the same picture with and without alpha and reads both back into source and
// sourceAlpha. The tests then chain shell commands through Run, which works inside the temporary
// directory, and judge the decoded results with ReadPnm and Compare.
class ImageFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The loop leaves at the first missing tool. Skipping here happens before dir is set, so
        // TearDown has nothing to remove.
        if (std::system("for t in bmptopnm pngtopam djpeg cjpeg giftopnm ilbmtoppm ppmtobmp pnmtopng "
                        "ppmtogif ppmtoilbm pnmtotiff; do command -v $t >/dev/null || exit 1; done") != 0)
            GTEST_SKIP() << "netpbm or libjpeg tools missing";
        char pattern[] = "/tmp/vxgfx-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Smooth enough for JPEG, and 192 colours so that GIF keeps every one.
        const int w = 16, h = 12;
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                          "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Red reaches 15 * 16 = 240 and green 11 * 20 = 220, so neither wraps and each
                // pixel has its own pair: 16 * 12 = 192 colours, within GIF's limit of 256.
                char r = char(x * 16), g = char(y * 20), b = char(((x / 4 + y / 4) & 1) ? 200 : 40);
                // An initializer list appends zero bytes like any other; the first pixel is 0, 0,
                // 40.
                ppm += {r, g, b};
                // Alpha is 0 in the first pixel, whose blue is 40, so a lossless round trip must
                // keep colour under full transparency too.
                pam += {r, g, b, char((x * 17 + y * 5) & 0xFF)};
            }
        // The temporary stream closes at the end of the statement, so the file is complete when it
        // is read back below.
        std::ofstream(dir + "/src.ppm", std::ios::binary) << ppm;
        std::ofstream(dir + "/src.pam", std::ios::binary) << pam;
        ASSERT_TRUE(ReadPnm(dir + "/src.ppm", &source));
        ASSERT_TRUE(ReadPnm(dir + "/src.pam", &sourceAlpha));
    }
    void TearDown() override
    {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    int Run(const std::string &command)
    {
        // The parentheses make the redirection cover a whole chain of commands. In a pipeline only
        // the last command decides the status. The stderr file is rewritten by each run, so Stderr
        // has to be called before the next one.
        return std::system(("cd '" + dir + "' && (" + command + ") 2>" + dir + "/stderr").c_str());
    }
    std::string Stderr() const
    {
        std::vector<uint8_t> bytes = ReadAll(dir + "/stderr");
        return {bytes.begin(), bytes.end()};
    }
    // vxgfx's identity: through the 32-bit ARGB pixel format and back.
    std::string Identity(const std::string &in, const std::string &out, const std::string &options = "")
    {
        // Options stand before the operation name, as in "-q 5 convert 10 in out".
        return Vxgfx() + " " + options + " convert 10 " + in + " " + out;
    }
    std::string dir;
    Pixels source, sourceAlpha;
};

TEST_F(ImageFiles, WrittenFilesDecodeToTheSourceWithTheFormatsOwnTool)
{
    const struct {
        // The output name alone selects the format, since the operation is the same for each row.
        // OUT.PNG checks that the case of the extension doesn't matter.
        const char *in, *out, *decode;
        bool lossy; // JPEG: compared with libjpeg's own encoder at the same quality
    } cases[] = {
        {"src.ppm", "out.bmp", "bmptopnm out.bmp", false},
        {"src.ppm", "out.png", "pngtopam out.png", false},
        {"src.pam", "out.png", "pngtopam -alphapam out.png", false},
        {"src.ppm", "OUT.PNG", "pngtopam OUT.PNG", false},
        {"src.ppm", "out.gif", "giftopnm out.gif", false},
        {"src.ppm", "out.iff", "ilbmtoppm out.iff", false},
        {"src.ppm", "out.ilbm", "ilbmtoppm out.ilbm", false},
        {"src.ppm", "out.jpg", "djpeg -pnm out.jpg", true},
        {"src.ppm", "out.jpeg", "djpeg -pnm out.jpeg", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.out);
        // Only the PAM source carries alpha; for the others 255 is expected throughout.
        const Pixels &want = std::string(c.in) == "src.pam" ? sourceAlpha : source;
        ASSERT_EQ(Run(Identity(c.in, c.out)), 0) << Stderr();
        ASSERT_EQ(Run(std::string(c.decode) + " > back.pam"), 0);
        Pixels back;
        // The reader goes by the magic number, so it doesn't matter that some tools write P6 into
        // a file called .pam.
        ASSERT_TRUE(ReadPnm(dir + "/back.pam", &back));
        ASSERT_EQ(back.width, want.width);
        ASSERT_EQ(back.height, want.height);
        if (!c.lossy) {
            EXPECT_EQ(back.rgba, want.rgba);
            continue;
        }
        // JPEG: no worse than libjpeg's own encoder at the same quality (the sharp blue
        // edges lose much to chroma subsampling in both).
        ASSERT_EQ(Run("cjpeg -quality 90 src.ppm | djpeg -pnm > theirs.pam"), 0);
        Pixels theirs;
        ASSERT_TRUE(ReadPnm(dir + "/theirs.pam", &theirs));
        int largest = 0, theirLargest = 0;
        double mean = 0, theirMean = 0;
        Compare(back, want, &largest, &mean);
        Compare(theirs, want, &theirLargest, &theirMean);
        // No -q was passed, so the reference at quality 90 also holds vxgfx's default to that
        // level.
        EXPECT_LE(largest, theirLargest + 2);
        // The share of 1.1 plus 0.5 keeps a margin even for a small reference error: a mean of 4
        // allows 4.9.
        EXPECT_LE(mean, theirMean * 1.1 + 0.5) << theirMean;
    }
}

TEST_F(ImageFiles, JpegQualityOptionReachesTheEncoder)
{
    ASSERT_EQ(Run(Identity("src.ppm", "low.jpg", "-q 5")), 0) << Stderr();
    ASSERT_EQ(Run(Identity("src.ppm", "high.jpg", "-q 100")), 0) << Stderr();
    ASSERT_EQ(Run("djpeg -pnm low.jpg > low.ppm && djpeg -pnm high.jpg > high.ppm"), 0);
    Pixels low, high;
    ASSERT_TRUE(ReadPnm(dir + "/low.ppm", &low));
    ASSERT_TRUE(ReadPnm(dir + "/high.ppm", &high));
    int lowLargest = 0, highLargest = 0;
    double lowMean = 0, highMean = 0;
    Compare(low, source, &lowLargest, &lowMean);
    Compare(high, source, &highLargest, &highMean);
    // Error and file size have to move in opposite directions. Either check alone could pass for
    // an option that does something else.
    EXPECT_LT(highMean, lowMean);
    EXPECT_LT(ReadAll(dir + "/low.jpg").size(), ReadAll(dir + "/high.jpg").size());
    // 0 is no usable quality, 101 is one above the 100 accepted earlier, and x is no number.
    for (const char *bad : {"0", "101", "x"})
        EXPECT_NE(Run(Identity("src.ppm", "bad.jpg", std::string("-q ") + bad)), 0) << bad;
    EXPECT_FALSE(Exists(dir + "/bad.jpg"));
}

TEST_F(ImageFiles, FilesOfTheOtherToolsReadAsTheSource)
{
    const struct {
        // Each command writes to a file called "in", without an extension, so vxgfx has to
        // recognise the format from the content.
        const char *name, *make;
        bool lossy; // JPEG: compared with libjpeg's own decoder
    } cases[] = {
        {"bmp", "ppmtobmp src.ppm > in", false},
        {"bmp 8-bit", "ppmtobmp -bpp 8 src.ppm > in", false},
        {"png", "pnmtopng src.ppm > in", false},
        {"png interlaced", "pnmtopng -interlace src.ppm > in", false},
        {"gif", "ppmtogif src.ppm > in", false},
        {"ilbm", "ppmtoilbm src.ppm > in", false},
        {"ilbm 24", "ppmtoilbm -24if src.ppm > in", false},
        {"jpeg", "cjpeg -quality 95 src.ppm > in", true},
        {"tiff, through the native decoder", "pnmtotiff src.ppm > in", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(c.make), 0);
        ASSERT_EQ(Run(Identity("in", "back.ppm")), 0) << Stderr();
        Pixels back;
        ASSERT_TRUE(ReadPnm(dir + "/back.ppm", &back));
        ASSERT_EQ(back.width, source.width);
        ASSERT_EQ(back.height, source.height);
        if (!c.lossy) {
            EXPECT_EQ(back.rgba, source.rgba);
            continue;
        }
        // JPEG: the same pixels as libjpeg's own decoder, give or take one.
        ASSERT_EQ(Run("djpeg -pnm in > theirs.ppm"), 0);
        Pixels theirs;
        ASSERT_TRUE(ReadPnm(dir + "/theirs.ppm", &theirs));
        int largest = 0, theirLargest = 0, toTheirs = 0;
        double mean = 0, theirMean = 0, meanToTheirs = 0;
        Compare(back, source, &largest, &mean);
        Compare(theirs, source, &theirLargest, &theirMean);
        // The two decoders are also compared directly, since equal mean errors against the source
        // could hide different pixels.
        Compare(back, theirs, &toTheirs, &meanToTheirs);
        EXPECT_LE(mean, theirMean + 0.5);
        EXPECT_LE(toTheirs, 1);
    }
}

TEST_F(ImageFiles, BrokenFilesFailWithAMessageAndNoOutput)
{
    const struct {
        // The cuts fall early: 12 bytes are one short of GIF's 13-byte header and screen
        // descriptor, and 30 bytes end inside the checksum of PNG's first chunk. The short netpbm
        // file has a whole 13-byte header but only 27 of its 576 sample bytes.
        const char *name, *make;
    } cases[] = {
        {"bmp header", "ppmtobmp src.ppm | head -c 20 > in"},
        {"png header", "pnmtopng src.ppm | head -c 30 > in"},
        {"jpeg header", "cjpeg src.ppm | head -c 40 > in"},
        {"gif header", "ppmtogif src.ppm | head -c 12 > in"},
        {"ilbm header", "ppmtoilbm src.ppm | head -c 24 > in"},
        {"netpbm short", "head -c 40 src.ppm > in"},
        {"not an image", "echo 'just some words' > in"},
        {"empty", ": > in"},
        {"missing", "rm -f in"},
    };
    for (const char *out : {"out.ppm", "out.png", "out.jpg"})
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " to " + out);
            // The status here is that of head, so a tool that fails writing into the closed pipe
            // doesn't matter.
            ASSERT_EQ(Run(c.make), 0);
            EXPECT_NE(Run(Identity("in", out)), 0);
            std::string message = Stderr();
            EXPECT_NE(message.find("vxgfx: "), std::string::npos) << message;
            // Usage text belongs to wrong arguments; a broken input file must be reported as such.
            EXPECT_EQ(message.find("usage"), std::string::npos) << message;
            // The cases share the output name within one round, so a leftover also shows in those
            // that follow.
            EXPECT_FALSE(Exists(dir + "/" + out));
        }
    // A writer that cannot create its file says so, and leaves nothing behind.
    for (const char *out : {"no/such/dir/out.bmp", "no/such/dir/out.png", "no/such/dir/out.jpg",
                            "no/such/dir/out.gif", "no/such/dir/out.iff"}) {
        SCOPED_TRACE(out);
        EXPECT_NE(Run(Identity("src.ppm", out)), 0);
        EXPECT_NE(Stderr().find("vxgfx: "), std::string::npos) << Stderr();
        // The message must not mention a .part name, which the user never asked for.
        EXPECT_EQ(Stderr().find(".part"), std::string::npos) << Stderr();
    }
    // Nothing of a finished write is left beside it.
    ASSERT_EQ(Run(Identity("src.ppm", "out.png")), 0);
    EXPECT_FALSE(Exists(dir + "/out.png.part"));
}

} // namespace
