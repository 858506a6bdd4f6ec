// The video engine: which loader the open chain picks for a loader string, the decoder
// dispatch over a YUV plug-in with sound, and grabs of single frames by index and by time.
#include "plugins/plugin_fixture.h"

#include "common/error_codes.h"
#include "gfx/kernels/scale_kernels.h"
#include "kernel/vfs/vfs.h"
#include "media/video/video_engine.h"
#include "plugins/plugins.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

class VideoEngineTest : public plugintest::PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("videoplugin.vxp", "Plugins");
        Place("foreignvideo.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
        clip = File("clip", "VXTESTVID 12 8 6");
    }
    void TearDown() override
    {
        VideoEngineClose(handle);
        PluginTest::TearDown();
    }
    std::string File(const std::string &name, const std::string &text)
    {
        std::ofstream((temp / name).string(), std::ios::binary) << text;
        return (temp / name).string();
    }
    std::string Cdxl(const std::string &name, const std::string &arguments)
    {
        const std::string path = (temp / name).string();
        const std::string command = "python3 '" + std::string(VX_SOURCE_DIR) +
                                    "/tests/media/video/cdxl_make.py' '" + path + "' " + arguments;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    ErrorCode Open(const char *path, const char *loaders)
    {
        VideoEngineClose(handle);
        handle = nullptr;
        char tempName[1024] = "x";
        int duration = 0, canSeek = 0;
        const ErrorCode error = VideoEngineOpen(path, loaders, "", tempName, sizeof tempName, &handle, &width,
                                                &height, &duration, &canSeek, &loader);
        // Every loader reads through the file layer: nothing is copied.
        EXPECT_STREQ(tempName, "");
        return error;
    }
    // Frames the test plug-in decoded so far.
    int Decoded()
    {
        for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
            if (entry->handle && std::string(entry->fileName) == "videoplugin.vxp")
                return *static_cast<int *>(dlsym(entry->handle->library, "DecodedFrames"));
        }
        ADD_FAILURE() << "videoplugin not loaded";
        return 0;
    }
    VideoHandle *handle = nullptr;
    const PluginInfo *loader = nullptr;
    int width = 0, height = 0;
    std::string clip;
};

TEST_F(VideoEngineTest, TheOpenChainFollowsTheLoaderString)
{
    const std::string cdxl = Cdxl("cdxl", "16 4 2 pal 3 0 0 1");
    const std::string text = File("text", "no video at all");
    const std::string missing = (temp / "missing").string();
    const std::string movie = (temp / "movie.mp4").string();
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=48x32:rate=10 -t 1 -c:v libx264 "
                           "-pix_fmt yuv420p '" +
                           movie + "' </dev/null")
                              .c_str()),
              0);
    // The same movie as a file in memory: the native player reads it where it is.
    std::ifstream in(movie, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, bytes.data(), bytes.size());
    const char *inMemory = reinterpret_cast<const char *>(&descriptor);
    struct Case {
        const char *file;
        const char *loaders;
        ErrorCode error;
        const char *loader; // GetLoaderName of the one that took it
    };
    const Case cases[] = {
        {clip.c_str(), "", 0, "videoplugin"},
        {cdxl.c_str(), "", 0, "inbuilt"},
        {clip.c_str(), "inbuilt", ERR_LOADVIDEO, nullptr},
        {cdxl.c_str(), "inbuilt", 0, "inbuilt"},
        {clip.c_str(), "videoplugin", 0, "videoplugin"},
        {clip.c_str(), "plugin", 0, "videoplugin"},
        {cdxl.c_str(), "videoplugin", ERR_LOADVIDEO, nullptr},
        {cdxl.c_str(), "plugin", ERR_LOADVIDEO, nullptr},
        {clip.c_str(), "inbuilt|videoplugin", 0, "videoplugin"},
        // A plug-in of the foreign calling kind is never asked.
        {clip.c_str(), "foreignvideo", ERR_LOADVIDEO, nullptr},
        {text.c_str(), "", ERR_LOADVIDEO, nullptr},
        {clip.c_str(), "native", ERR_LOADVIDEO, nullptr},
        {missing.c_str(), "", ERR_READFILE, nullptr},
        {missing.c_str(), "inbuilt", ERR_LOADVIDEO, nullptr},
        {movie.c_str(), "", 0, "native"},
        {movie.c_str(), "native", 0, "native"},
        {movie.c_str(), "inbuilt|videoplugin", ERR_LOADVIDEO, nullptr},
        {inMemory, "", 0, "native"},
        {cdxl.c_str(), "inbuilt|native", 0, "inbuilt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file == inMemory ? "the movie in memory" : c.file) + " with \"" +
                     c.loaders + "\"");
        ASSERT_EQ(Open(c.file, c.loaders), c.error);
        if (c.error) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        EXPECT_STREQ(GetLoaderName(loader), c.loader);
        EXPECT_EQ(handle->loader, loader);
        if (loader == NativeLoader()) {
            EXPECT_EQ(width, 48);
            EXPECT_EQ(height, 32);
            EXPECT_EQ(VideoEngineGetFrameCount(handle), 10);
            EXPECT_STREQ(VideoEngineGetFormatName(handle), "mov,mp4,m4a,3gp,3g2,mj2");
        }
    }
    VideoEngineClose(handle);
    handle = nullptr;
    ReleaseMemoryFileName(&descriptor);
}

