// Playback of videos on their threads, with a sound device that the test runs in real time
// (it renders the mixer as the clock advances and keeps every sample with its time) and a
// display whose pending frames the test takes as the main thread would. A CDXL made in
// Python carries the same on/off pattern in picture and sound, so the drift of one against
// the other shows by cross-correlation; the test plug-in's YUV frames are compared with the
// conversion of its planes; pause, seek, resize and stop are driven through many cycles.
#include "plugins/plugin_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/scale_kernels.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/audio_gate.h"
#include "media/video/video_display.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "platform/threads.h"
#include "plugins/plugins.h"
#include "support/stall_monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A sound device that renders in real time on its own thread and records the left side.
struct RealtimeDevice {
    int rate = 22050;
    int openError = 0;
    int opened = 0;
    std::recursive_mutex lock;
    std::thread thread;
    std::atomic<bool> running{false};
    double start = 0; // the time of sample 0
    std::vector<float> left;
} Device;

int DeviceOpen(AudioRenderFn render, int *rate)
{
    Device.opened++;
    if (Device.openError) return Device.openError;
    *rate = Device.rate;
    Device.left.clear();
    Device.left.reserve(size_t(Device.rate) * 70);
    Device.start = Now();
    Device.running = true;
    Device.thread = std::thread([render] {
        std::vector<float> out(512);
        int64_t done = 0;
        while (Device.running) {
            const auto due = static_cast<int64_t>((Now() - Device.start) * Device.rate);
            while (done + 256 <= due) {
                std::lock_guard<std::recursive_mutex> hold(Device.lock);
                render(out.data(), 256);
                for (int i = 0; i < 256; i++)
                    Device.left.push_back(out[2 * size_t(i)]);
                done += 256;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    return 0;
}
void DeviceLock()
{
    Device.lock.lock();
}
void DeviceUnlock()
{
    Device.lock.unlock();
}
void DeviceNothing() {}
void DeviceClose()
{
    Device.running = false;
    if (Device.thread.joinable()) Device.thread.join();
}
const AudioOutputOps DeviceOps = {DeviceOpen,    DeviceLock,    DeviceUnlock,
                                  DeviceNothing, DeviceNothing, DeviceClose};

// A frame as the display received it.
struct Shown {
    double time;
    std::vector<uint32_t> rgb; // 0xRRGGBB per pixel
    int width, height;
};

class VideoPlaybackTest : public plugintest::PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Device.rate = 22050;
        Device.openError = 0;
        Device.opened = 0;
        SetAudioOutput(&DeviceOps);
        SoundState = SoundLibraryState{};
        display = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 1));
        display->width = 640;
        display->height = 480;
        display->frameLock = OsCreateMutex();
    }
    void TearDown() override
    {
        StopDrain();
        VideoEngineClose(handle);
        CloseAudioEngine();
        DeviceClose();
        SetAudioOutput(nullptr);
        TakeFrames();
        OsFreeMutex(display->frameLock);
        MemFree(display);
        PluginTest::TearDown();
    }
    std::string Cdxl(int frames)
    {
        const std::string path = (temp / "clip.cdxl").string();
        const std::string command = "python3 '" + std::string(VX_SOURCE_DIR) +
                                    "/tests/media/video/cdxl_av_make.py' '" + path + "' " +
                                    std::to_string(frames) + " 7";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(path + ".bits");
        std::getline(in, bits);
        return path;
    }
    void OpenPlugins()
    {
        Place("videoplugin.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    }
    ErrorCode Open(const std::string &path)
    {
        char tempName[1024];
        int width = 0, height = 0, duration = 0, canSeek = 0;
        const PluginInfo *loader = nullptr;
        return VideoEngineOpen(path.c_str(), "", "", tempName, sizeof tempName, &handle, &width, &height,
                               &duration, &canSeek, &loader);
    }
    // Frames go to the display's list through a layer, so that nothing blits on this thread.
    ErrorCode Start(int width = 0, int height = 0)
    {
        return VideoEngineStart(L, handle, ObjectId{5, nullptr}, this, display, 0, 0, width, height, 64, 0,
                                -1, &layer);
    }
    // Takes the display's pending frames as the main thread would.
    void TakeFrames()
    {
        OsLockMutex(display->frameLock);
        PendingVideoFrame *frames = display->pendingFrames;
        display->pendingFrames = nullptr;
        OsUnlockMutex(display->frameLock);
        const double now = Now();
        while (PendingVideoFrame *frame = frames) {
            frames = frame->next;
            Shown frameShown{now, {}, frame->width, frame->height};
            BitMapLock lock{};
            if (frame->bitmap && LockBitMapPixels(frame->bitmap, BMLOCK_READ, &lock)) {
                for (int y = 0; y < frame->height; y++)
                    for (int x = 0; x < frame->width; x++)
                        frameShown.rgb.push_back(ReadLockedPixelRGB(&lock, x, y) & 0xFFFFFF);
                UnlockBitMapPixels(&lock);
            }
            std::lock_guard<std::mutex> hold(shownLock);
            shown.push_back(std::move(frameShown));
            DisposeBitMap(frame->bitmap);
            MemFree(frame);
        }
    }
    void StartDrain()
    {
        draining = true;
        drainer = std::thread([this] {
            while (draining) {
                TakeFrames();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopDrain()
    {
        draining = false;
        if (drainer.joinable()) drainer.join();
    }
    // Opens a clip of the test plug-in: frames of width x height.
    void OpenPluginClip(int frames, int width = 16, int height = 8)
    {
        OpenPlugins();
        std::ofstream((temp / "clip").string()) << "VXTESTVID " << frames << " " << width << " " << height;
        ASSERT_EQ(Open((temp / "clip").string()), 0);
    }
    // Takes frames until at least count were shown: false when they do not come in time.
    bool ShownAtLeast(size_t count)
    {
        return WaitUntil(5, [this, count] {
            TakeFrames();
            return shown.size() >= count;
        });
    }
    bool WaitUntil(double seconds, const std::function<bool()> &done)
    {
        const double until = Now() + seconds;
        while (!done()) {
            if (Now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    DisplayObject *display = nullptr;
    VideoHandle *handle = nullptr;
    int layer = 0; // stands for the layer that shows the video
    std::string bits;
    std::mutex shownLock;
    std::vector<Shown> shown;
    std::thread drainer;
    std::atomic<bool> draining{false};
};

// +1 where the signal is on, -1 where it is off, per millisecond from t0 on.
double BestLag(const std::vector<int> &a, const std::vector<int> &b, int maxLag, double *score)
{
    double best = -1e300;
    int bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; lag++) {
        double sum = 0;
        for (size_t i = 0; i < a.size(); i++) {
            const int64_t j = int64_t(i) + lag;
            if (j >= 0 && j < int64_t(b.size())) sum += a[i] * b[size_t(j)];
        }
        if (sum > best) best = sum, bestLag = lag;
    }
    *score = best;
    return bestLag;
}

// Frames as (stream position, time), in runs that each keep their own start.
using FrameRun = std::vector<std::pair<double, double>>;
using FrameRuns = std::vector<FrameRun>;

// The slope of a line under every frame of each run (each run's line starting where it
// touches the run) that lies closest to them in sum: the pace of frames that may come late
// but never early. The sum is convex in the slope.
double LowerEdgeSlope(const FrameRuns &runs)
{
    const auto above = [&runs](double slope) {
        double sum = 0;
        for (const FrameRun &run : runs) {
            if (run.size() < 2) continue;
            double lowest = HUGE_VAL, total = 0;
            for (const auto &[position, time] : run) {
                lowest = std::min(lowest, time - slope * position);
                total += time - slope * position;
            }
            sum += total - lowest * double(run.size());
        }
        return sum;
    };
    double low = 0.02, high = 0.08;
    for (int i = 0; i < 100; i++) {
        const double a = low + (high - low) / 3, b = high - (high - low) / 3;
        if (above(a) < above(b))
            high = b;
        else
            low = a;
    }
    return (low + high) / 2;
}

TEST_F(VideoPlaybackTest, AMinuteOfCdxlKeepsItsPaceItsFramesAndItsSoundInStep)
{
    const int frames = 1500; // 60 s at 25 frames a second
    ASSERT_EQ(Open(Cdxl(frames)), 0);
    ASSERT_EQ(int(bits.size()), frames);
    vxtest::StallMonitor monitor;
    monitor.Start();
    StartDrain();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitUntil(75, [this] { return VideoEngineIsFinished(handle) != 0; }));
    StopDrain();
    const std::vector<vxtest::Stall> stalls = monitor.Stop();
    TakeFrames();
    const VideoPlaybackStats stats = GetVideoPlaybackStats(handle);
    std::vector<float> sound;
    double soundStart;
    {
        std::lock_guard<std::recursive_mutex> hold(Device.lock);
        sound = Device.left;
        soundStart = Device.start;
    }
    VideoEngineStop(handle, display, 1);

    // A stall of the process as long as a frame makes the frames due meanwhile late, and the
    // engine drops them to keep its pace: only those are excused.
    int starved = 0;
    double longest = 0;
    for (const vxtest::Stall &stall : stalls) {
        starved += int(stall.length / 0.04);
        longest = std::max(longest, stall.length);
    }
    RecordProperty("starved_allowance", std::to_string(starved));
    RecordProperty("stalls", std::to_string(stalls.size()));
    RecordProperty("longest_stall_ms", std::to_string(longest * 1000));
    // At most 1% of the frames dropped besides those, and the frames shown came at the
    // stream's pace.
    EXPECT_LE(stats.dropped, frames / 100 + starved) << "excused for stalls: " << starved;
    EXPECT_GE(stats.presented, frames - frames / 100 - starved) << "excused for stalls: " << starved;
    // A frame the display has not taken yet is replaced by the next one, so a busy test
    // thread sees a few less than were presented.
    ASSERT_GE(int(shown.size()), frames * 95 / 100 - starved);
    // The frames came in the stream's order, and at its pace: time against stream position,
    // over the frames away from the stalls. A stall as long as a frame delays the frames due
    // meanwhile or their taking, and may put the later ones back by its length: each run of
    // frames between two such stalls keeps its own start and only the slope is shared.
    const auto positionOf = [](const Shown &frame) {
        int position = 0;
        for (int k = 0; k < 16; k++) {
            const uint32_t blue = frame.rgb.size() == 32 * 16 ? frame.rgb[15 * 32 + size_t(k)] & 0xFF : 0;
            if (blue > 0x40 && blue < 0xC0) position |= 1 << k;
        }
        return position;
    };
    const auto nearAStall = [&stalls](double from, double to) {
        for (const vxtest::Stall &stall : stalls)
            if (stall.length >= 0.04 && stall.end >= from && stall.end - stall.length <= to) return true;
        return false;
    };
    // Ten seconds of the stream each, in runs.
    constexpr int kBlock = 250;
    std::vector<FrameRuns> blocks(size_t((frames + kBlock - 1) / kBlock), FrameRuns(1));
    size_t outOfOrder = 0, fitted = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        const int position = positionOf(shown[i]);
        if (i > 0 && position <= positionOf(shown[i - 1])) outOfOrder++;
        if (position >= frames) continue;
        FrameRuns &runs = blocks[size_t(position / kBlock)];
        // Held up before it was taken, or a frame either side.
        if (nearAStall(shown[i].time - 0.045, shown[i].time + 0.045)) {
            if (!runs.back().empty()) runs.emplace_back();
            continue;
        }
        runs.back().push_back({double(position), shown[i].time});
        fitted++;
    }
    EXPECT_EQ(outOfOrder, 0u) << "frames shown out of the stream's order";
    // A block's pace is the slope of the lower edge of its frames: none is shown before it is
    // due, and any hold-up only makes it later. The pace is the median of the blocks', so that
    // a shift within a run (sound that ran short puts the picture back) spoils only its own.
    std::vector<double> paces;
    for (const FrameRuns &runs : blocks) {
        size_t count = 0;
        for (const FrameRun &run : runs)
            count += run.size() >= 2 ? run.size() : 0;
        if (count >= 10) paces.push_back(LowerEdgeSlope(runs));
    }
    RecordProperty("paced_frames", std::to_string(fitted));
    // Two thirds of the blocks, and six seconds of frames, measure the pace to far better than
    // the 1% asked.
    ASSERT_GE(paces.size(), blocks.size() * 2 / 3)
        << "too few frames away from the " << stalls.size() << " stalls";
    ASSERT_GE(fitted, size_t(frames / 10)) << "too few frames away from the " << stalls.size() << " stalls";
    std::sort(paces.begin(), paces.end());
    const double interval = paces.size() % 2 ? paces[paces.size() / 2]
                                             : (paces[paces.size() / 2 - 1] + paces[paces.size() / 2]) / 2;
    std::string each;
    for (double pace : paces)
        each += " " + std::to_string(pace * 1000);
    EXPECT_NEAR(interval, 0.04, 0.04 * 0.01) << "the blocks' intervals in ms:" << each;

    // The picture's pattern (white or black frames) against the sound's (square wave or
    // silence), per millisecond from the first frame on.
    const double t0 = shown.front().time;
    const int length = int((shown.back().time - t0) * 1000);
    std::vector<int> picture(size_t(length), -1), heard(size_t(length), -1);
    for (size_t i = 0; i + 1 < shown.size(); i++) {
        const bool on = !shown[i].rgb.empty() && shown[i].rgb[0] == 0xFFFFFF;
        for (int ms = int((shown[i].time - t0) * 1000); ms < int((shown[i + 1].time - t0) * 1000); ms++)
            if (ms >= 0 && ms < length && on) picture[size_t(ms)] = 1;
    }
    for (size_t i = 0; i < sound.size(); i++) {
        const int ms = int((soundStart + double(i) / Device.rate - t0) * 1000);
        if (ms >= 0 && ms < length && std::fabs(sound[i]) > 0.1f) heard[size_t(ms)] = 1;
    }
    // Where the process stalled, frames came late or were taken late: those milliseconds (and
    // a frame either side) are left out of the match.
    int counted = length;
    for (const vxtest::Stall &stall : stalls) {
        if (stall.length < 0.02) continue;
        for (int ms = std::max(0, int((stall.end - stall.length - 0.04 - t0) * 1000));
             ms < std::min(length, int((stall.end + 0.04 - t0) * 1000)); ms++)
            if (picture[size_t(ms)] != 0) {
                picture[size_t(ms)] = 0;
                counted--;
            }
    }
    double score = 0;
    const double lag = BestLag(picture, heard, 200, &score);
    EXPECT_LT(std::fabs(lag), 40) << "the sound lags the picture by " << lag << " ms";
    RecordProperty("lag_ms", std::to_string(lag));
    RecordProperty("interval_ms", std::to_string(interval * 1000));
    RecordProperty("dropped", std::to_string(stats.dropped));
    RecordProperty("presented", std::to_string(stats.presented));
    RecordProperty("shown", std::to_string(shown.size()));
    RecordProperty("sound_underrun", std::to_string(stats.soundUnderrun));
    // The match is real: most of the run agrees at that lag. Sound played as silence for want
    // of decoded sound disagrees with the picture.
    const double silentMs = double(stats.soundUnderrun) * 1000 / Device.rate;
    EXPECT_GT(score, 0.8 * counted - 2 * silentMs) << "over " << counted << " of " << length << " ms";
    RecordProperty("match", std::to_string(score / counted));
    // Sound runs short only for want of the processor: by a tenth of a second besides the
    // stalls as long as half a frame.
    double stalled = 0;
    for (const vxtest::Stall &stall : stalls)
        if (stall.length >= 0.02) stalled += stall.length;
    EXPECT_LT(stats.soundUnderrun, Device.rate / 10 + int64_t(stalled * Device.rate))
        << "stalled for " << stalled << " s";
}

TEST_F(VideoPlaybackTest, YuvFramesOfAPluginArriveConvertedAndInOrderWithTheirSound)
{
    Device.rate = 1000; // the plug-in's sound rate: one device frame per sample
    const int frames = 20, width = 16, height = 8;
    OpenPluginClip(frames, width, height);
    StartDrain();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitUntil(10, [this] { return VideoEngineIsFinished(handle) != 0; }));
    StopDrain();
    TakeFrames();
    std::vector<float> sound;
    {
        std::lock_guard<std::recursive_mutex> hold(Device.lock);
        sound = Device.left;
    }
    VideoEngineStop(handle, display, 1);

    // Each frame the plug-in describes, through the YUV kernel at source size.
    std::vector<std::vector<uint32_t>> expected;
    for (int n = 0; n < frames; n++) {
        std::vector<uint8_t> y(size_t(width * height)), u(size_t(width * height / 4), uint8_t(100 + n)),
            v(size_t(width * height / 4), uint8_t(150 - n));
        for (int r = 0; r < height; r++)
            for (int c = 0; c < width; c++)
                y[size_t(r * width + c)] = uint8_t(16 + (7 * n + c + r) % 200);
        const uint8_t *planes[3] = {y.data(), u.data(), v.data()};
        const int32_t pitches[3] = {width, width / 2, width / 2};
        std::vector<uint32_t> argb(size_t(width * height));
        YUVFrameJob job{planes, pitches, argb.data(), width, height, width, height, width, PIXFMT_ARGB32, 4};
        YUVToRGB(&job);
        for (uint32_t &p : argb)
            p &= 0xFFFFFF;
        expected.push_back(argb);
    }
    int last = -1;
    for (const Shown &frame : shown) {
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.height, height);
        const auto match = std::find(expected.begin(), expected.end(), frame.rgb);
        ASSERT_NE(match, expected.end()) << "a frame that the plug-in never made";
        const int n = int(match - expected.begin());
        EXPECT_GT(n, last);
        last = n;
    }
    // A loaded machine may drop frames here; the pace is the minute-long test's to judge.
    EXPECT_GE(int(shown.size()), frames / 2);

    // The sound: frame n's samples are n x 100 - i, and they play once each, in order.
    std::vector<int> values;
    for (float s : sound)
        values.push_back(int(std::lround(s * 32768.0f)));
    const auto first = std::find(values.begin(), values.end(), -1);
    ASSERT_NE(first, values.end());
    std::vector<int> wanted;
    for (int n = 0; n < 10; n++)
        for (int i = 0; i < 40; i++)
            wanted.push_back(n * 100 - i);
    // Sample 0 of frame 0 is itself 0, so the run is matched from its second sample on.
    ASSERT_GE(values.end() - first, int64_t(wanted.size() - 1));
    EXPECT_EQ(std::vector<int>(first, first + int64_t(wanted.size() - 1)),
              std::vector<int>(wanted.begin() + 1, wanted.end()));
}

// A native movie played at its own size: every frame shown is one that ffmpeg decodes, in
// order, none stale or torn; paused, the held frame is the last one shown.
TEST_F(VideoPlaybackTest, NativeMovieFramesArriveWholeAndInOrder)
{
    const int width = 64, height = 48, frames = 40;
    const std::string movie = (temp / "clip.mp4").string(), raw = (temp / "clip.rgb").string();
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v " +
                           std::to_string(frames) + " -c:v libx264 -bf 2 -pix_fmt yuv420p '" + movie +
                           "' && ffmpeg -loglevel error -y -i '" + movie + "' -f rawvideo -pix_fmt rgb24 '" +
                           raw + "'")
                              .c_str()),
              0);
    std::vector<std::vector<uint32_t>> expected;
    {
        std::ifstream in(raw, std::ios::binary);
        std::vector<unsigned char> rgb(size_t(width * height * 3));
        while (in.read(reinterpret_cast<char *>(rgb.data()), std::streamsize(rgb.size()))) {
            std::vector<uint32_t> frame;
            for (size_t i = 0; i < rgb.size(); i += 3)
                frame.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
            expected.push_back(frame);
        }
    }
    ASSERT_EQ(int(expected.size()), frames);
    // Pixels off by more than 8 in a channel (the two conversions round differently).
    const auto off = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        size_t count = 0;
        for (size_t i = 0; i < a.size(); i++)
            for (int shift : {0, 8, 16})
                if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > 8) {
                    count++;
                    break;
                }
        return count;
    };
    const auto closest = [&](const std::vector<uint32_t> &rgb, size_t *wrong) {
        int best = -1;
        *wrong = SIZE_MAX;
        for (int n = 0; n < frames; n++)
            if (size_t w = off(rgb, expected[size_t(n)]); w < *wrong) *wrong = w, best = n;
        return best;
    };

    ASSERT_EQ(Open(movie), 0);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(ShownAtLeast(10));
    VideoEnginePause(handle);
    ASSERT_TRUE(VideoEngineIsPaused(handle));
    TakeFrames();
    const size_t before = shown.size();
    // Shown again at another size, the held frame is still the last one shown.
    ASSERT_EQ(VideoEngineSetRect(handle, display, 0, 0, width, height, 0), 0);
    VideoEngineResume(handle);
    ASSERT_TRUE(WaitUntil(10, [this] {
        TakeFrames();
        return VideoEngineIsFinished(handle) != 0;
    }));
    TakeFrames();
    VideoEngineStop(handle, display, 1);

    int last = -1;
    for (size_t i = 0; i < shown.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(shown[i].width, width);
        ASSERT_EQ(shown[i].height, height);
        size_t wrong = 0;
        const int n = closest(shown[i].rgb, &wrong);
        EXPECT_LE(wrong, size_t(width * height / 200)) << "closest to frame " << n;
        // The frame redrawn after the resize repeats the one before it.
        if (i == before && n == last) continue;
        EXPECT_GT(n, last);
        last = n;
    }
    EXPECT_EQ(last, frames - 1);
    EXPECT_GE(int(shown.size()), frames / 2);
}

