// The CDXL reader: generated palette, HAM6 and HAM8 files against ffmpeg's decoder, the sound
// packets, the frame rate chosen by chunk size, seeks, and files it must refuse.
#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "media/video/cdxl/cdxl.h"
#include "media/video/video_engine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CdxlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vxcdxltest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Files from the generator, one run for all: "WIDTH HEIGHT PLANES MODE FRAMES SOUND PADDING
    // SEED [key=value]" each; file i is named "f<i>".
    std::vector<std::string> MakeAll(const std::vector<std::string> &arguments)
    {
        std::string command = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/video/cdxl_make.py'";
        std::vector<std::string> paths;
        for (const std::string &a : arguments) {
            paths.push_back((dir / ("f" + std::to_string(paths.size()))).string());
            command += (paths.size() > 1 ? " -- '" : " '") + paths.back() + "' " + a;
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return paths;
    }
    std::string Make(const std::string &arguments) { return MakeAll({arguments})[0]; }
    // Has ffmpeg's cdxl decoder write every frame of the files beside them.
    static void FfmpegAll(const std::vector<std::string> &paths)
    {
        std::string command = "true";
        for (const std::string &path : paths)
            command += " && ffmpeg -v error -y -f cdxl -i '" + path +
                       "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgra '" + path +
                       ".raw' </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Every frame as ffmpeg's cdxl decoder gave it, as ARGB words.
    static std::vector<uint32_t> Ffmpeg(const std::string &path, bool run = true)
    {
        if (run) FfmpegAll({path});
        const std::vector<uint8_t> bytes = ReadBytes(path + ".raw");
        std::vector<uint32_t> words(bytes.size() / 4);
        for (size_t i = 0; i < words.size(); i++)
            words[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                       uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
        return words;
    }
    fs::path dir;
};

struct Opened {
    VideoHandle *handle = nullptr;
    int width = 0, height = 0, duration = 0, canSeek = 0;
    const PluginInfo *loader = reinterpret_cast<const PluginInfo *>(uintptr_t{2});
    ErrorCode error = 0;
    explicit Opened(const std::string &path)
    {
        char temp[1024];
        error = VideoEngineOpen(path.c_str(), "inbuilt", "", temp, sizeof temp, &handle, &width, &height,
                                &duration, &canSeek, &loader);
    }
    ~Opened() { VideoEngineClose(handle); }
};

// The largest difference of the red, green or blue channel between two frames.
int ChannelDistance(const uint32_t *a, const uint32_t *b, size_t count)
{
    int worst = 0;
    for (size_t i = 0; i < count; i++)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return worst;
}

TEST_F(CdxlTest, FramesEqualFfmpegsDecoder)
{
    struct Case {
        const char *arguments;
        int width, height, frames;
        // HAM modify values are shifted into place where ffmpeg repeats their bits (HAM6 x 17,
        // HAM8 keeping the two low bits of the colour before): the channels may differ by that.
        int tolerance;
    };
    const Case cases[] = {
        {"40 20 5 pal 4 0 0 1", 40, 20, 4, 0},   {"17 9 1 pal 3 0 6 2", 17, 9, 3, 0},
        {"33 12 8 pal 3 120 0 3", 33, 12, 3, 0}, {"40 20 6 ham6 4 200 7 4", 40, 20, 4, 15},
        {"36 20 8 ham8 3 0 0 5", 36, 20, 3, 3},  {"50 8 8 ham8 2 64 10 6", 50, 8, 2, 3},
    };
    std::vector<std::string> arguments;
    for (const Case &c : cases)
        arguments.push_back(c.arguments);
    const std::vector<std::string> paths = MakeAll(arguments);
    FfmpegAll(paths);
    for (size_t index = 0; index < paths.size(); index++) {
        const Case &c = cases[index];
        const std::string &path = paths[index];
        SCOPED_TRACE(c.arguments);
        const std::vector<uint32_t> expected = Ffmpeg(path, false);
        const size_t size = size_t(c.width) * c.height;
        ASSERT_EQ(expected.size(), size * c.frames);
        Opened video(path);
        ASSERT_EQ(video.error, 0);
        EXPECT_EQ(video.loader, nullptr);
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        EXPECT_EQ(video.canSeek, 1);
        EXPECT_EQ(VideoEngineGetFrameCount(video.handle), c.frames);
        EXPECT_STREQ(VideoEngineGetFormatName(video.handle), "CDXL");
        for (int n = 0; n < c.frames; n++) {
            const uint32_t *pixels = nullptr;
            int w = 0, h = 0, row = 0;
            ASSERT_EQ(VideoEngineGetFrame(video.handle, n, 0, 0, 0, &pixels, &w, &h, &row), 0);
            ASSERT_EQ(row, c.width);
            std::vector<uint32_t> rgb(pixels, pixels + size);
            for (uint32_t &p : rgb)
                p |= 0xFF000000u;
            if (c.tolerance == 0)
                EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), expected.begin() + n * size)) << "frame " << n;
            else
                EXPECT_LE(ChannelDistance(rgb.data(), &expected[n * size], size), c.tolerance)
                    << "frame " << n;
        }
    }
}