// The plug-in's facts, packets and sound through the dispatch.
TEST_F(VideoEngineTest, APluginDecodesThroughTheDispatch)
{
    ASSERT_EQ(Open(clip.c_str(), ""), 0);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 6);
    EXPECT_EQ(VideoEngineGetFrameCount(handle), 12);
    EXPECT_STREQ(VideoEngineGetFormatName(handle), "Test video");
    VideoEngineState *state = handle->state;
    EXPECT_EQ(state->soundChannels, 1);
    EXPECT_EQ(state->streamSize, -1);
    EXPECT_EQ(state->argb, 0);
    for (int n = 0; n < 2; n++) {
        void *packet = nullptr;
        int type = -1;
        double stamp = -1;
        ASSERT_EQ(VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, &stamp), 0);
        EXPECT_EQ(type, 0);
        VideoDecoderFreePacket(&state->decoder, packet);
        ASSERT_EQ(VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, &stamp), 0);
        EXPECT_EQ(type, 1);
        EXPECT_DOUBLE_EQ(stamp, n * 0.04);
        // The buffer holds 30 of the packet's 40 samples: no more are written.
        int16_t buffer[30];
        int written = 0, done = 0;
        ASSERT_EQ(VideoDecoderDecodeAudio(&state->decoder, packet, buffer, sizeof buffer, &written, &done),
                  0);
        EXPECT_EQ(written, 60);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(buffer[0], n * 100);
        EXPECT_EQ(buffer[29], n * 100 - 29);
        VideoDecoderFreePacket(&state->decoder, packet);
    }
}

// Grabs rewind only when the wanted frame lies behind, reuse the frame they hold, and by time
// keep the frame on screen at that time, decoding at most the accuracy's count of frames from
// the seek point.
TEST_F(VideoEngineTest, GrabsDecodeOnlyWhatTheyNeed)
{
    ASSERT_EQ(Open(clip.c_str(), ""), 0);
    struct Step {
        int mode;
        int64_t value;
        int accuracy;
        ErrorCode error;
        int frame;   // expected picture
        int decodes; // frames the plug-in decoded for it
    };
    const Step steps[] = {
        {0, 10, 0, 0, 10, 11},
        {0, 5, 0, 0, 5, 6}, // behind: rewinds
        {0, 5, 0, 0, 5, 0}, // held already
        {0, 7, 0, 0, 7, 2},
        {1, 0, 15, 0, 0, 2},   // time 0 is the first frame
        {1, 210, 15, 0, 5, 3}, // key frame 4, then 5 (200 ms), then 6 (240 ms) is past
        {1, 200, 15, 0, 5, 3},
        {1, 440, 2, 0, 9, 2}, // key frame 8 and 9: the accuracy ends the search
        {0, 2, 0, 0, 2, 3},   // a time grab leaves the count unknown: rewinds
        {1, 100000, 15, ERR_SEEKRANGE, 0, 0},
        {0, 12, 0, ERR_VIDEOFRAME, 0, 9}, // frames 3 to 11, then the end
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.mode) + " " + std::to_string(s.value));
        const int before = Decoded();
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0, row = 0;
        ASSERT_EQ(VideoEngineGetFrame(handle, s.value, s.mode, s.accuracy, 0, &pixels, &w, &h, &row),
                  s.error);
        EXPECT_EQ(Decoded() - before, s.decodes);
        if (s.error) continue;
        ASSERT_EQ(w, 8);
        ASSERT_EQ(h, 6);
        ASSERT_EQ(row, 8);
        const int n = s.frame;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const uint32_t expected = YUVToRGBPixel(16 + (7 * n + x + y) % 200, 100 + n, 150 - n);
                ASSERT_EQ(pixels[y * row + x] & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
            }
        }
    }
}

