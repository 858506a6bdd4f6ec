// Videos in whole runs of the player under Xvfb: assembled applets open, play, pause, seek and
// resize videos in a real window while the test reads the window back with import and compares
// it with ffmpeg's decoding of the same files. Applet and test hand over through files: the
// applet writes the number of the step it reached and waits for the test's go file, and the
// test waits for what it expects to show, so every wait is for a condition with a generous
// bound, never for a fixed time.
#include "support/player_test_support.h"
#include "support/step_script.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace playertest;
using vxtest::Arg;
using vxtest::Fields;
using vxtest::Quoted;
using vxtest::Script;
using vxtest::Until;

namespace
{

// Each parent runs one child, so that each has the whole time bound of its own Xvfb.
#define VX_VIDEO_XVFB_TEST(NAME)                                                                             \
    TEST(VideoXvfb, NAME)                                                                                    \
    {                                                                                                        \
        vxtest::RunXvfbChildren("VideoXvfbChild." #NAME, 24, {"import", "xwininfo", "ffmpeg", "python3"});   \
    }

VX_VIDEO_XVFB_TEST(APausedVideoRescalesItsHeldFrame)
VX_VIDEO_XVFB_TEST(APausedVideoFollowsTheDisplaysScale)
VX_VIDEO_XVFB_TEST(SeeksWhilePausedShowTheFramesThere)
VX_VIDEO_XVFB_TEST(OnVideoEndComesOncePerStart)
VX_VIDEO_XVFB_TEST(NativeMovieFramesAfterSeeksMatchFfmpeg)
VX_VIDEO_XVFB_TEST(AMovedOrShrunkCdxlLeavesThePictureWhereItWas)
VX_VIDEO_XVFB_TEST(AMovedOrShrunkNativeMovieLeavesThePictureWhereItWas)
VX_VIDEO_XVFB_TEST(AVideoLayerShowsEachColourInTurn)

// Pictures as 0xRRGGBB words, row after row.
using Picture = std::vector<uint32_t>;

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Seconds on the wall clock, which file times share.
double WallNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Single pixels of a top-level window read over a connection of this process: hundreds a
// second, where starting a program for each read managed a few on a loaded machine.
class WindowPixels
{
  public:
    explicit WindowPixels(std::string title) : title_(std::move(title))
    {
        server_ = XOpenDisplay(nullptr);
        // A window that closes between two reads must not end the test.
        if (server_) previous_ = XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; });
    }
    ~WindowPixels()
    {
        if (!server_) return;
        XCloseDisplay(server_);
        XSetErrorHandler(previous_);
    }
    WindowPixels(const WindowPixels &) = delete;
    WindowPixels &operator=(const WindowPixels &) = delete;

    // The pixel at window coordinates as 0xRRGGBB: false while there is no such window.
    bool Read(int x, int y, uint32_t *rgb)
    {
        if (!server_) return false;
        if (!window_) window_ = Find(DefaultRootWindow(server_));
        if (!window_) return false;
        int rootX = 0, rootY = 0;
        Window child = 0;
        if (!XTranslateCoordinates(server_, window_, DefaultRootWindow(server_), x, y, &rootX, &rootY,
                                   &child)) {
            window_ = 0;
            return false;
        }
        XImage *image =
            XGetImage(server_, DefaultRootWindow(server_), rootX, rootY, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            window_ = 0;
            return false;
        }
        *rgb = vxtest::PixelRgb(image, XGetPixel(image, 0, 0));
        XDestroyImage(image);
        return true;
    }

  private:
    Window Find(Window parent) { return vxtest::FindTitledWindow(server_, parent, title_, 16); }

    std::string title_;
    ::Display *server_ = nullptr;
    XErrorHandler previous_ = nullptr;
    Window window_ = 0;
};

std::string ReadFile(const std::string &path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Raw RGB frames of width x height from a file ffmpeg wrote.
std::vector<Picture> SplitFrames(const std::string &path, int width, int height)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const size_t size = size_t(width) * size_t(height) * 3;
    std::vector<Picture> frames;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        Picture picture;
        for (size_t i = at; i < at + size; i += 3)
            picture.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
        frames.push_back(std::move(picture));
    }
    return frames;
}