TEST_F(VideoPlaybackTest, APauseAfterTheLastFrameWasDecodedReturnsAndHoldsTheFrame)
{
    OpenPluginClip(3);
    ASSERT_EQ(Start(), 0);
    // Three frames decode at once; the ring holds two of them and the stream has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double before = Now();
    VideoEnginePause(handle);
    EXPECT_LT(Now() - before, 2.5);
    EXPECT_TRUE(VideoEngineIsPaused(handle) || VideoEngineIsFinished(handle));
    VideoEngineResume(handle);
    EXPECT_TRUE(WaitUntil(5, [this] { return VideoEngineIsFinished(handle) != 0; }));
    VideoEnginePause(handle);
    VideoEngineResume(handle);
    VideoEngineStop(handle, display, 1);
}

TEST_F(VideoPlaybackTest, SoundFollowsTheSoundGate)
{
    OpenPluginClip(5);
    struct Case {
        int noSound, force, openError;
        ErrorCode result;
        int opens;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0},                         // NOSOUND: silent, and the device stays shut
        {1, 1, 0, 0, 0},                         // NOSOUND wins over the force flag
        {0, 0, ERR_OPENAUDIO, 0, 1},             // no device: the video plays on the wall clock
        {0, 1, ERR_OPENAUDIO, ERR_OPENAUDIO, 1}, // no device, but sound was forced
        {0, 0, 0, 0, 1},                         // a device: it opens
    };
    for (const Case &c : cases) {
        CloseAudioEngine();
        DeviceClose();
        SoundState = SoundLibraryState{};
        SoundState.noSound = c.noSound;
        SoundState.force = c.force;
        Device.openError = c.openError;
        Device.opened = 0;
        shown.clear();
        EXPECT_EQ(Start(), c.result) << "noSound " << c.noSound << " force " << c.force;
        EXPECT_EQ(Device.opened, c.opens) << "noSound " << c.noSound << " force " << c.force;
        if (c.result == 0) {
            EXPECT_TRUE(WaitUntil(5, [this] {
                TakeFrames();
                return VideoEngineIsFinished(handle) != 0;
            }));
            TakeFrames();
            EXPECT_GE(shown.size(), 2u); // a loaded machine may drop some of the five
        }
        EXPECT_EQ(VideoEngineIsStarted(handle), c.result == 0 ? 1 : 0);
        VideoEngineStop(handle, display, 0);
    }
}