// On CDXL a time grab gives the frame at that time, as the index grab does.
TEST_F(VideoEngineTest, CdxlGrabsByTimeMatchGrabsByIndex)
{
    // 20,000-byte chunks: 15.36 frames per second, 65.1 ms a frame.
    const std::string path = Cdxl("cdxl", "16 8 3 pal 12 0 0 4 size=20000");
    ASSERT_EQ(Open(path.c_str(), "inbuilt"), 0);
    struct Case {
        int64_t ms;
        int frame;
    };
    const Case cases[] = {{0, 0}, {65, 0}, {66, 1}, {400, 6}, {716, 10}, {5000, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0, row = 0;
        ASSERT_EQ(VideoEngineGetFrame(handle, c.ms, 1, 15, 1, &pixels, &w, &h, &row), 0);
        const std::vector<uint32_t> byTime(pixels, pixels + w * h);
        ASSERT_EQ(VideoEngineGetFrame(handle, c.frame, 0, 0, 1, &pixels, &w, &h, &row), 0);
        EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + w * h), byTime);
    }
}

// An AVI whose frames lie 2^31 - 1 seconds apart (a time base ffmpeg takes as it is): frames
// beyond what milliseconds in an int hold report the largest position, keep their time stamps,
// and are grabbed by index and by time like any others.
TEST_F(VideoEngineTest, FramesFarIntoAMovieKeepTheirPositionsInRange)
{
    const std::string plain = (temp / "plain.avi").string(), far = (temp / "far.avi").string();
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i color=red:size=2x2:rate=1 -frames:v 3 -c:v rawvideo "
                     "-pix_fmt bgr24 -fflags +bitexact '" +
                     plain + "' </dev/null && python3 '" VX_SOURCE_DIR "/tests/media/anim/avi_patch.py' '" +
                     plain + "' '" + far + "' farstamps")
                        .c_str()),
        0);
    ASSERT_EQ(Open(far.c_str(), "native"), 0);
    ASSERT_EQ(width, 2);
    VideoEngineState *state = handle->state;
    const struct {
        double stamp;
        int position;
    } frames[] = {{0, 0}, {2147483647.0, INT32_MAX}, {4294967294.0, INT32_MAX}};
    // Every frame is red (as near as the colour conversion of the source comes).
    const auto red = [](uint32_t pixel) {
        return (pixel >> 16 & 255) > 200 && (pixel >> 8 & 255) < 40 && (pixel & 255) < 40;
    };
    std::vector<uint32_t> picture(2 * 2 + 64);
    size_t decoded = 0;
    for (int guard = 0; guard < 16 && decoded < std::size(frames); guard++) {
        void *packet = nullptr;
        int type = -1;
        ASSERT_EQ(VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, nullptr), 0);
        uint8_t *planes[3] = {reinterpret_cast<uint8_t *>(picture.data()), nullptr, nullptr};
        int32_t pitches[3] = {8, 0, 0};
        double stamp = -1;
        int position = -1;
        const bool complete = type == 0 && VideoDecoderDecodeFrame(&state->decoder, packet, planes, pitches,
                                                                   &stamp, nullptr, &position, nullptr) == 0;
        VideoDecoderFreePacket(&state->decoder, packet);
        if (!complete) continue;
        SCOPED_TRACE(decoded);
        EXPECT_EQ(stamp, frames[decoded].stamp);
        EXPECT_EQ(position, frames[decoded].position);
        EXPECT_TRUE(red(picture[3])) << std::hex << picture[3];
        decoded++;
    }
    EXPECT_EQ(decoded, std::size(frames));
    VideoEngineRewind(state);
    // The same frames through the grabs, as the fuzz target takes them.
    const int64_t asks[][2] = {{0, 2}, {0, 0}, {1, 0}, {1, 1000}, {0, 1}};
    for (const auto &ask : asks) {
        SCOPED_TRACE(std::to_string(ask[0]) + " " + std::to_string(ask[1]));
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0, row = 0;
        ASSERT_EQ(VideoEngineGetFrame(handle, ask[1], int(ask[0]), 15, 0, &pixels, &w, &h, &row), 0);
        EXPECT_TRUE(red(pixels[3])) << std::hex << pixels[3];
        EXPECT_GE(state->currentPosition, 0);
    }
}

} // namespace