// Each frame with sound gives its video packet, then its sound packet with the same time stamp;
// the sound is the file's bytes shifted into 16-bit samples.
TEST_F(CdxlTest, SoundFollowsEachFrame)
{
    const std::string path = Make("24 6 3 pal 5 300 5 7");
    const std::vector<uint8_t> bytes = ReadBytes(path + ".snd");
    ASSERT_EQ(bytes.size(), 1500u);
    VideoOpenInfo info{};
    CDXLReader *reader = OpenCDXL(path.c_str(), &info);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(info.soundChannels, 1);
    const int chunk = 32 + 16 + 4 * 6 * 3 + 300 + 5;
    const double fps = 153600.0 / chunk;
    EXPECT_EQ(info.soundRate, int(300 * fps));
    std::vector<int16_t> sound;
    int packets = 0;
    VideoPacketInfo packet{};
    double videoStamp = -1;
    while (NextCDXLPacket(reader, &packet) == 0) {
        SCOPED_TRACE(packets);
        EXPECT_EQ(packet.type, packets % 2);
        if (packet.type == 0) {
            videoStamp = packet.timeStamp;
            EXPECT_DOUBLE_EQ(videoStamp, (packets / 2) / fps);
        } else {
            EXPECT_EQ(packet.timeStamp, videoStamp);
            int16_t buffer[400];
            VideoAudioInfo audio{buffer, int32_t(sizeof buffer), 0, 0};
            EXPECT_EQ(DecodeCDXLAudio(reader, static_cast<CDXLPacket *>(packet.packet), &audio), 0);
            EXPECT_EQ(audio.written, 600);
            EXPECT_EQ(audio.done, 1);
            sound.insert(sound.end(), buffer, buffer + audio.written / 2);
        }
        FreeCDXLPacket(packet.packet);
        packets++;
    }
    EXPECT_EQ(packets, 10);
    ASSERT_EQ(sound.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); i++)
        ASSERT_EQ(sound[i], int16_t(int8_t(bytes[i]) * 256)) << i;
    CloseCDXL(reader);
}

// The chunk size picks the frame rate; the frame count is the whole chunks in the file.
TEST_F(CdxlTest, FrameRateFollowsTheChunkSize)
{
    struct Case {
        int chunk;
        int trailing; // bytes after the last whole chunk
        double fps;
    };
    const Case cases[] = {{12000, 0, 12.8}, {20000, 0, 15.36}, {60000, 0, 10.24}, {12000, 11999, 12.8}};
    std::vector<std::string> arguments;
    for (const Case &c : cases)
        arguments.push_back("32 16 4 pal 10 100 0 8 size=" + std::to_string(c.chunk));
    const std::vector<std::string> paths = MakeAll(arguments);
    for (size_t index = 0; index < paths.size(); index++) {
        const Case &c = cases[index];
        const std::string &path = paths[index];
        SCOPED_TRACE(c.chunk);
        if (c.trailing)
            std::ofstream(path, std::ios::app | std::ios::binary) << std::string(size_t(c.trailing), 'x');
        VideoOpenInfo info{};
        CDXLReader *reader = OpenCDXL(path.c_str(), &info);
        ASSERT_NE(reader, nullptr);
        EXPECT_DOUBLE_EQ(reader->framesPerSecond, c.fps);
        EXPECT_EQ(GetCDXLFrames(reader), 10);
        EXPECT_EQ(info.duration, int(10 / c.fps * 1000));
        EXPECT_EQ(info.argb, 1);
        CloseCDXL(reader);
    }
}

