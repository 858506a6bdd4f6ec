// The video library's commands on a display with layers: the errors scripts see, volumes,
// frames as layers and what closing does to them, and DumpVideo's images and WAVE file
// against ffmpeg's cdxl decoder, sox and ffprobe.
#include "display/adapter/installed_adapter.h"
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "io/dos/dos_fixture.h"
#include "kernel/registry/hooks.h"
#include "media/audio/audio_engine.h"
#include "media/media.h"
#include "media/video/video_commands.h"
#include "media/video/video_engine.h"
#include "media/video/video_objects.h"
#include "media/video/video_playback.h"
#include "objects/layer/layer_records.h"
#include "platform/threads.h"
#include "platform/time_console.h"
#include "plugins/display_adapter.h"
#include "plugins/loader_names.h"
#include "support/folder_entries.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t LE32(const std::string &bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

class VideoCommandsTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // As an opened display has: video threads append frames under it.
        display->frameLock = OsCreateMutex();
        ASSERT_NE(display->frameLock, nullptr);
        ASSERT_EQ(InitVideoLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeAllLayers(state, bgpic, 1, 0);
        VideoCleanup(state);
        // A movie's sound opened the audio engine on the driver of the moment; the next test
        // opens it on its own.
        CloseAudioEngine();
        OsFreeMutex(display->frameLock);
        display->frameLock = nullptr;
        OutputTest::TearDown();
    }
    // A CDXL file from the generator: "WIDTH HEIGHT PLANES MODE FRAMES SOUND PADDING SEED".
    std::string Cdxl(const std::string &name, const std::string &arguments)
    {
        const std::string path = Path(name);
        const std::string command = "python3 '" + std::string(VX_SOURCE_DIR) +
                                    "/tests/media/video/cdxl_make.py' '" + path + "' " + arguments;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    int Run(const std::string &command)
    {
        return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
    }
    VideoObject *Video(int id)
    {
        VideoObject *video = nullptr;
        FindVideo(state, ObjectId{id, nullptr}, &video, 0);
        return video;
    }
};

// The errors of the commands on stopped videos, the volume's clamp and percentage, and a
// seek's range, each from the command as a script calls it.
TEST_F(VideoCommandsTest, CommandsOnAStoppedVideoReportTheirErrors)
{
    // 10 frames of 12,000-byte chunks: 12.8 frames per second, 781 ms.
    const std::string clip = Cdxl("clip", "16 8 3 pal 10 0 0 1 size=12000");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    VideoObject *video = Video(1);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->duration, 781);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode error;
    };
    const Case cases[] = {
        {"StopVideo", {1}, ERR_VIDSTOPPED},
        {"PauseVideo", {1}, ERR_VIDNOTPLAYING},
        {"ResumeVideo", {1}, ERR_VIDNOTPAUSED},
        {"SeekVideo", {1, 781}, ERR_SEEKRANGE},
        {"SeekVideo", {1, -1}, ERR_SEEKRANGE},
        {"SeekVideo", {1, 780}, 0},
        {"GetVideoFrame", {2, 0, 1}, ERR_VIDEOFRAME},
        {"GetVideoFrame", {2, 11, 1}, ERR_VIDEOFRAME},
        {"GetVideoFrame", {2, 1, 1, 2}, ERR_WRONGUSAGE},
        {"GetVideoFrame", {2, 781, 1, 1}, ERR_SEEKRANGE},
        {"GetVideoFrame", {2, 10, 1}, 0},
        {"DumpVideo", {1, 0, 0, nil, 5}, ERR_WRONGUSAGE},
        {"SetVideoSize", {1, 0, 8}, ERR_BADDIMENSIONS},
        {"ForceVideoMode", {1}, ERR_UNSUPPORTEDFEAT},
        {"StopVideo", {7}, ERR_FINDVIDEO},
        {"DisplayVideoFrame", {1, 0, 0, 781}, ERR_SEEKRANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(&c - cases));
        EXPECT_EQ(Call(c.command, c.args), c.error);
    }
    struct Volume {
        Arg value;
        int stored;
    };
    const Volume volumes[] = {{80, 64}, {"50%", 32}, {-3, 0}, {10, 10}};
    for (const Volume &v : volumes) {
        ASSERT_EQ(Call("SetVideoVolume", {1, v.value}), 0);
        EXPECT_EQ(video->volume, v.stored);
    }
    // IsVideo answers 1 or 0 and never fails on a file no loader takes.
    const std::string text = Path("text");
    std::ofstream(text) << "no video";
    struct Probe {
        std::string file;
        Arg options;
        double answer;
    };
    const Probe probes[] = {
        {clip, nil, 1}, {text, nil, 0}, {clip, Fields({{"loader", "native"}}), 0}, {Path("missing"), nil, 0}};
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.file);
        ASSERT_EQ(Call("IsVideo", {p.file, p.options}), 0);
        EXPECT_EQ(lua_tonumber(state, 1), p.answer);
    }
    // An unknown driver leaves the default loader alone.
    ASSERT_EQ(Call("ForceVideoDriver", {1}), 0);
    ASSERT_EQ(Call("ForceVideoDriver", {5}), 0);
    EXPECT_STREQ(DefaultVideoLoader, "inbuilt|plugin");
    ASSERT_EQ(Call("ForceVideoDriver", {0}), 0);
    EXPECT_STREQ(DefaultVideoLoader, "native");
    DefaultVideoLoader[0] = 0;
}

