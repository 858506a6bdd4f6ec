// The built-in anim readers behind the anim file dispatcher: IFF ANIM files from a Python
// writer (frame 0 by ppmtoilbm) against the frames it encoded and against ffmpeg's decoder,
// AVI files made by ffmpeg and variants patched by Python against ffmpeg's frames, and the
// files the readers must refuse or survive.
#include "common/error_codes.h"
#include "media/anim/anim_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::vector<uint32_t> ReadWords(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                   uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
    return words;
}

// The largest difference of the red, green or blue channel.
int ChannelDistance(const uint32_t *a, const uint32_t *b, size_t count)
{
    int worst = 0;
    for (size_t i = 0; i < count; i++)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return worst;
}

struct Opened {
    AnimFile *file = nullptr;
    int width = 0, height = 0, frames = 0, alpha = 0;
    const PluginInfo *loader = reinterpret_cast<const PluginInfo *>(uintptr_t{2});
    ErrorCode error;
    Opened(const std::string &path, int deinterlace = DEINTERLACE_DEFAULT, int loadTransparency = 0)
    {
        error = OpenAnimFile(path.c_str(), "inbuilt", "", deinterlace, loadTransparency, &file, &width,
                             &height, &frames, &alpha, &loader);
    }
    ~Opened() { FreeAnimFile(file); }
    // Frame n as words, empty when it cannot be read.
    std::vector<uint32_t> Frame(int n, int *transparent = nullptr)
    {
        int flag = 0;
        uint32_t *pixels = ReadAnimFrame(file, n, 0, &flag);
        if (transparent) *transparent = flag;
        if (!pixels) return {};
        std::vector<uint32_t> out(pixels, pixels + size_t(width) * size_t(height));
        FreeAnimFrame(file, pixels);
        return out;
    }
};

class AnimReadersTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vxanimtest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static void Run(const std::string &command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    std::string Path(const std::string &name) const { return (dir / name).string(); }
    // An IFF ANIM from the writer; its frames are beside it in NAME.rgb.
    std::string Iff(const std::string &name, const std::string &arguments)
    {
        const std::string path = Path(name);
        Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/anim/iffanim_make.py' '" + path + "' " +
            arguments);
        return path;
    }
    // Every frame that ffmpeg decodes from the file, as ARGB words.
    static std::vector<uint32_t> Ffmpeg(const std::string &path)
    {
        Run("ffmpeg -v error -y -i '" + path +
            "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgra '" + path + ".ff' </dev/null");
        return ReadWords(path + ".ff");
    }
    fs::path dir;
};

// Reads the frames in an order that takes every path: sequential, the wrap to frame 0 after
// the last, and backwards (a replay from frame 0).
void ExpectFrames(Opened &anim, const std::vector<uint32_t> &expected, int tolerance, bool compareAlpha)
{
    const size_t size = size_t(anim.width) * size_t(anim.height);
    ASSERT_GE(expected.size(), size * size_t(anim.frames));
    std::vector<int> order;
    for (int n = 0; n < anim.frames; n++)
        order.push_back(n);
    order.push_back(0);
    order.push_back(anim.frames - 1);
    order.push_back(anim.frames / 2);
    order.push_back(1);
    for (int n : order) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<uint32_t> frame = anim.Frame(n);
        ASSERT_EQ(frame.size(), size);
        const uint32_t *want = expected.data() + size * size_t(n);
        if (compareAlpha)
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), want));
        else
            EXPECT_LE(ChannelDistance(frame.data(), want, size), tolerance);
    }
}