// A seek beyond the end lands on the last frame, for the reader and for a grab by time.
TEST_F(CdxlTest, SeekPastTheEndLandsOnTheLastFrame)
{
    const std::string path = Make("16 4 3 pal 6 10 0 9");
    const std::vector<uint32_t> expected = Ffmpeg(path);
    VideoOpenInfo info{};
    CDXLReader *reader = OpenCDXL(path.c_str(), &info);
    ASSERT_NE(reader, nullptr);
    const double fps = reader->framesPerSecond;
    ASSERT_EQ(SeekCDXL(reader, 1000000), 0);
    VideoPacketInfo packet{};
    ASSERT_EQ(NextCDXLPacket(reader, &packet), 0);
    EXPECT_DOUBLE_EQ(packet.timeStamp, 5 / fps);
    FreeCDXLPacket(packet.packet);
    CloseCDXL(reader);

    Opened video(path);
    ASSERT_EQ(video.error, 0);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0, row = 0;
    ASSERT_EQ(VideoEngineGetFrame(video.handle, 1000000, 1, 15, 0, &pixels, &w, &h, &row), 0);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(pixels[i] | 0xFF000000u, expected[5 * 64 + i]) << i;
}

// Chunk sizes and colour maps that cannot describe the frames are refused, and the engine goes
// on to say the file is no video.
TEST_F(CdxlTest, BadChunksAreRefused)
{
    struct Case {
        const char *name;
        std::string arguments;
    };
    const Case cases[] = {
        // A size of 0 compares the size field with itself.
        {"zero size", "16 4 2 pal 3 0 0 1 chunk=0"},
        {"second differs", "16 4 2 pal 3 0 0 1 second=999"},
        {"smaller than its content", "16 4 2 pal 3 0 0 1 chunk=60"},
        {"colour map over 512 bytes", "16 4 2 pal 3 0 600 1 map=514"},
        {"no planes", "16 4 0 pal 3 0 4 1"},
        {"nine planes", "16 4 9 pal 2 0 0 1"},
        {"one chunk only", "16 4 2 pal 1 0 0 1"},
    };
    std::vector<std::string> arguments;
    for (const Case &c : cases)
        arguments.push_back(c.arguments);
    const std::vector<std::string> paths = MakeAll(arguments);
    for (size_t index = 0; index < paths.size(); index++) {
        const Case &c = cases[index];
        const std::string &path = paths[index];
        SCOPED_TRACE(c.name);
        VideoOpenInfo info{};
        CDXLReader *reader = OpenCDXL(path.c_str(), &info);
        EXPECT_EQ(reader, nullptr);
        CloseCDXL(reader);
        Opened video(path);
        EXPECT_EQ(video.error, ERR_LOADVIDEO);
        EXPECT_EQ(video.handle, nullptr);
    }
    // A type byte of 1 and zeros behind it.
    const std::string zeros = (dir / "zeros").string();
    std::ofstream(zeros, std::ios::binary) << std::string(1, '\1') << std::string(200, '\0');
    EXPECT_EQ(OpenCDXL(zeros.c_str(), nullptr), nullptr);
}

// A header at the start of a sparse file of that size, with the second chunk's size field.
void SparseCdxl(const std::string &path, int width, int height, int planes, uint32_t chunk, int64_t size)
{
    uint8_t header[32] = {1, 0};
    auto put32 = [](uint8_t *p, uint32_t v) {
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    };
    put32(header + 2, chunk);
    header[14] = uint8_t(width >> 8), header[15] = uint8_t(width);
    header[16] = uint8_t(height >> 8), header[17] = uint8_t(height);
    header[19] = uint8_t(planes);
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, header, sizeof header, 0), 32);
    uint8_t field[4];
    put32(field, chunk);
    ASSERT_EQ(pwrite(fd, field, 4, off_t(chunk) + 2), 4);
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
}

// The frame count comes from the whole 64-bit size, and the pixels of one frame are capped
// whatever the chunk size says.
TEST_F(CdxlTest, SizesAreCountedIn64Bits)
{
    const std::string big = (dir / "big").string();
    const uint32_t chunk = 32 + 4 * 8 * 2;
    const int64_t size = (int64_t{1} << 32) + 3 * chunk;
    SparseCdxl(big, 16, 8, 2, chunk, size);
    CDXLReader *reader = OpenCDXL(big.c_str(), nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(GetCDXLFrames(reader), size / chunk);
    CloseCDXL(reader);

    // 65535 x 65535 pixels of one plane fit a chunk of 512 MiB.
    const std::string wide = (dir / "wide").string();
    const uint32_t wideChunk = 32 + 8192u * 65535u;
    SparseCdxl(wide, 65535, 65535, 1, wideChunk, int64_t{wideChunk} * 2);
    EXPECT_EQ(OpenCDXL(wide.c_str(), nullptr), nullptr);
}

} // namespace