// The errors of the commands on playing and paused videos, and the private copy that a
// second play as a layer makes.
TEST_F(VideoCommandsTest, CommandsOnAPlayingVideoReportTheirErrors)
{
    const std::string clip = Cdxl("clip", "16 8 3 pal 200 0 0 1 size=12000");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode error;
    };
    const Case cases[] = {
        {"PlayVideo", {1}, ERR_VIDPLAYING},
        {"GetVideoFrame", {2, 1, 1}, ERR_FGRABVIDSTATE},
        {"DumpVideo", {1}, ERR_WRONGUSAGE},
        {"ResumeVideo", {1}, ERR_VIDNOTPAUSED},
        {"PauseVideo", {1}, 0},
        {"PlayVideo", {1}, ERR_VIDPAUSED},
        {"PauseVideo", {1}, ERR_VIDNOTPLAYING},
        {"SeekVideo", {1, 500}, 0},
        {"ResumeVideo", {1}, 0},
        {"StopVideo", {1}, 0},
        {"StopVideo", {1}, ERR_VIDSTOPPED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(&c - cases));
        EXPECT_EQ(Call(c.command, c.args), c.error);
    }
    // Played as a layer while it plays: a second, private copy plays in the layer.
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 2, 2, Fields({{"uselayer", 1}})}), 0);
    int videos = 0;
    for (VideoObject *v = FirstVideo(); v; v = NextVideo(v))
        videos++;
    EXPECT_EQ(videos, 2);
    EXPECT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(VideoState(Video(1)), VIDEO_PLAYING);
    EXPECT_EQ(Video(1)->layer, 0);
    ASSERT_EQ(Call("CloseVideo", {1}), 0);
    FreeAllLayers(state, bgpic, 1, 0);
    EXPECT_EQ(FirstVideo(), nullptr);
}