namespace
{

// An ffmpeg-made MP4 with B-frames and stereo AAC, and its frames as ffmpeg decodes them.
class NativeDecoderTest : public VideoEngineTest
{
  protected:
    static constexpr int kWidth = 64, kHeight = 48, kFrames = 20;
    void SetUp() override
    {
        VideoEngineTest::SetUp();
        movie = (temp / "movie.mp4").string();
        ASSERT_EQ(
            Run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                "sine=frequency=440:sample_rate=44100 -t 2 -c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac "
                "-ac 2 '" +
                movie + "'"),
            0);
    }
    static int Run(const std::string &command) { return std::system((command + " </dev/null").c_str()); }
    // ffmpeg's own pictures of the movie (from ms on when given), as ARGB words.
    std::vector<uint32_t> Reference(int frames, int fromMs = -1)
    {
        const std::string raw = (temp / "reference.raw").string();
        const std::string seek = fromMs >= 0 ? " -ss " + std::to_string(fromMs / 1000.0) : "";
        EXPECT_EQ(Run("ffmpeg -v error -y" + seek + " -i '" + movie + "' -frames:v " +
                      std::to_string(frames) + " -f rawvideo -pix_fmt bgra '" + raw + "'"),
                  0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint32_t> words(size_t(frames) * kWidth * kHeight);
        in.read(reinterpret_cast<char *>(words.data()), std::streamsize(words.size() * 4));
        EXPECT_EQ(in.gcount(), std::streamsize(words.size() * 4));
        return words;
    }
    // Each channel within a small distance: the two scalers round chroma differently.
    static bool Near(const uint32_t *a, const uint32_t *b)
    {
        for (int i = 0; i < kWidth * kHeight; i++)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int(a[i] >> shift & 255) - int(b[i] >> shift & 255)) > 12) return false;
        return true;
    }
    std::string movie;
};