TEST_F(AnimReadersTest, IffAnimFramesEqualTheWriterAndFfmpeg)
{
    struct Case {
        const char *arguments;
        int width, height;
        int frames;  // as reported: operations 100 and 101 leave out two loop frames
        bool ffmpeg; // ffmpeg decodes this operation the same way
    };
    const Case cases[] = {
        {"--op 5 --width 40", 40, 22, 6, true},
        {"--op 7 --width 64", 64, 22, 6, true},
        {"--op 7 --long --width 64 --planes 3", 64, 22, 6, true},
        {"--op 8 --width 48 --frames 7", 48, 22, 7, false},
        {"--op 8 --long --width 40 --planes 5", 40, 22, 6, false},
        {"--op 100 --width 64", 64, 22, 4, false},
        {"--op 101 --width 64 --planes 2", 64, 22, 4, false},
        // Interleave 1: each frame a delta of the one before, op 5 combining by exclusive or.
        {"--op 5 --interleave 1 --width 40", 40, 22, 6, false},
        // Extra half-brite: 32 colours stored, 64 shown.
        {"--op 5 --ehb --planes 6 --width 40", 40, 22, 6, false},
        {"--op 5 --dpan --frames 5 --height 7", 40, 7, 5, true},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.arguments);
        const std::string path = Iff("a" + std::to_string(i) + ".anim", c.arguments);
        Opened anim(path);
        ASSERT_EQ(anim.error, 0);
        EXPECT_EQ(anim.loader, nullptr);
        EXPECT_TRUE(IsIffAnimFile(anim.file));
        EXPECT_EQ(anim.width, c.width);
        EXPECT_EQ(anim.height, c.height);
        ASSERT_EQ(anim.frames, c.frames);
        EXPECT_EQ(anim.alpha, 0);
        ExpectFrames(anim, ReadWords(path + ".rgb"), 0, false);
        if (c.ffmpeg) ExpectFrames(anim, Ffmpeg(path), 0, false);
        // Relative times of 3 and 2 + n sixtieths of a second.
        EXPECT_EQ(AnimFileFrameDelay(anim.file, 0), 50);
        EXPECT_EQ(AnimFileFrameDelay(anim.file, 2), 66);
    }
}

TEST_F(AnimReadersTest, IffAnimTransparentColourNeedsTheRequest)
{
    const std::string path = Iff("mask.anim", "--op 5 --mask2 3");
    const std::vector<uint32_t> expected = ReadWords(path + ".rgb");
    for (int request : {0, 1}) {
        SCOPED_TRACE(request);
        Opened anim(path, DEINTERLACE_DEFAULT, request);
        ASSERT_EQ(anim.error, 0);
        int transparent = -1;
        const std::vector<uint32_t> frame = anim.Frame(0, &transparent);
        ASSERT_EQ(frame.size(), size_t(40 * 22));
        EXPECT_EQ(transparent, request);
        std::vector<uint32_t> want(expected.begin(), expected.begin() + 40 * 22);
        if (!request)
            for (uint32_t &w : want)
                w &= 0xFFFFFF;
        EXPECT_EQ(frame, want);
        if (request) ExpectFrames(anim, expected, 0, true);
    }
}

TEST_F(AnimReadersTest, AviFramesEqualFfmpeg)
{
    struct Case {
        const char *encoder;
        const char *patch; // avi_patch.py kind, or none
        int tolerance;
    };
    const char *raw = "-c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1";
    const char *mjpeg = "-c:v mjpeg -pix_fmt yuvj444p -q:v 2 -huffman default";
    const Case cases[] = {
        {raw, nullptr, 0},       {mjpeg, nullptr, 2}, {raw, "noidx1", 0},    {mjpeg, "absolute", 2},
        {mjpeg, "badstream", 2}, {mjpeg, "nodht", 2}, {mjpeg, "manyidx", 2}, {raw, "absolute", 0},
    };
    for (int sound : {0, 1}) {
        for (size_t i = 0; i < std::size(cases); i++) {
            const Case &c = cases[i];
            SCOPED_TRACE(std::string(c.encoder) + " " + (c.patch ? c.patch : "") + (sound ? " sound" : ""));
            const std::string path = Path("v" + std::to_string(i) + "s" + std::to_string(sound) + ".avi");
            Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 ") +
                (sound ? "-f lavfi -i sine=frequency=440:sample_rate=22050 -c:a pcm_s16le -shortest " : "") +
                "-frames:v 6 " + c.encoder + " '" + path + "' </dev/null");
            const std::vector<uint32_t> expected = Ffmpeg(path);
            if (c.patch)
                Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/anim/avi_patch.py' '" + path +
                    "' '" + path + "' " + c.patch);
            Opened anim(path);
            ASSERT_EQ(anim.error, 0);
            EXPECT_EQ(AnimFileKind(anim.file), ANIMFILE_AVI);
            EXPECT_EQ(anim.width, 64);
            EXPECT_EQ(anim.height, 48);
            ASSERT_EQ(anim.frames, 6);
            ExpectFrames(anim, expected, c.tolerance, false);
            EXPECT_EQ(AnimFileFrameDelay(anim.file, 1), 0);
            // Beyond the frames: none, and the reader goes on.
            EXPECT_TRUE(anim.Frame(6).empty());
            EXPECT_EQ(anim.Frame(2).size(), size_t(64 * 48));
        }
    }
}

} // namespace