// A new size whose frames cannot be made, because no picture may be that big or because
// memory runs out, is refused with 1000 before anything changes: a playing video plays on at
// its old size, a paused one holds its frame and plays on when resumed, a stopped one keeps
// the size it will start with. A size that fits goes through afterwards.
TEST_F(VideoCommandsTest, ASizeWhoseFramesCannotBeMadeLeavesTheVideoAsItWas)
{
    const std::string clip = Cdxl("clip", "16 8 3 pal 400 0 0 1 size=12000");
    enum Start { STOPPED, PLAYING, PAUSED };
    struct Case {
        const char *name;
        Start start;
        int width, height;
        size_t cap; // the largest block memory gives meanwhile, 0 for any
    };
    // A megabyte is far more than the playing video takes (12,000-byte packets, 16 x 8
    // frames) and less than one frame slot of 1024 x 768.
    const Case cases[] = {
        {"stopped, beyond any picture", STOPPED, 1000000, 1000000, 0},
        {"playing, beyond any picture", PLAYING, 1000000, 1000000, 0},
        {"playing, out of memory", PLAYING, 1024, 768, size_t{1} << 20},
        {"paused, beyond any picture", PAUSED, 1000000, 1000000, 0},
        {"paused, out of memory", PAUSED, 1024, 768, size_t{1} << 20},
    };
    // Frames the video draws from now on: whether more than a few came (generous for a
    // loaded machine; 400 frames last half a minute).
    const auto playsOn = [this](VideoObject *video) {
        const int64_t before = GetVideoPlaybackStats(video->handle).presented;
        for (int waited = 0; waited < 2000; waited++) {
            DrawPendingVideoFrames(state);
            if (GetVideoPlaybackStats(video->handle).presented >= before + 3) return true;
            OsDelay(10);
        }
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
        VideoObject *video = Video(1);
        ASSERT_NE(video, nullptr);
        if (c.start != STOPPED) {
            ASSERT_EQ(Call("PlayVideo", {1, 2, 2}), 0);
            ASSERT_TRUE(playsOn(video));
        }
        if (c.start == PAUSED) {
            ASSERT_EQ(Call("PauseVideo", {1}), 0);
        }
        const int state0 = VideoState(video);
        MemSetBlockCap(c.cap);
        const ErrorCode code = Call("SetVideoSize", {1, c.width, c.height});
        MemSetBlockCap(0);
        EXPECT_EQ(code, ERR_MEM);
        EXPECT_EQ(VideoState(video), state0);
        EXPECT_EQ(video->requestedWidth, 16);
        EXPECT_EQ(video->requestedHeight, 8);
        if (c.start != STOPPED) {
            EXPECT_EQ(video->displayWidth, 16);
            EXPECT_EQ(video->displayHeight, 8);
            EXPECT_EQ(video->handle->state->displayWidth, 16);
            EXPECT_EQ(video->handle->state->displayHeight, 8);
        }
        if (c.start == PAUSED) {
            ASSERT_EQ(Call("ResumeVideo", {1}), 0);
        }
        if (c.start != STOPPED) {
            EXPECT_TRUE(playsOn(video)) << "the video stopped drawing";
        }
        // A size that fits.
        EXPECT_EQ(Call("SetVideoSize", {1, 32, 16}), 0);
        EXPECT_EQ(video->requestedWidth, 32);
        if (c.start == STOPPED) {
            ASSERT_EQ(Call("PlayVideo", {1, 2, 2}), 0);
        }
        EXPECT_EQ(video->handle->state->displayWidth, 32);
        EXPECT_TRUE(playsOn(video));
        ASSERT_EQ(Call("CloseVideo", {1}), 0);
    }
}