// Each source pixel repeated factor times in both directions, as nearest-neighbour scaling
// by a whole factor gives it.
Picture Enlarged(const Picture &picture, int width, int height, int factor)
{
    Picture out;
    for (int y = 0; y < height * factor; y++)
        for (int x = 0; x < width * factor; x++)
            out.push_back(picture[size_t(y / factor * width + x / factor)]);
    return out;
}

// A width x height picture at (x, y) of an areaWidth x areaHeight area that is black elsewhere.
Picture Placed(const Picture &picture, int width, int height, int x, int y, int areaWidth, int areaHeight)
{
    Picture out(size_t(areaWidth) * size_t(areaHeight), 0);
    for (int row = 0; row < height; row++)
        for (int column = 0; column < width; column++)
            out[size_t((row + y) * areaWidth + column + x)] = picture[size_t(row * width + column)];
    return out;
}

// How far two pictures differ: pixels with some channel off by more than the tolerance, and
// the largest channel difference.
struct Difference {
    size_t pixels = 0;
    int largest = 0;
};

Difference Compare(const Picture &a, const Picture &b, int tolerance)
{
    Difference d;
    if (a.size() != b.size()) return {std::max(a.size(), b.size()), 255};
    for (size_t i = 0; i < a.size(); i++)
        for (int shift : {0, 8, 16}) {
            const int delta = std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
            d.largest = std::max(d.largest, delta);
            if (delta > tolerance) {
                d.pixels++;
                break;
            }
        }
    return d;
}