TEST_F(VideoPlaybackTest, SeekingAPausedVideoShowsTheFrameThereAndPlaysOnFromIt)
{
    OpenPluginClip(50);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(ShownAtLeast(2));
    VideoEnginePause(handle);
    ASSERT_TRUE(VideoEngineIsPaused(handle));
    TakeFrames();
    shown.clear();
    // The plug-in's seek lands on the key frame at or before the time: frame 32 for 1.3 s.
    ASSERT_EQ(VideoEngineSeek(handle, 1300), 0);
    TakeFrames();
    ASSERT_EQ(shown.size(), 1u);
    // Frame n's luma at (0, 0) is 16 + 7n: compare the red of the top left pixel with frame 32's.
    const auto red = [](const Shown &s) { return int(s.rgb[0] >> 16 & 0xFF); };
    const int seekRed = red(shown[0]);
    EXPECT_EQ(VideoEngineGetPosition(handle), 1300);
    shown.clear();
    VideoEngineResume(handle);
    ASSERT_TRUE(ShownAtLeast(3));
    // Playing on goes forward from the frame shown (luma grows by 7 a frame).
    EXPECT_GT(red(shown[2]), seekRed);
    EXPECT_GE(VideoEngineGetPosition(handle), 1280);
    VideoEngineStop(handle, display, 1);
}