// A video that holds still (paused, or ended on its last frame) draws nothing more on its
// threads, so what repaints its display must show its frame again: a full redraw, and a
// resize, which places the video again and redraws. Its frame is read back from the window.
TEST_F(VideoCommandsTest, AStillVideoKeepsItsFrameThroughARedrawAndAResize)
{
    constexpr int kX = 8, kY = 6, kW = 16, kH = 8;
    const std::string longClip = Cdxl("long", "16 8 3 pal 200 0 0 1 size=12000");
    const std::string shortClip = Cdxl("short", "16 8 3 pal 4 0 0 2 size=12000");
    const auto area = [this] {
        std::vector<uint32_t> out;
        for (int y = kY; y < kY + kH; y++)
            for (int x = kX; x < kX + kW; x++)
                out.push_back(StorePixel(display, x, y));
        return out;
    };
    const auto waitShown = [this](const std::function<bool()> &done) {
        for (int waited = 0; waited < 500; waited++) {
            DrawPendingVideoFrames(state);
            if (done()) return true;
            OsDelay(10);
        }
        return false;
    };
    struct Case {
        const char *name;
        bool ended;  // else paused
        bool resize; // else a full redraw
    };
    const Case cases[] = {
        {"paused, redrawn", false, false},
        {"paused, resized", false, true},
        {"ended, redrawn", true, false},
        {"ended, resized", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("OpenVideo", {1, c.ended ? shortClip : longClip}), 0);
        ASSERT_EQ(Call("PlayVideo", {1, kX, kY}), 0);
        const std::vector<uint32_t> picture = area();
        ASSERT_TRUE(waitShown([&] { return area() != picture; })) << "no frame came";
        if (c.ended) {
            ASSERT_TRUE(waitShown([this] { return VideoState(Video(1)) == VIDEO_FINISHED; }));
        } else {
            ASSERT_EQ(Call("PauseVideo", {1}), 0);
        }
        DrawPendingVideoFrames(state);
        const std::vector<uint32_t> frame = area();
        ASSERT_NE(frame, picture);
        if (c.resize) {
            ASSERT_EQ(ApplyDisplayBGPic(state, display, 100000, 100000, kWidth + 8, kHeight + 4, 0, 0, 0,
                                        APPLYBG_SCRIPT_SIZE),
                      0);
        } else {
            RedrawDisplay(state, display, 0);
        }
        EXPECT_EQ(area(), frame);
        // Nothing drawn later makes up for a frame the repaint lost.
        OsDelay(50);
        DrawPendingVideoFrames(state);
        EXPECT_EQ(area(), frame);
        ASSERT_EQ(Call("CloseVideo", {1}), 0);
        if (c.resize) {
            ASSERT_EQ(ApplyDisplayBGPic(state, display, 100000, 100000, kWidth, kHeight, 0, 0, 0,
                                        APPLYBG_SCRIPT_SIZE),
                      0);
        }
    }
}

// A native movie with sound plays to its end on the engine's threads; each start raises
// OnVideoEnd once, and a finished movie plays again from the start.
TEST_F(VideoCommandsTest, ANativeMoviePlaysToItsEndOncePerStart)
{
    const std::string movie = Path("end.mp4");
    ASSERT_EQ(Run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i "
                  "sine=frequency=440:sample_rate=22050 -t 0.6 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                  movie + "'"),
              0);
    ASSERT_EQ(Call("OpenVideo", {1, movie}), 0);
    ASSERT_EQ(Video(1)->loader, NativeLoader());
    SetSoundEventFlag("onvideoend", 1);
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        ASSERT_EQ(Call("PlayVideo", {1, 4, 4}), 0);
        for (int waited = 0; waited < 1000 && VideoState(Video(1)) != VIDEO_FINISHED; waited++)
            OsDelay(10);
        ASSERT_EQ(VideoState(Video(1)), VIDEO_FINISHED);
        OsDelay(200);
        ASSERT_EQ(Call("IsVideoPlaying", {1}), 0);
        EXPECT_EQ(lua_tonumber(state, 1), 0);
        int ends = 0, kind = 0, time = 0, count = 0;
        ObjectId id{};
        while (PopAsyncEvent(&kind, &id, &time, &count))
            if (kind == 8 && id.id == 1) ends++;
        EXPECT_EQ(ends, 1);
    }
    SetSoundEventFlag("onvideoend", 0);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
}