class VideoXvfbChild : public ::testing::Test
{
  protected:
    static constexpr int kDisplayWidth = 320, kDisplayHeight = 240;
    static constexpr int kVideoX = 16, kVideoY = 16;

    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by VideoXvfb";
        SKIP_WITHOUT_PLAYER();
    }
    void TearDown() override { EndPlayer(); }

    // A player the test gave up on is ended, by its own id.
    void EndPlayer() { player_.End(); }

    std::string File(const std::string &name) const { return dir_.File(name); }

    // A CDXL of random 16-colour frames made by the reader tests' maker; 12,000-byte chunks
    // play at 12.8 frames a second.
    std::string MakeCdxl(const std::string &name, int width, int height, int frames)
    {
        const std::string path = File(name);
        std::string out;
        EXPECT_EQ(vxtest::Shell("python3 '" VX_SOURCE_DIR "/tests/media/video/cdxl_make.py' '" + path + "' " +
                                    std::to_string(width) + " " + std::to_string(height) + " 4 pal " +
                                    std::to_string(frames) + " 0 0 " + std::to_string(frames) + " size=12000",
                                &out),
                  0)
            << out;
        return path;
    }

    // A CDXL whose frames are each one colour of kCycle, each colour for 16 frames (1.25 s).
    static constexpr uint32_t kCycle[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    std::string MakeCycleCdxl(const std::string &name, int width, int height)
    {
        const std::string path = File(name);
        std::string out;
        EXPECT_EQ(vxtest::Shell("python3 '" VX_SOURCE_DIR "/tests/media/video/cdxl_make.py' '" + path + "' " +
                                    std::to_string(width) + " " + std::to_string(height) +
                                    " 4 pal 64 0 0 1 size=12000 cycle=F00,0F0,00F,FF0 run=16",
                                &out),
                  0)
            << out;
        return path;
    }

    // The colours the window shows at x, y while such a video plays there, in order, each
    // once, until the last colour of the cycle showed or 20 s passed; sampling starts once
    // the applet reached the step. A colour of the cycle that no sample saw counts as shown
    // only where the samples around it (or the step and the first sample) lay further apart
    // than it lasts: the test, not the player, was held up then.
    std::vector<uint32_t> ColoursShownAt(int x, int y)
    {
        constexpr double kColourSeconds = 1.25;
        struct stat step {
        };
        const double reached = stat(File("step").c_str(), &step) == 0
                                   ? double(step.st_mtim.tv_sec) + double(step.st_mtim.tv_nsec) * 1e-9
                                   : WallNow();
        WindowPixels window(title_);
        // Each colour seen: when it was first seen, and when the sample before that was taken.
        struct Seen {
            uint32_t colour;
            double first, before;
        };
        std::vector<Seen> seen;
        double last = reached;
        const double end = Now() + 20;
        while (Now() < end && (seen.empty() || seen.back().colour != kCycle[3])) {
            uint32_t colour = 0;
            const bool read = window.Read(x, y, &colour);
            const double now = WallNow();
            if (read && colour != 0 && (seen.empty() || seen.back().colour != colour))
                seen.push_back({colour, now, last});
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<uint32_t> shown;
        size_t next = 0; // the place in the cycle of the colour due next
        for (const Seen &s : seen) {
            const auto *at = std::find(std::begin(kCycle) + next, std::end(kCycle), s.colour);
            const size_t place = size_t(at - std::begin(kCycle));
            if (at != std::end(kCycle) && place > next &&
                s.first - s.before > double(place - next) * kColourSeconds) {
                std::printf("%zu colours excused: no sample for %.2f s before %06X\n", place - next,
                            s.first - s.before, s.colour);
                shown.insert(shown.end(), std::begin(kCycle) + next, at);
            }
            shown.push_back(s.colour);
            if (at != std::end(kCycle)) next = place + 1;
        }
        return shown;
    }

    // Every frame of a CDXL as ffmpeg's own decoder gives it.
    std::vector<Picture> FfmpegCdxlFrames(const std::string &path, int width, int height)
    {
        const std::string raw = path + ".rgb";
        std::string out;
        EXPECT_EQ(vxtest::Shell("ffmpeg -loglevel error -y -f cdxl -i '" + path +
                                    "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + raw + "'",
                                &out),
                  0)
            << out;
        return SplitFrames(raw, width, height);
    }

    // Starts the player on an applet with one 320 x 240 display and the script.
    void Start(const std::string &script)
    {
        ASSERT_TRUE(player_.Start(File("video.vxa"), "VideoXvfb", kDisplayWidth, kDisplayHeight, title_,
                                  script, File("player.log")));
    }
    bool Exited() { return player_.Exited(); }
    // The player's exit status once it ended by itself (-1 when it had to be ended).
    int Finish() { return player_.Finish(40); }

    std::string Log() { return ReadFile(File("player.log")); }

    // Waits until the applet reached step n: false when it ended or did not come in time.
    bool Reached(int n)
    {
        const std::string k = std::to_string(n);
        bool ended = false;
        Until(60, [&] { return ReadFile(File("step")) == k || (ended = Exited()); });
        return ReadFile(File("step")) == k && !ended;
    }
    void Go(int n) { WriteText(File("go" + std::to_string(n)), "go"); }

    // The window's pixels in the rectangle (window coordinates): empty when there is no window.
    Picture Grab(int x, int y, int width, int height)
    {
        std::string out;
        if (vxtest::Shell("xwininfo -name '" + title_ + "'", &out) != 0) return {};
        const auto field = [&out](const std::string &name) {
            const size_t at = out.find(name);
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size());
        };
        const int left = field("Absolute upper-left X:"), top = field("Absolute upper-left Y:");
        if (left < 0 || top < 0) return {};
        Picture pixels;
        if (vxtest::GrabScreenRgb(left + x, top + y, width, height, &pixels, &out) != 0) return {};
        return pixels;
    }

    // Waits until the window shows the picture in the rectangle (within the tolerance on at
    // most the given share of its pixels); the last difference seen.
    Difference Shows(const Picture &picture, int x, int y, int width, int height, int tolerance = 0,
                     double share = 0)
    {
        Difference last{picture.size(), 255};
        Until(20, [&] {
            last = Compare(Grab(x, y, width, height), picture, tolerance);
            return last.pixels <= size_t(share * double(picture.size()));
        });
        return last;
    }

    // Which of the frames the window shows at x, y, each enlarged by the factor, once it holds
    // still: -1 when none does.
    int ShownFrame(const std::vector<Picture> &frames, int width, int height, int x = kVideoX,
                   int y = kVideoY, int factor = 1)
    {
        std::vector<Picture> enlarged;
        for (const Picture &frame : frames)
            enlarged.push_back(Enlarged(frame, width, height, factor));
        int found = -1;
        Picture before;
        Until(20, [&] {
            const Picture now = Grab(x, y, width * factor, height * factor);
            const auto match = std::find(enlarged.begin(), enlarged.end(), now);
            found = match == enlarged.end() ? -1 : int(match - enlarged.begin());
            const bool still = found >= 0 && now == before;
            before = now;
            return still;
        });
        return found;
    }

    // Plays the file with the loader at 0, 0 on a plain picture, moves and shrinks it.
    void ExpectMovesLeaveThePicture(const char *loader, const std::string &file);

    TempDir dir_;
    std::string title_ = "VideoXvfb" + std::to_string(getpid());
    vxtest::PlayerProcess player_;
};