namespace
{

std::string BE32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string BE16(uint32_t v)
{
    return {char(v >> 8), char(v)};
}
std::string Chunk(const char *id, const std::string &data)
{
    return std::string(id, 4) + BE32(uint32_t(data.size())) + data +
           (data.size() & 1 ? std::string(1, '\0') : "");
}

struct Delta {
    int operation, interleave;
    uint32_t bits;
    std::string data;        // plane 0's data, behind the 16 offsets
    uint32_t dataOffset = 0; // operation 7: where plane 0's data list starts
};

// A 16 x 4 picture of one plane (black 0, white 1) whose rows are 0x0F00, 0xF000, 0x00FF,
// 0xAAAA, then one FORM per delta.
std::string SmallAnim(const std::vector<Delta> &deltas, int width = 16, int height = 4, int planes = 1,
                      int cmapColours = 2)
{
    std::string cmap;
    for (int i = 0; i < cmapColours; i++)
        cmap += i == 1 ? std::string("\xff\xff\xff", 3) : std::string(3, char(i & 0x7F));
    const std::string bmhd = BE16(uint32_t(width)) + BE16(uint32_t(height)) + BE32(0) + char(planes) +
                             std::string(3, '\0') + BE16(0) + std::string(6, '\0');
    const std::string body = BE16(0x0F00) + BE16(0xF000) + BE16(0x00FF) + BE16(0xAAAA);
    std::string all = Chunk("FORM", "ILBM" + Chunk("BMHD", bmhd) + Chunk("CMAP", cmap) + Chunk("BODY", body));
    for (const Delta &d : deltas) {
        const std::string anhd = std::string(1, char(d.operation)) + std::string(13, '\0') + BE32(1) +
                                 char(d.interleave) + '\0' + BE32(d.bits) + std::string(16, '\0');
        const std::string dlta =
            BE32(64) + std::string(28, '\0') + BE32(d.dataOffset) + std::string(28, '\0') + d.data;
        all += Chunk("FORM", "ILBM" + Chunk("ANHD", anhd) + Chunk("DLTA", dlta));
    }
    return Chunk("FORM", "ANIM" + all);
}

// The rows of a one-plane frame as 16-bit masks of its white pixels.
std::vector<uint32_t> Rows(const std::vector<uint32_t> &frame, int width)
{
    std::vector<uint32_t> rows;
    for (size_t y = 0; y * width < frame.size(); y++) {
        uint32_t bits = 0;
        for (int x = 0; x < width; x++)
            bits = bits << 1 | (frame[y * width + x] == 0xFFFFFF ? 1u : 0u);
        rows.push_back(bits);
    }
    return rows;
}

} // namespace