// A video that plays into a display a display adapter draws is an on-screen object of the
// picture (the adapter draws its frames); the window system's display keeps no such entry.
// Stopping takes it out again.
TEST_F(VideoCommandsTest, UnderADisplayAdapterAPlayingVideoIsOnTheScreenList)
{
    const std::string clip = Cdxl("clip", "16 8 3 pal 200 0 0 1 size=12000");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    PluginInfo adapter{};
    for (PluginInfo *installed : {static_cast<PluginInfo *>(nullptr), &adapter}) {
        SCOPED_TRACE(installed ? "adapter" : "window system");
        SetInstalledDisplayAdapter(installed);
        const ErrorCode played = Call("PlayVideo", {1, 0, 0});
        const bool listed = Video(1)->node != nullptr;
        const ErrorCode stopped = Call("StopVideo", {1});
        SetInstalledDisplayAdapter(nullptr);
        EXPECT_EQ(played, 0);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(listed, installed != nullptr);
        EXPECT_EQ(Video(1)->node, nullptr);
    }
}

// Native movies keep their own rules: no layers (1514), no display adapter (1519), no dump
// (1055), all refused before anything plays.
TEST_F(VideoCommandsTest, NativeMoviesRefuseLayersAdaptersAndDumps)
{
    const std::string movie = Path("movie.mp4");
    ASSERT_EQ(
        Run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p '" +
            movie + "'"),
        0);
    ASSERT_EQ(Call("OpenVideo", {1, movie}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, movie, Fields({{"loader", "native"}})}), 0);
    PluginInfo adapter{};
    struct Case {
        const char *command;
        std::vector<Arg> args;
        PluginInfo *adapter;
        ErrorCode error;
    };
    const Case cases[] = {
        {"PlayVideo", {1, 0, 0, Fields({{"uselayer", 1}})}, nullptr, ERR_VIDEOLAYERDRV},
        {"DisplayVideoFrame", {2, 0, 0, 0}, nullptr, ERR_VIDEOLAYERDRV},
        {"DumpVideo", {1}, nullptr, ERR_WRONGUSAGE},
        {"PlayVideo", {2}, &adapter, ERR_DISPLAYADAPTERSUPPORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        SetInstalledDisplayAdapter(c.adapter);
        EXPECT_EQ(Call(c.command, c.args), c.error);
        SetInstalledDisplayAdapter(nullptr);
        EXPECT_EQ(VideoState(Video(1)), VIDEO_STOPPED);
        EXPECT_EQ(CountLayers(bgpic), 0);
    }
}

// A frame shown as a layer keeps showing after CloseVideo: the video lives on detached
// until the layer goes; a second OpenVideo with the number closes the first.
TEST_F(VideoCommandsTest, ClosingAVideoALayerShowsKeepsTheLayer)
{
    const std::string clip = Cdxl("clip", "16 8 3 pal 10 0 0 1 size=12000");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 4, 2, 400}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    const std::vector<uint32_t> shown = FullRedraw();
    ASSERT_EQ(Call("CloseVideo", {1}), 0);
    EXPECT_EQ(Video(1), nullptr);
    ASSERT_NE(FirstVideo(), nullptr);
    EXPECT_EQ(FirstVideo()->detached, 1);
    EXPECT_EQ(FullRedraw(), shown);
    FreeAllLayers(state, bgpic, 1, 0);
    EXPECT_EQ(FirstVideo(), nullptr);

    ASSERT_EQ(Call("OpenVideo", {2, clip}), 0);
    VideoObject *first = Video(2);
    ASSERT_EQ(Call("OpenVideo", {2, clip}), 0);
    EXPECT_NE(Video(2), nullptr);
    int count = 0;
    for (VideoObject *v = FirstVideo(); v; v = NextVideo(v))
        count++;
    EXPECT_EQ(count, 1);
    (void)first;
    ASSERT_EQ(Call("OpenVideo", {nil, clip}), 0);
    ASSERT_EQ(lua_type(state, 1), VM_TLIGHTUSERDATA);
}