// A paused video shows the frame it holds, and after SetVideoSize the same frame at the new
// size without a frame being decoded; shrinking again clears what the larger frame covered.
TEST_F(VideoXvfbChild, APausedVideoRescalesItsHeldFrame)
{
    constexpr int kWidth = 64, kHeight = 48;
    // Long enough to be still playing when the test has seen it play.
    const std::string clip = MakeCdxl("clip.cdxl", kWidth, kHeight, 200);
    const std::vector<Picture> frames = FfmpegCdxlFrames(clip, kWidth, kHeight);
    ASSERT_EQ(frames.size(), 200u);

    Script script(dir_.path(), "@video.vxs");
    script.Call("openvideo", {1, Quoted(clip)})
        .Call("playvideo", {1, kVideoX, kVideoY})
        .Step(1)
        .Call("pausevideo", {1})
        .Step(2)
        .Call("setvideosize", {1, kWidth * 2, kHeight * 2})
        .Step(3)
        .Call("setvideosize", {1, kWidth, kHeight})
        .Step(4)
        .Call("stopvideo", {1});
    Start(script.Text());

    ASSERT_TRUE(Reached(1)) << Log();
    // Playing: some frame of the file shows.
    EXPECT_TRUE(Until(20, [&] {
        return std::find(frames.begin(), frames.end(), Grab(kVideoX, kVideoY, kWidth, kHeight)) !=
               frames.end();
    })) << "no frame of the video shows";
    Go(1);
    ASSERT_TRUE(Reached(2)) << Log();
    const int held = ShownFrame(frames, kWidth, kHeight);
    ASSERT_GE(held, 0) << "the paused video shows no frame of the file";
    RecordProperty("held_frame", held);
    Go(2);

    ASSERT_TRUE(Reached(3)) << Log();
    Difference d =
        Shows(Enlarged(frames[size_t(held)], kWidth, kHeight, 2), kVideoX, kVideoY, kWidth * 2, kHeight * 2);
    EXPECT_EQ(d.pixels, 0u) << "frame " << held << " doubled: " << d.pixels << " pixels differ";
    Go(3);

    ASSERT_TRUE(Reached(4)) << Log();
    // The frame at its own size, and the rest of the doubled area back to the black display.
    const Picture small = Placed(frames[size_t(held)], kWidth, kHeight, 0, 0, kWidth * 2, kHeight * 2);
    d = Shows(small, kVideoX, kVideoY, kWidth * 2, kHeight * 2);
    EXPECT_EQ(d.pixels, 0u) << "frame " << held << " at its size: " << d.pixels << " pixels differ";
    Go(4);
    EXPECT_EQ(Finish(), 0) << Log();
}