TEST_F(AnimReadersTest, IffDeltasStayInsideTheirChunkAndPlane)
{
    using namespace std::string_literals;
    using Rows4 = std::vector<uint32_t>;
    const Rows4 original{0x0F00, 0xF000, 0x00FF, 0xAAAA};
    struct Case {
        const char *name;
        std::vector<Delta> deltas;
        Rows4 last; // the last frame's rows; empty when it must not decode
    };
    const std::string column1Unchanged = "\0"s;
    const Case cases[] = {
        // Column 0 (the left byte): skip a row, copy two bytes; column 1: four times 0xFF.
        {"byte vertical",
         {{5, 0, 0,
           "\x02\x01\x82\xAA\xBB"
           "\x01\x00\x04\xFF"s}},
         {0x0FFF, 0xAAFF, 0xBBFF, 0xAAFF}},
        // Interleave 1 combines by exclusive or: the same delta twice gives frame 0 back.
        {"exclusive or",
         {{5, 1, 0, "\x01\x00\x04\xF0"s + column1Unchanged},
          {5, 1, 0, "\x01\x00\x04\xF0"s + column1Unchanged}},
         original},
        {"byte copy past the bottom", {{5, 0, 0, "\x01\x85\x01\x02\x03\x04\x05"s + column1Unchanged}}, {}},
        {"byte copy past the chunk", {{5, 0, 0, "\x01\x8A\x01\x02"s}}, {}},
        // Operation 100: one long written twice down the column from byte 0; a long spans two
        // rows of this picture, so the second write covers rows 1 and 2.
        {"long entries",
         {{100, 0, 0, BE32(1) + BE32(2) + BE32(0) + BE32(0x12345678)}},
         {0x1234, 0x1234, 0x5678, 0xAAAA}},
        {"long entry outside the plane", {{100, 0, 0, BE32(1) + BE32(uint32_t(-1)) + BE32(8) + BE32(7)}}, {}},
        {"long entry running out of the plane", {{100, 0, 0, BE32(1) + BE32(5) + BE32(4) + BE32(7)}}, {}},
        // Operation 101: two words copied down the column from byte 2 (row 1).
        {"word entries",
         {{101, 0, 0, BE16(1) + BE16(0xFFFE) + BE32(2) + BE16(0x1111) + BE16(0x2222)}},
         {0x0F00, 0x1111, 0x2222, 0xAAAA}},
        {"word entry longer than the chunk", {{101, 0, 0, BE16(1) + BE16(0x8000) + BE32(0) + BE16(1)}}, {}},
        {"word columns with a huge op count", {{8, 0, 0, BE16(0xFFFF) + BE16(0x0001)}}, {}},
        {"long op count without data", {{8, 0, 1, BE32(0xFFFFFFFF)}}, {}},
        {"separate lists", {{7, 0, 0, "\x01\x81\0\0\x12\x34"s, 68}}, {0x1234, 0xF000, 0x00FF, 0xAAAA}},
        {"separate lists with the data outside the chunk", {{7, 0, 0, "\x01\x81"s, 0x7FFFFFFF}}, {}},
        {"unknown operation", {{9, 0, 0, ""s}, {9, 0, 0, ""s}}, {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::vector<Delta> deltas = c.deltas;
        // Two more deltas that change nothing: the anim has frames enough to read back.
        const std::string path = Path("d" + std::to_string(i) + ".anim");
        std::ofstream(path, std::ios::binary) << SmallAnim(deltas);
        Opened anim(path);
        if (c.name == std::string("unknown operation")) {
            EXPECT_EQ(anim.error, ERR_OPENANIM2);
            continue;
        }
        ASSERT_EQ(anim.error, 0);
        ASSERT_EQ(anim.frames, int(deltas.size()) + 1);
        EXPECT_EQ(Rows(anim.Frame(0), 16), original);
        const int last = anim.frames - 1;
        for (int n = 1; n < last; n++)
            ASSERT_EQ(anim.Frame(n).size(), size_t(64));
        for (int round = 0; round < 2; round++) {
            const std::vector<uint32_t> frame = anim.Frame(last);
            if (c.last.empty())
                EXPECT_TRUE(frame.empty());
            else
                EXPECT_EQ(Rows(frame, 16), c.last);
            // The reader goes on from frame 0.
            EXPECT_EQ(Rows(anim.Frame(0), 16), original);
        }
    }
}

TEST_F(AnimReadersTest, IffHeadersBeyondTheFormatsLimits)
{
    struct Case {
        const char *name;
        std::string bytes;
        ErrorCode error;
    };
    const std::string keep = std::string(1, '\0') + std::string(1, '\0');
    const Case cases[] = {
        // 300 colours: the first 256 are taken and the rest skipped.
        {"long colour map", SmallAnim({{5, 0, 0, keep}}, 16, 4, 1, 300), 0},
        // 65535 x 65535 x 8 planes is refused before anything is allocated.
        {"huge picture", SmallAnim({{5, 0, 0, keep}}, 65535, 65535, 8), ERR_OPENANIM2},
        {"nine planes", SmallAnim({{5, 0, 0, keep}}, 16, 4, 9), ERR_OPENANIM2},
        {"no delta", SmallAnim({}), ERR_OPENANIM2},
        {"cut in the body", SmallAnim({{5, 0, 0, keep}}).substr(0, 80), ERR_OPENANIM2},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = Path("h" + std::to_string(i) + ".anim");
        std::ofstream(path, std::ios::binary) << c.bytes;
        Opened anim(path);
        EXPECT_EQ(anim.error, c.error);
        if (!c.error) {
            EXPECT_EQ(Rows(anim.Frame(1), 16), (std::vector<uint32_t>{0x0F00, 0xF000, 0x00FF, 0xAAAA}));
        }
    }
}

TEST_F(AnimReadersTest, IffAnimsOfMoreThan4096Frames)
{
    const std::string path = Iff("long.anim", "--op 5 --width 16 --height 3 --planes 1 --frames 4100");
    const std::vector<uint32_t> expected = ReadWords(path + ".rgb");
    Opened anim(path);
    ASSERT_EQ(anim.error, 0);
    ASSERT_EQ(anim.frames, 4100);
    for (int n : {4097, 4099, 2}) {
        SCOPED_TRACE(n);
        const std::vector<uint32_t> frame = anim.Frame(n);
        ASSERT_EQ(frame.size(), size_t(48));
        EXPECT_LE(ChannelDistance(frame.data(), expected.data() + 48 * n, 48), 0);
    }
    EXPECT_EQ(AnimFileFrameDelay(anim.file, 4099), (2 + 4099) * 1000 / 60);
}

TEST_F(AnimReadersTest, AviHeadersAreBoundedByTheFile)
{
    const std::string source = Path("raw.avi");
    Run("ffmpeg -v error -y -f lavfi -i testsrc=size=16x8:rate=10 -frames:v 3 -c:v rawvideo -pix_fmt bgr24 "
        "-flipped_raw_rgb 1 '" +
        source + "' </dev/null");
    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t avih = bytes.find("avih") + 8;
    const size_t strf = bytes.find("strf") + 8;
    ASSERT_LT(strf, bytes.size());
    auto patch = [](std::string copy, size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            copy[at + size_t(i)] = char(value >> (8 * i));
        return copy;
    };
    struct Case {
        const char *name;
        std::string bytes;
        int frames; // 0: the file must not open
    };
    const Case cases[] = {
        {"as made", bytes, 3},
        {"more frames than the file can hold", patch(bytes, avih + 16, 0x7FFFFFFF), 0},
        {"no frames", patch(bytes, avih + 16, 0), 0},
        {"seventeen streams", patch(bytes, avih + 24, 17), 0},
        {"a stream format of another width", patch(bytes, strf + 4, 17), 0},
        // The stream format agrees: the sizes themselves are refused.
        {"a picture larger than the file", patch(patch(bytes, avih + 32, 4096), strf + 4, 4096), 0},
        {"a huge picture", patch(patch(bytes, avih + 32, 0xFFFFFFF0), strf + 4, 0xFFFFFFF0), 0},
        {"a huge picture both ways",
         patch(patch(patch(patch(bytes, avih + 32, 0xFFFFFFF0), strf + 4, 0xFFFFFFF0), avih + 36, 0xFFFFFFF0),
               strf + 8, 0xFFFFFFF0),
         0},
        {"a 32-bit picture", patch(bytes, strf + 14, 32), 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = Path("p" + std::to_string(i) + ".avi");
        std::ofstream(path, std::ios::binary) << c.bytes;
        Opened anim(path);
        if (!c.frames) {
            EXPECT_EQ(anim.error, ERR_OPENANIM2);
            continue;
        }
        ASSERT_EQ(anim.error, 0);
        EXPECT_EQ(anim.frames, c.frames);
        EXPECT_EQ(anim.Frame(2).size(), size_t(16 * 8));
    }
}

// Motion JPEG frames larger than width x height x 3 (a tiny picture carries its tables) grow
// the frame buffer; frames without tables get the standard ones.
TEST_F(AnimReadersTest, AviMotionJpegLargerThanTheFrameBuffer)
{
    const std::string path = Path("tiny.avi");
    Run("ffmpeg -v error -y -f lavfi -i testsrc=size=16x8:rate=10 -frames:v 4 -c:v mjpeg -pix_fmt yuvj444p "
        "-q:v 2 "
        "-huffman default '" +
        path + "' </dev/null");
    const std::vector<uint32_t> expected = Ffmpeg(path);
    for (const char *patch : {"", "nodht"}) {
        SCOPED_TRACE(patch);
        if (*patch)
            Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/anim/avi_patch.py' '" + path +
                "' '" + path + "' " + patch);
        Opened anim(path);
        ASSERT_EQ(anim.error, 0);
        ASSERT_EQ(anim.frames, 4);
        // A picture this small is all edges: the two decoders' transforms round one step apart.
        ExpectFrames(anim, expected, 3, false);
    }
}

// Interlaced fields (operation 101 with bit 0x40): the first delta changes row 1, so the
// probe finds odd fields first. Doubling lines in a picture of odd height leaves the last row
// as it is, as it has no row below.
TEST_F(AnimReadersTest, IffInterlacedFieldsDoubleLines)
{
    const std::string field = BE16(1) + BE16(0xFFFF) + BE32(2) + BE16(0x1234);
    const std::string path = Path("fields.anim");
    std::ofstream(path, std::ios::binary)
        << SmallAnim({{101, 0, 0x40, field}, {101, 0, 0x40, field}, {101, 0, 0x40, field}}, 16, 3);
    struct Case {
        int mode;
        std::vector<uint32_t> frame0, frame1;
    };
    const Case cases[] = {
        {DEINTERLACE_DOUBLE, {0x0F00, 0x0F00, 0x00FF}, {0x1234, 0x1234, 0x00FF}},
        // The other field comes from the frame before.
        {DEINTERLACE_DEFAULT, {0x0F00, 0xF000, 0x00FF}, {0x0F00, 0x1234, 0x00FF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Opened anim(path, c.mode);
        ASSERT_EQ(anim.error, 0);
        // Four FORMs whose third is of operation 101: two fields fewer.
        ASSERT_EQ(anim.frames, 2);
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(Rows(anim.Frame(0), 16), c.frame0);
            EXPECT_EQ(Rows(anim.Frame(1), 16), c.frame1);
        }
    }
}