// Every picture of the movie comes out in order with its time stamp and matches ffmpeg's, the
// decoder's held-back pictures included, and the sound comes as two channels of the length
// of the movie; after a seek the first picture is the one on screen at the target.
TEST_F(NativeDecoderTest, NativeMoviesDecodeThroughTheDispatch)
{
    ASSERT_EQ(Open(movie.c_str(), ""), 0);
    EXPECT_EQ(loader, NativeLoader());
    VideoEngineState *state = handle->state;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->decoder.kind, VIDEODECODER_NATIVE);
    EXPECT_EQ(state->argb, 1);
    EXPECT_EQ(state->canSeek, 1);
    EXPECT_EQ(state->soundChannels, 2);
    EXPECT_EQ(state->soundRate, 44100);
    EXPECT_DOUBLE_EQ(state->frameDuration, 0.1);
    const std::vector<uint32_t> reference = Reference(kFrames);

    std::vector<uint32_t> picture(size_t(kWidth + 64) * kHeight);
    std::vector<int16_t> sound(131072);
    int pictures = 0, soundPackets = 0;
    int64_t soundBytes = 0;
    double lastStamp = -1;
    bool heard = false;
    for (;;) {
        void *packet = nullptr;
        int type = -1;
        double stamp = 0;
        const int read = VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, &stamp);
        if (read == -1) break;
        ASSERT_EQ(read, 0);
        if (type == 0) {
            uint8_t *planes[3] = {reinterpret_cast<uint8_t *>(picture.data()), nullptr, nullptr};
            int32_t pitches[3] = {kWidth * 4, 0, 0};
            double frameStamp = -1, best = -1;
            if (VideoDecoderDecodeFrame(&state->decoder, packet, planes, pitches, &frameStamp, &best, nullptr,
                                        nullptr) == 0) {
                SCOPED_TRACE(pictures);
                ASSERT_LT(pictures, kFrames);
                EXPECT_NEAR(best, pictures * 0.1, 1e-6);
                EXPECT_GT(best, lastStamp);
                lastStamp = best;
                EXPECT_TRUE(Near(picture.data(), reference.data() + size_t(pictures) * kWidth * kHeight));
                pictures++;
            }
        } else {
            soundPackets++;
            int done = 0;
            for (int rounds = 0; !done && rounds < 100; rounds++) {
                int written = 0;
                ASSERT_EQ(VideoDecoderDecodeAudio(&state->decoder, packet, sound.data(),
                                                  int(sound.size() * 2), &written, &done),
                          0);
                soundBytes += written;
                for (int i = 0; i < written / 2; i++)
                    heard = heard || std::abs(sound[size_t(i)]) > 1000;
            }
            EXPECT_EQ(done, 1);
        }
        VideoDecoderFreePacket(&state->decoder, packet);
    }
    EXPECT_EQ(pictures, kFrames);
    EXPECT_GT(soundPackets, 80);
    EXPECT_TRUE(heard);
    EXPECT_NEAR(double(soundBytes) / 4, 88200, 2048);

    // A seek lands on the picture at the target even between key frames.
    ASSERT_EQ(VideoDecoderSeek(&state->decoder, 1250, 0), 0);
    VideoDecoderFlushVideo(&state->decoder);
    VideoDecoderFlushAudio(&state->decoder);
    const std::vector<uint32_t> afterSeek = Reference(1, 1200);
    for (int guard = 0; guard < 100; guard++) {
        void *packet = nullptr;
        int type = -1;
        ASSERT_EQ(VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, nullptr), 0);
        uint8_t *planes[3] = {reinterpret_cast<uint8_t *>(picture.data()), nullptr, nullptr};
        int32_t pitches[3] = {kWidth * 4, 0, 0};
        double best = -1;
        const bool complete = type == 0 && VideoDecoderDecodeFrame(&state->decoder, packet, planes, pitches,
                                                                   nullptr, &best, nullptr, nullptr) == 0;
        VideoDecoderFreePacket(&state->decoder, packet);
        if (!complete) continue;
        EXPECT_NEAR(best, 1.2, 1e-6);
        EXPECT_TRUE(Near(picture.data(), afterSeek.data()));
        break;
    }
}

// Grabs of a native movie go through the engine's own grab like any decoder.
TEST_F(NativeDecoderTest, NativeGrabsByIndexAndTimeMatchFfmpeg)
{
    ASSERT_EQ(Open(movie.c_str(), "native"), 0);
    const std::vector<uint32_t> reference = Reference(kFrames);
    struct Case {
        int mode;
        int64_t value;
        int frame;
    };
    const Case cases[] = {{0, 0, 0},     {0, 13, 13},   {0, 4, 4},  {1, 0, 0},
                          {1, 1250, 12}, {1, 1999, 19}, {0, 19, 19}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.value));
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0, row = 0;
        ASSERT_EQ(VideoEngineGetFrame(handle, c.value, c.mode, 15, 0, &pixels, &w, &h, &row), 0);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(row, kWidth);
        EXPECT_TRUE(Near(pixels, reference.data() + size_t(c.frame) * kWidth * kHeight));
    }
}

} // namespace