// On a display that scales its picture to a fixed window, a paused video is placed and sized
// by the display's scale factors: when a new display size changes them, the held frame shows
// at the new place and size, and the area it covered before is the display's again.
TEST_F(VideoXvfbChild, APausedVideoFollowsTheDisplaysScale)
{
    constexpr int kWidth = 64, kHeight = 48;
    const std::string clip = MakeCdxl("clip.cdxl", kWidth, kHeight, 200);
    const std::vector<Picture> frames = FfmpegCdxlFrames(clip, kWidth, kHeight);
    ASSERT_EQ(frames.size(), 200u);

    // The 320 x 240 display shown in a 640 x 480 window: everything twice as large.
    const Fields scaled = {{"scalemode", "1"}, {"scalewidth", "640"}, {"scaleheight", "480"}};
    Script script(dir_.path(), "@video.vxs");
    script.Call("setdisplayattributes", {scaled})
        .Call("openvideo", {1, Quoted(clip)})
        .Call("playvideo", {1, kVideoX, kVideoY})
        .Step(1)
        .Call("pausevideo", {1})
        .Step(2)
        .Call("changedisplaysize", {160, 120})
        .Step(3)
        .Call("changedisplaysize", {320, 240})
        .Step(4)
        .Call("stopvideo", {1});
    Start(script.Text());

    ASSERT_TRUE(Reached(1)) << Log();
    Go(1);
    ASSERT_TRUE(Reached(2)) << Log();
    const int held = ShownFrame(frames, kWidth, kHeight, kVideoX * 2, kVideoY * 2, 2);
    ASSERT_GE(held, 0) << "the paused video shows no frame of the file at twice its size";
    Go(2);

    // 160 x 120 in the same window: four times as large.
    ASSERT_TRUE(Reached(3)) << Log();
    Difference d = Shows(Enlarged(frames[size_t(held)], kWidth, kHeight, 4), kVideoX * 4, kVideoY * 4,
                         kWidth * 4, kHeight * 4);
    EXPECT_EQ(d.pixels, 0u) << "frame " << held << " four times as large: " << d.pixels << " pixels differ";
    Go(3);

    // Back to twice as large; the rest of the area it covered is black again.
    ASSERT_TRUE(Reached(4)) << Log();
    constexpr int kAreaWidth = (kVideoX + kWidth) * 4, kAreaHeight = (kVideoY + kHeight) * 4;
    const Picture expected = Placed(Enlarged(frames[size_t(held)], kWidth, kHeight, 2), kWidth * 2,
                                    kHeight * 2, kVideoX * 2, kVideoY * 2, kAreaWidth, kAreaHeight);
    d = Shows(expected, 0, 0, kAreaWidth, kAreaHeight);
    EXPECT_EQ(d.pixels, 0u) << "frame " << held << " twice as large again: " << d.pixels << " pixels differ";
    Go(4);
    EXPECT_EQ(Finish(), 0) << Log();
}

// Seeks of a paused CDXL show at once the frame ffmpeg decodes for that position: frame
// trunc(ms / 1000 x 12.8), forwards and backwards.
TEST_F(VideoXvfbChild, SeeksWhilePausedShowTheFramesThere)
{
    constexpr int kWidth = 64, kHeight = 48;
    const std::string clip = MakeCdxl("clip.cdxl", kWidth, kHeight, 60);
    const std::vector<Picture> frames = FfmpegCdxlFrames(clip, kWidth, kHeight);
    ASSERT_EQ(frames.size(), 60u);
    const int positions[] = {1000, 3500, 300};

    Script script(dir_.path(), "@video.vxs");
    script.Call("openvideo", {1, Quoted(clip)})
        .Call("playvideo", {1, kVideoX, kVideoY})
        .Call("pausevideo", {1});
    for (size_t i = 0; i < std::size(positions); i++)
        script.Call("seekvideo", {1, positions[i]}).Step(int(i) + 1);
    script.Call("stopvideo", {1});
    Start(script.Text());

    for (size_t i = 0; i < std::size(positions); i++) {
        ASSERT_TRUE(Reached(int(i) + 1)) << Log();
        const int frame = positions[i] * 128 / 10000;
        EXPECT_EQ(ShownFrame(frames, kWidth, kHeight), frame) << "after a seek to " << positions[i] << " ms";
        Go(int(i) + 1);
    }
    EXPECT_EQ(Finish(), 0) << Log();
}