// DumpVideo writes every frame as ffmpeg's cdxl decoder shows it and the sound as the
// generated bytes shifted left by 8 in a WAVE file that sox and ffprobe read.
TEST_F(VideoCommandsTest, DumpedFramesAndSoundMatchTheSource)
{
    const std::string clip = Cdxl("clip", "24 10 4 pal 6 300 0 7");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    const std::string prefix = Path("out");
    ASSERT_EQ(Call("DumpVideo", {1, 0, 0, prefix, 1}), 0);
    ASSERT_EQ(Run("ffmpeg -v error -y -f cdxl -i '" + clip +
                  "' -map 0:v -fps_mode passthrough -f rawvideo "
                  "-pix_fmt rgb24 '" +
                  clip + ".ref'"),
              0);
    std::string ours;
    for (int n = 0; n < 6; n++) {
        const std::string png = prefix + std::to_string(n) + ".png";
        ASSERT_EQ(Run("ffmpeg -v error -y -i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + png + ".raw'"), 0);
        ours += ReadFile(png + ".raw");
    }
    EXPECT_EQ(ours, ReadFile(clip + ".ref"));
    EXPECT_FALSE(std::ifstream(prefix + "6.png").good());

    const std::string wave = ReadFile(prefix + ".wav");
    const std::string sound = ReadFile(clip + ".snd");
    ASSERT_EQ(sound.size(), 1800u);
    ASSERT_EQ(wave.size(), 44 + 3600u);
    EXPECT_EQ(LE32(wave, 40), 3600u);
    EXPECT_EQ(LE32(wave, 4), 3636u);
    for (size_t i = 0; i < sound.size(); i++) {
        const auto sample = int16_t(uint8_t(wave[44 + 2 * i]) | uint8_t(wave[45 + 2 * i]) << 8);
        ASSERT_EQ(sample, int16_t(int8_t(sound[i]) * 256)) << i;
    }
    EXPECT_EQ(dostest::Shell("sox --i -s '" + prefix + ".wav' 2>&1"), "1800\n");
    EXPECT_EQ(dostest::Shell("sox --i -r '" + prefix + ".wav' 2>&1"),
              std::to_string(Video(1)->handle->state->soundRate) + "\n");
    EXPECT_EQ(dostest::Shell("ffprobe -v error -show_entries stream=channels -of csv=p=0 '" + prefix +
                             ".wav' 2>&1"),
              "1\n");
}

// The WAVE sizes in the corner cases: 10 bytes of sound (five frames of one byte) pad to 12
// and count 48; a video
// without sound gives a valid empty mono file.
TEST_F(VideoCommandsTest, DumpedWaveFilesAreValidInEveryCase)
{
    struct Case {
        const char *arguments;
        uint32_t dataSize, riffSize, fileSize;
        const char *probe;
    };
    const Case cases[] = {
        {"16 8 2 pal 5 1 0 3", 10, 48, 56, "1\n"},
        {"16 8 2 pal 3 0 0 3", 0, 36, 44, "1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string clip = Cdxl("clip", c.arguments);
        ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
        const std::string prefix = Path("case");
        ASSERT_EQ(Call("DumpVideo", {1, 0, 0, prefix}), 0);
        const std::string wave = ReadFile(prefix + ".wav");
        ASSERT_EQ(wave.size(), c.fileSize);
        EXPECT_EQ(wave.substr(0, 4), "RIFF");
        EXPECT_EQ(LE32(wave, 4), c.riffSize);
        EXPECT_EQ(LE32(wave, 40), c.dataSize);
        EXPECT_EQ(uint8_t(wave[22]), 1);
        EXPECT_NE(LE32(wave, 24), 0u);
        EXPECT_EQ(dostest::Shell("ffprobe -v error -show_entries stream=channels -of csv=p=0 '" + prefix +
                                 ".wav' 2>&1"),
                  c.probe);
        EXPECT_EQ(Run("sox '" + prefix + ".wav' -n stat"), 0);
        // Without a prefix nothing is written.
        ASSERT_EQ(Call("DumpVideo", {1}), 0);
    }
}

// A write that fails ends the dump with its error and keeps the file it would replace.
TEST_F(VideoCommandsTest, AFailedWriteEndsTheDumpAndKeepsTheOldFile)
{
    const std::string clip = Cdxl("clip", "24 10 4 pal 40 3000 0 7");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    const std::string prefix = Path("full");
    std::ofstream(prefix + ".wav") << "old";
    {
        dostest::FileSizeLimit limit(60000);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(Call("DumpVideo", {1, 0, 0, prefix, 0}), ERR_WRITEFILE);
    }
    EXPECT_EQ(ReadFile(prefix + ".wav"), "old");
    // The dump ended at the failure: the later frames were not written.
    EXPECT_TRUE(std::ifstream(prefix + "0.bmp").good());
    EXPECT_FALSE(std::ifstream(prefix + "39.bmp").good());
}

// A frame file that does not fit ends the dump with a short write (1005) in every format; the
// frame file it would replace keeps its bytes and nothing is left half written.
TEST_F(VideoCommandsTest, AFrameFileThatDoesNotFitKeepsTheOldFile)
{
    const std::string clip = Cdxl("clip", "64 48 4 pal 8 0 0 11");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    const std::string old(300, 'o');
    const char *extensions[] = {"bmp", "png", "jpg", "gif", "iff"};
    for (int format = 0; format < 5; format++) {
        SCOPED_TRACE(extensions[format]);
        const std::string prefix = Path("frame" + std::to_string(format) + "_");
        const std::string first = prefix + "0." + extensions[format];
        std::ofstream(first, std::ios::binary) << old;
        {
            dostest::FileSizeLimit limit(old.size());
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(Call("DumpVideo", {1, 0, 0, prefix, format}), ERR_WRITE);
        }
        EXPECT_EQ(ReadFile(first), old);
        EXPECT_FALSE(std::ifstream(prefix + "1." + extensions[format]).good());
        // Only the frame file and the WAVE file, whose header fits.
        size_t others = 0;
        for (const std::string &name : testfs::FolderEntries(Path("")))
            if (name.rfind("frame" + std::to_string(format) + "_", 0) == 0) others++;
        EXPECT_EQ(others, 2u);
    }
}

// An abort from the event poll ends the dump with its error, the WAVE file complete up to
// there with its sizes patched.
int PollsLeft = 0;
int AbortAfterPolls(VmState *, void *)
{
    return --PollsLeft < 0 ? ERR_USERABORT : 0;
}

TEST_F(VideoCommandsTest, AnAbortedDumpLeavesAPatchedWaveFile)
{
    const std::string clip = Cdxl("clip", "16 8 2 pal 10 100 0 3");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    // Two packets a frame: three frames and their sound pass before the abort.
    PollsLeft = 5;
    RuntimeHook *hook =
        AddHook(HOOK_POLL, reinterpret_cast<RuntimeHookCallback>(AbortAfterPolls), nullptr, 0);
    ASSERT_NE(hook, nullptr);
    const std::string prefix = Path("abort");
    EXPECT_EQ(Call("DumpVideo", {1, 0, 0, prefix, 1}), ERR_USERABORT);
    RemoveHook(hook);
    const std::string wave = ReadFile(prefix + ".wav");
    ASSERT_EQ(wave.size(), 44 + 600u);
    EXPECT_EQ(LE32(wave, 40), 600u);
    EXPECT_EQ(LE32(wave, 4), 636u);
    EXPECT_EQ(dostest::Shell("sox --i -s '" + prefix + ".wav' 2>&1"), "300\n");
    EXPECT_TRUE(std::ifstream(prefix + "2.png").good());
    EXPECT_FALSE(std::ifstream(prefix + "3.png").good());
}

} // namespace