TEST_F(VideoPlaybackTest, ResizingAPausedVideoRescalesTheHeldFrame)
{
    OpenPluginClip(50);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(ShownAtLeast(1));
    VideoEnginePause(handle);
    TakeFrames();
    shown.clear();
    ASSERT_EQ(VideoEngineSetRect(handle, display, 0, 0, 32, 16, 0), 0);
    TakeFrames();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].width, 32);
    EXPECT_EQ(shown[0].height, 16);
    // Doubled without decoding: each source pixel covers two by two.
    EXPECT_EQ(shown[0].rgb[0], shown[0].rgb[1]);
    EXPECT_EQ(shown[0].rgb[0], shown[0].rgb[32]);
    VideoEngineStop(handle, display, 1);
}

// Run under ThreadSanitizer by ./test --tsan (the test's name says "Thread").
TEST_F(VideoPlaybackTest, ThreadsSurviveAHundredStartPauseSeekResizeStopCycles)
{
    Device.rate = 1000;
    OpenPluginClip(40);
    StartDrain();
    for (int cycle = 0; cycle < 100; cycle++) {
        ASSERT_EQ(Start(16 + (cycle % 3) * 8, 8 + (cycle % 3) * 4), 0) << "cycle " << cycle;
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 7));
        VideoEnginePause(handle);
        EXPECT_EQ(VideoEngineSeek(handle, (cycle * 130) % 1500), 0);
        EXPECT_EQ(VideoEngineSetRect(handle, display, cycle % 5, 0, 24, 12, cycle % 2), 0);
        VideoEngineResume(handle);
        EXPECT_EQ(VideoEngineSeek(handle, (cycle * 70) % 1500), 0);
        EXPECT_EQ(VideoEngineSetRect(handle, display, 0, 0, 16 + cycle % 4, 8, 0), 0);
        VideoEngineStop(handle, display, cycle % 2);
        EXPECT_FALSE(VideoEngineIsStarted(handle));
    }
    StopDrain();
}

} // namespace