// OnVideoEnd reports each end of a video once: two videos take turns, each end starting the
// other, so a second report of an end would arrive while the other one plays and show in the
// order written. The handler also finds the ended video no longer playing.
TEST_F(VideoXvfbChild, OnVideoEndComesOncePerStart)
{
    for (const char *kind : {"cdxl", "mp4"}) {
        SCOPED_TRACE(kind);
        std::string clips[2];
        for (int n = 0; n < 2; n++) {
            if (std::string(kind) == "cdxl") {
                clips[n] = MakeCdxl("end" + std::to_string(n) + ".cdxl", 32, 16, 8 + 4 * n);
                continue;
            }
            clips[n] = File("end" + std::to_string(n) + ".mp4");
            std::string out;
            ASSERT_EQ(
                vxtest::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=" +
                                  std::string(n ? "0.8" : "0.6") + " -c:v libx264 -pix_fmt yuv420p '" +
                                  clips[n] + "'",
                              &out),
                0)
                << out;
        }
        std::remove(File("ends").c_str());
        // The MP4s go to the native movie loader, the CDXLs to the built-in reader.
        const Fields loader = {{"loader", Quoted(std::string(kind) == "mp4" ? "native" : "inbuilt")}};
        Script script(dir_.path(), "@video.vxs");
        script
            .Raw("    loadconst r0 0\n    setglobal r0 \"ends\"\n    loadconst r0 \"\"\n    setglobal r0 "
                 "\"log\"\n")
            .Raw("    getglobal r0 \"installeventhandler\"\n    newtable r1 0 1\n    closure r2 onend\n"
                 "    settable r1 \"onvideoend\" r2\n    call r0 2 1\n")
            .Call("openvideo", {1, Quoted(clips[0]), loader})
            .Call("openvideo", {2, Quoted(clips[1]), loader})
            .Call("playvideo", {1, 0, 0})
            .Raw("forever:\n    getglobal r0 \"waitevent\"\n    call r0 1 1\n    jump forever\n");
        // OnVideoEnd(msg): log = log .. msg.id .. ":" .. IsVideoPlaying(msg.id) .. ","; after
        // the fifth end the applet ends, else the other video plays.
        const std::string handler =
            ".function onend\n.params 1\n"
            "    getglobal r1 \"ends\"\n    add r1 r1 1\n    setglobal r1 \"ends\"\n"
            "    getglobal r2 \"log\"\n    gettable r3 r0 \"id\"\n"
            "    loadconst r4 \":\"\n    getglobal r5 \"isvideoplaying\"\n"
            "    move r6 r3\n    call r5 2 2\n    loadconst r6 \",\"\n"
            "    concat r2 r2 r6\n    setglobal r2 \"log\"\n"
            "    getglobal r7 \"stringtofile\"\n    move r8 r2\n    loadconst r9 " +
            Quoted(File("ends")) +
            "\n    call r7 3 1\n"
            "    eq 0 r1 5\n    jump next\n"
            "    getglobal r7 \"end\"\n    call r7 1 1\n    return r0 1\n"
            "next:\n    getglobal r7 \"playvideo\"\n    mod r8 r1 2\n    add r8 r8 1\n"
            "    call r7 2 1\n    return r0 1\n.end\n";
        Start(script.Text(handler));
        EXPECT_EQ(Finish(), 0) << Log();
        EXPECT_EQ(ReadFile(File("ends")), "1:0,2:0,1:0,2:0,1:0,") << Log();
        EndPlayer();
    }
}

// A native MP4 with sound and B-frames, paused and sought: the window shows the frame that
// ffmpeg -ss gives for each position, within 8 levels on all but 0.5% of the pixels.
TEST_F(VideoXvfbChild, NativeMovieFramesAfterSeeksMatchFfmpeg)
{
    constexpr int kWidth = 160, kHeight = 120;
    const std::string movie = File("movie.mp4");
    std::string out;
    ASSERT_EQ(vxtest::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
                            "-f lavfi -i sine=frequency=440:duration=4 -c:v libx264 -bf 3 -g 50 "
                            "-pix_fmt yuv420p -c:a aac -shortest '" +
                                movie + "'",
                            &out),
              0)
        << out;
    vxtest::Shell("ffprobe -v error -select_streams v:0 -show_entries stream=has_b_frames -of csv=p=0 '" +
                      movie + "'",
                  &out);
    ASSERT_GT(std::atoi(out.c_str()), 0) << "the movie has no B-frames: " << out;

    // Positions at frame starts (25 a second), forwards, backwards and to the last frame.
    const int positions[] = {1520, 2800, 440, 3960};
    Script script(dir_.path(), "@video.vxs");
    script.Call("openvideo", {1, Quoted(movie), Fields{{"loader", Quoted("native")}}})
        .Call("playvideo", {1, kVideoX, kVideoY})
        .Call("pausevideo", {1});
    for (size_t i = 0; i < std::size(positions); i++)
        script.Call("seekvideo", {1, positions[i]}).Step(int(i) + 1);
    script.Call("stopvideo", {1});
    Start(script.Text());

    for (size_t i = 0; i < std::size(positions); i++) {
        SCOPED_TRACE(positions[i]);
        ASSERT_TRUE(Reached(int(i) + 1)) << Log();
        const auto frameAt = [&](int ms) {
            const std::string raw = File("at" + std::to_string(ms) + ".rgb");
            std::ostringstream seconds;
            seconds << ms / 1000.0;
            EXPECT_EQ(vxtest::Shell("ffmpeg -loglevel error -y -ss " + seconds.str() + " -i '" + movie +
                                        "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'",
                                    &out),
                      0)
                << out;
            const std::vector<Picture> got = SplitFrames(raw, kWidth, kHeight);
            return got.empty() ? Picture() : got[0];
        };
        const Picture expected = frameAt(positions[i]);
        ASSERT_FALSE(expected.empty());
        const Difference d = Shows(expected, kVideoX, kVideoY, kWidth, kHeight, 8, 0.005);
        EXPECT_LE(d.pixels, size_t(kWidth * kHeight / 200))
            << d.pixels << " pixels off by more than 8, the largest by " << d.largest;
        // The tolerance tells frames apart: the neighbouring frame is well outside it.
        const Difference neighbour =
            Compare(expected, frameAt(positions[i] == 3960 ? 3920 : positions[i] + 40), 8);
        EXPECT_GT(neighbour.pixels, size_t(kWidth * kHeight / 200));
        RecordProperty("at_" + std::to_string(positions[i]), std::to_string(d.pixels) + " px > 8, largest " +
                                                                 std::to_string(d.largest) + "; next frame " +
                                                                 std::to_string(neighbour.pixels) + " px");
        std::printf("seek %d ms: %zu pixels off by more than 8, largest %d; the next frame differs in %zu\n",
                    positions[i], d.pixels, d.largest, neighbour.pixels);
        Go(int(i) + 1);
    }
    EXPECT_EQ(Finish(), 0) << Log();
}

// A playing video that moves (to a place, then centred) or shrinks leaves no part of its old
// frame behind: where it no longer lies the window shows the picture under it again.
void VideoXvfbChild::ExpectMovesLeaveThePicture(const char *loader, const std::string &file)
{
    constexpr int kWidth = 64, kHeight = 48;
    constexpr uint32_t kPicture = 0x3366CC;
    struct Rect {
        int x, y, width, height;
    };
    // Where the video shows after each step, and the parts of where it showed before that
    // it no longer covers.
    const int centreX = (kDisplayWidth - kWidth) / 2, centreY = (kDisplayHeight - kHeight) / 2;
    const struct {
        const char *command;
        std::vector<Arg> args;
        Rect now;
        std::vector<Rect> uncovered;
    } steps[] = {
        {"setvideoposition", {1, 100, 60}, {100, 60, kWidth, kHeight}, {{0, 0, kWidth, kHeight}}},
        {"setvideoposition",
         {1, -100000, -100000}, // CENTER
         {centreX, centreY, kWidth, kHeight},
         {{100, 60, centreX - 100, kHeight}, {100, 60, kWidth, centreY - 60}}},
        {"setvideosize",
         {1, kWidth / 2, kHeight / 2},
         {centreX, centreY, kWidth / 2, kHeight / 2},
         {{centreX + kWidth / 2, centreY, kWidth / 2, kHeight},
          {centreX, centreY + kHeight / 2, kWidth, kHeight / 2}}},
    };
    const auto plain = [&](const Rect &r) { return Picture(size_t(r.width) * size_t(r.height), kPicture); };
    // Waits until some frame covers the picture in the rectangle.
    const auto covered = [&](const Rect &r) {
        return Until(20, [&] {
            const Picture now = Grab(r.x, r.y, r.width, r.height);
            return !now.empty() && Compare(now, plain(r), 0).pixels > 0;
        });
    };
    Script script(dir_.path(), "@video.vxs");
    script
        .Call("setfillstyle", {1}) // FILLCOLOR
        .Call("box", {0, 0, kDisplayWidth, kDisplayHeight, int(kPicture)})
        .Call("openvideo", {1, Quoted(file), Fields{{"loader", Quoted(loader)}}})
        .Call("playvideo", {1, 0, 0})
        .Step(0);
    for (size_t i = 0; i < std::size(steps); i++)
        script.Call(steps[i].command, steps[i].args).Step(int(i) + 1);
    script.Call("stopvideo", {1});
    Start(script.Text());

    ASSERT_TRUE(Reached(0)) << Log();
    ASSERT_TRUE(covered({0, 0, kWidth, kHeight})) << "the video does not show";
    Go(0);
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(steps[i].command + std::string(" ") + std::to_string(i));
        ASSERT_TRUE(Reached(int(i) + 1)) << Log();
        for (const Rect &r : steps[i].uncovered) {
            const Difference d = Shows(plain(r), r.x, r.y, r.width, r.height);
            EXPECT_EQ(d.pixels, 0u) << d.pixels << " pixels of the old frame left at " << r.x << "," << r.y
                                    << " " << r.width << "x" << r.height;
        }
        EXPECT_TRUE(covered(steps[i].now)) << "the video does not show where it went";
        Go(int(i) + 1);
    }
    EXPECT_EQ(Finish(), 0) << Log();
}

// A playing video layer shows the video's frames in turn on the window, whether PlayVideo made
// the layer or the video was inserted as a layer and PlayLayer started it.
TEST_F(VideoXvfbChild, AVideoLayerShowsEachColourInTurn)
{
    constexpr int kWidth = 64, kHeight = 48;
    const std::string clip = MakeCycleCdxl("cycle.cdxl", kWidth, kHeight);
    const std::vector<uint32_t> cycle(std::begin(kCycle), std::end(kCycle));
    Script script(dir_.path(), "@video.vxs");
    script.Call("enablelayers", {})
        .Call("openvideo", {1, Quoted(clip)})
        .Call("playvideo", {1, kVideoX, kVideoY, Fields{{"uselayer", "1"}}})
        .Step(1)
        .Call("stoplayer", {1})
        .Call("removelayer", {1})
        .Call("insertlayer", {0, 50, 1, 100, kVideoY}) // #VIDEO
        .Call("playlayer", {1})
        .Step(2)
        .Call("stoplayer", {1});
    Start(script.Text());

    ASSERT_TRUE(Reached(1)) << Log();
    EXPECT_EQ(ColoursShownAt(kVideoX + kWidth / 2, kVideoY + kHeight / 2), cycle)
        << "PlayVideo with uselayer";
    Go(1);
    ASSERT_TRUE(Reached(2)) << Log();
    EXPECT_EQ(ColoursShownAt(100 + kWidth / 2, kVideoY + kHeight / 2), cycle) << "InsertLayer and PlayLayer";
    Go(2);
    EXPECT_EQ(Finish(), 0) << Log();
}

TEST_F(VideoXvfbChild, AMovedOrShrunkCdxlLeavesThePictureWhereItWas)
{
    ExpectMovesLeaveThePicture("inbuilt", MakeCdxl("clip.cdxl", 64, 48, 300));
}

TEST_F(VideoXvfbChild, AMovedOrShrunkNativeMovieLeavesThePictureWhereItWas)
{
    const std::string movie = File("clip.mp4");
    std::string out;
    ASSERT_EQ(vxtest::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=30 "
                            "-c:v libx264 -pix_fmt yuv420p '" +
                                movie + "'",
                            &out),
              0)
        << out;
    ExpectMovesLeaveThePicture("native", movie);
}

} // namespace
