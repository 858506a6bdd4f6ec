// Every demo of examples/ run by the player under Xvfb for a few seconds: a screenshot of its
// window must show what the demo is for (a few pixels that name the feature, not a golden
// image), and the sound demo must be heard through SDL's disk driver.
#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Rgb {
    int r, g, b;
};

Rgb Split(uint32_t pixel)
{
    return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
            static_cast<int>(pixel & 0xFF)};
}

bool Near(uint32_t pixel, uint32_t want, int tolerance = 24)
{
    const Rgb a = Split(pixel), b = Split(want);
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A rectangle of the window's content as the screen shows it, addressed in window
// coordinates.
struct Shot {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const
    {
        if (x < left || y < top || x >= left + width || y >= top + height) {
            ADD_FAILURE() << x << "," << y << " is not in the screenshot";
            return 0;
        }
        return pixels[static_cast<size_t>((y - top) * width + x - left)];
    }
    // Pixels of the rectangle for which the test holds.
    int Count(int x, int y, int w, int h, const std::function<bool(uint32_t)> &test) const
    {
        int n = 0;
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column)
                n += test(At(column, row)) ? 1 : 0;
        return n;
    }
};

std::string ExamplePath(const std::string &name)
{
    return std::string(VX_BINARY_DIR) + "/examples/" + name + ".vxa";
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Asks until the condition holds or the seconds are up: a demo on a loaded machine takes its
// events and draws late. Whether it held.
bool WaitFor(const std::function<bool()> &condition, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Pause(100);
    }
    return true;
}

// A demo played by the player in the background, stopped (as a quit does) when done.
class Demo
{
  public:
    Demo(const std::string &name, const std::vector<std::string> &environment = {},
         const std::vector<std::string> &arguments = {})
    {
        // A line per demo: a test that starts several is not taken for a silent, stuck one.
        std::printf("[   demo   ] %s\n", name.c_str());
        std::fflush(stdout);
        out_ = std::tmpfile();
        std::vector<std::string> words = {"/usr/bin/env"};
        words.insert(words.end(), environment.begin(), environment.end());
        words.insert(words.end(), {playertest::PlayerPath(), ExamplePath(name)});
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fileno(out_), 1);
            dup2(fileno(out_), 2);
            std::vector<char *> argv;
            for (std::string &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Demo() { Stop(); }

    // Finds the demo's window once the demo has settled (the default display may show a
    // window of its own before the demo's display replaces it); false when none showed within
    // the time. A search fails now and then while a window goes away during its walk
    // (BadWindow): it is asked again until the time is up.
    bool FindWindow(int seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        const std::string search = "timeout 20 xdotool search --onlyvisible --pid " + std::to_string(pid_);
        bool seen = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // The newest window, which the demo draws in: the last one a whole search names.
            std::string found, id;
            if (vxtest::Shell(search, &found) == 0) {
                std::istringstream lines(found);
                for (std::string line; std::getline(lines, line);)
                    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) id = line;
            }
            if (id.empty()) {
                Pause(200);
                continue;
            }
            // A second for the demo to settle after its first window shows.
            if (!seen) {
                seen = true;
                Pause(1000);
                continue;
            }
            id_ = id;
            std::string info;
            if (vxtest::Shell("xwininfo -id " + id_, &info) == 0) {
                x_ = Field(info, "Absolute upper-left X:");
                y_ = Field(info, "Absolute upper-left Y:");
                width_ = Field(info, "Width:");
                height_ = Field(info, "Height:");
                if (width_ > 0 && height_ > 0) return true;
            }
            Pause(1000);
        }
        return false;
    }

    // The window's content now, all of it or the rectangle.
    Shot Grab(int left = 0, int top = 0, int width = -1, int height = -1) const
    {
        Shot shot;
        shot.left = left;
        shot.top = top;
        shot.width = width < 0 ? width_ - left : width;
        shot.height = height < 0 ? height_ - top : height;
        std::string words;
        EXPECT_EQ(vxtest::GrabScreenRgb(x_ + left, y_ + top, shot.width, shot.height, &shot.pixels, &words),
                  0)
            << words;
        if (shot.pixels.size() != static_cast<size_t>(shot.width * shot.height)) {
            ADD_FAILURE() << "the screenshot has " << shot.pixels.size() << " pixels";
            shot.pixels.assign(static_cast<size_t>(shot.width * shot.height), 0);
        }
        return shot;
    }

    std::string Title() const
    {
        std::string title;
        vxtest::Shell("xdotool getwindowname " + id_, &title);
        while (!title.empty() && title.back() == '\n')
            title.pop_back();
        return title;
    }
    // Moves the pointer to the point of the window.
    void Point(int x, int y) const
    {
        vxtest::Shell("xdotool mousemove --sync " + std::to_string(x_ + x) + " " + std::to_string(y_ + y));
    }
    void Key(const std::string &key) const { vxtest::Shell("xdotool key " + key); }

    int width() const { return width_; }
    int height() const { return height_; }

    // Stops the player as a quit does; what it printed.
    std::string Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int n = 0; n < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        std::string text;
        if (out_) {
            std::rewind(out_);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0)
                text.append(buffer, n);
            std::fclose(out_);
            out_ = nullptr;
        }
        output_ += text;
        return output_;
    }

  private:
    static int Field(const std::string &info, const std::string &name)
    {
        size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
    }

    pid_t pid_ = -1;
    FILE *out_ = nullptr;
    std::string output_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    std::string id_;
};

#define SKIP_OUTSIDE_XVFB()                                                                                  \
    do {                                                                                                     \
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs inside DemosOnScreen's Xvfb";                      \
        SKIP_WITHOUT_PLAYER();                                                                               \
    } while (0)

// Starts the demo and waits until its window shows and has drawn for a while.
#define START_DEMO(demo, name, ...)                                                                          \
    Demo demo(name, ##__VA_ARGS__);                                                                          \
    ASSERT_TRUE(demo.FindWindow()) << "no window of the " << name << " demo:\n" << demo.Stop();              \
    Pause(500)

bool Bluish(uint32_t p)
{
    const Rgb c = Split(p);
    return c.b > c.r + 40;
}
bool Orangeish(uint32_t p)
{
    const Rgb c = Split(p);
    return c.r > c.b + 40;
}

TEST(DemoChild, HelloGreetsOnTheConsole)
{
    SKIP_OUTSIDE_XVFB();
    const playertest::RunResult run = playertest::RunPlayer({ExamplePath("hello")});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Hello from Veltrixon!\n"), std::string::npos) << run.output;
}

// A diagonal gradient from deep blue to orange fills the window.
TEST(DemoChild, GradientFillsTheWindowWithAGradient)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "gradient");
    ASSERT_EQ(demo.width(), 640);
    ASSERT_EQ(demo.height(), 480);
    const Shot shot = demo.Grab();
    const uint32_t first = shot.At(4, 4), last = shot.At(635, 475);
    EXPECT_TRUE((Bluish(first) && Orangeish(last)) || (Orangeish(first) && Bluish(last)))
        << std::hex << first << " " << last;
    // Diagonal: the other two corners lie between the ends, and match each other.
    EXPECT_TRUE(Near(shot.At(635, 4), shot.At(4, 475), 40))
        << std::hex << shot.At(635, 4) << " " << shot.At(4, 475);
}

bool Greenish(uint32_t p)
{
    const Rgb c = Split(p);
    return c.g > c.r + 40 && c.g > c.b + 20;
}

// The events demo: its gradient turns; over a button its far end turns green and the title
// names the button; a key shows in the title.
TEST(DemoChild, EventsFollowsThePointerAndTheKeys)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "events");
    demo.Point(320, 60); // above the buttons
    WaitFor([&] { return demo.Grab().Count(0, 0, 640, 480, Greenish) == 0; });
    const Shot away = demo.Grab();
    EXPECT_GT(away.Count(0, 0, 640, 480, Bluish), 1000);
    EXPECT_GT(away.Count(0, 0, 640, 480, Orangeish), 1000);
    EXPECT_EQ(away.Count(0, 0, 640, 480, Greenish), 0);
    const Shot band = demo.Grab(0, 0, 640, 120);
    EXPECT_TRUE(WaitFor([&] { return demo.Grab(0, 0, 640, 120).pixels != band.pixels; }, 10))
        << "the gradient stood still";

    demo.Point(120, 240); // over button 1
    WaitFor([&] { return demo.Title() == "Over button 1"; });
    EXPECT_EQ(demo.Title(), "Over button 1");
    WaitFor([&] { return demo.Grab().Count(0, 0, 640, 480, Orangeish) == 0; });
    const Shot over = demo.Grab();
    EXPECT_GT(over.Count(0, 0, 640, 480, Greenish), 1000);
    EXPECT_EQ(over.Count(0, 0, 640, 480, Orangeish), 0);
    demo.Key("a");
    WaitFor([&] { return demo.Title() == "Key a"; });
    EXPECT_EQ(demo.Title(), "Key a");
}

// The menu strip above the picture holds the menus' titles in dark text on a light strip.
TEST(DemoChild, MenusShowsAMenuStripAboveItsPicture)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "menus");
    ASSERT_EQ(demo.width(), 640);
    const int strip = demo.height() - 400;
    ASSERT_GE(strip, 12) << "no strip above the 400 rows of the picture";
    const Shot shot = demo.Grab();
    const uint32_t light = shot.At(630, strip / 2);
    const Rgb l = Split(light);
    EXPECT_GT(l.r + l.g + l.b, 3 * 150) << std::hex << light;
    // "File Edit View Help": dark text in the strip's left part.
    EXPECT_GT(shot.Count(0, 0, 300, strip,
                         [](uint32_t p) {
                             const Rgb c = Split(p);
                             return c.r + c.g + c.b < 3 * 100;
                         }),
              30);
    // The picture below is a gradient, not the strip's colour.
    EXPECT_FALSE(Near(shot.At(320, strip + 200), light, 10));
}

// Edit > Copy title (Ctrl+C) copies the window's title: Paste as title (Ctrl+V) shows it back.
TEST(DemoChild, MenusCopiesTheWindowsTitle)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "menus");
    const std::string title = demo.Title();
    ASSERT_EQ(title, "Veltrixon menus: choose items, Ctrl+Q quits");
    demo.Point(320, 200);
    demo.Key("ctrl+c");
    WaitFor([&] { return demo.Title() != title; });
    EXPECT_NE(demo.Title(), title) << "nothing was chosen";
    demo.Key("ctrl+v");
    WaitFor([&] { return demo.Title() == "Clipboard: " + title; });
    EXPECT_EQ(demo.Title(), "Clipboard: " + title);
}

// The transitions demo swaps two gradient pictures with effect after effect.
TEST(DemoChild, TransitionsReplacesItsPictures)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "transitions");
    const Shot first = demo.Grab();
    const Shot strip = demo.Grab(0, 0, 640, 120);
    EXPECT_TRUE(WaitFor([&] { return demo.Grab(0, 0, 640, 120).pixels != strip.pixels; }, 10))
        << "no effect ran";
    EXPECT_GT(first.Count(0, 0, 640, 480, [](uint32_t p) { return Bluish(p) || Orangeish(p); }) +
                  first.Count(0, 0, 640, 480,
                              [](uint32_t p) {
                                  const Rgb c = Split(p);
                                  return c.g > c.r + 30 || (c.r > 200 && c.g > 200 && c.b > 200);
                              }),
              100000)
        << "neither gradient is shown";
}

// A red box, a green circle behind a white TrueType caption, on the display's colour.
TEST(DemoChild, LayersShowsShapesAndATrueTypeCaption)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "layers");
    const Shot shot = demo.Grab();
    EXPECT_TRUE(Near(shot.At(10, 10), 0x202840)) << std::hex << shot.At(10, 10);
    EXPECT_TRUE(Near(shot.At(160, 130), 0xE04040)) << std::hex << shot.At(160, 130);
    // The circle passes behind the caption: part of it is hidden there.
    EXPECT_GT(shot.Count(0, 310, 640, 60, [](uint32_t p) { return Near(p, 0x40C060); }), 2500)
        << "no circle in its band";
    // Antialiased white text: full white in the glyphs' cores, grey along their edges.
    const int white = shot.Count(0, 370, 640, 80, [](uint32_t p) { return Near(p, 0xFFFFFF, 16); });
    const int edges = shot.Count(0, 370, 640, 80, [](uint32_t p) {
        const Rgb c = Split(p);
        return c.r > 0x50 && c.r < 0xE0 && std::abs(c.r - c.g) < 40 && !Near(p, 0x40C060);
    });
    EXPECT_GT(white, 1500) << "no caption";
    EXPECT_GT(edges, 100) << "the caption is not antialiased";
    // The circle glides: later it stands elsewhere.
    const Shot band = demo.Grab(0, 310, 640, 60);
    EXPECT_TRUE(WaitFor(
        [&] {
            const Shot later = demo.Grab(0, 310, 640, 60);
            return later.Count(0, 310, 640, 60, [](uint32_t p) { return Near(p, 0x40C060); }) > 2500 &&
                   later.pixels != band.pixels;
        },
        10))
        << "the circle stood still";
}

// The lamps light while the sample and the music play, the bar follows the pattern row, and
// the disk driver's file holds sound.
TEST(DemoChild, SoundPlaysASampleAndAModule)
{
    SKIP_OUTSIDE_XVFB();
    playertest::TempDir dir;
    const std::string heard = dir.File("heard.raw");
    START_DEMO(demo, "sound", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + heard});
    bool sampleLamp = false, musicLamp = false;
    std::vector<int> bars;
    for (int n = 0; n < 10; ++n) {
        const Shot shot = demo.Grab(40, 80, 520, 236);
        sampleLamp = sampleLamp || Near(shot.At(140, 100), 0x40E040);
        musicLamp = musicLamp || Near(shot.At(140, 260), 0x4080F0);
        bars.push_back(shot.Count(40, 300, 520, 16, [](uint32_t p) { return Near(p, 0xF0C040); }) / 16);
        Pause(200);
    }
    const std::string output = demo.Stop();
    EXPECT_TRUE(sampleLamp) << output;
    EXPECT_TRUE(musicLamp) << output;
    int moves = 0;
    for (size_t n = 1; n < bars.size(); ++n)
        moves += bars[n] != bars[n - 1] ? 1 : 0;
    EXPECT_GE(moves, 3) << "the pattern row stood still";

    std::ifstream in(heard, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t count = bytes.size() / sizeof(float);
    ASSERT_GT(count, 48000u) << "less than half a second was played";
    double energy = 0;
    for (size_t n = 0; n < count; ++n) {
        float value;
        std::memcpy(&value, bytes.data() + n * sizeof value, sizeof value);
        ASSERT_TRUE(std::isfinite(value));
        energy += double{value} * value;
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(count)), 0.01) << "only silence was played";
}

// Without a device, or with sound switched off, the sound demo runs as it does with one: the
// lamps light while the sample and the music play and the bar follows the pattern row; only
// nothing is heard, and switched off the driver is never opened.
TEST(DemoChild, SoundRunsTheSameWithoutADevice)
{
    SKIP_OUTSIDE_XVFB();
    playertest::TempDir dir;
    const std::string unopened = dir.File("unopened.raw");
    const struct {
        const char *what;
        std::vector<std::string> environment, arguments;
    } runs[] = {
        {"no driver", {"SDL_AUDIODRIVER=no-such-driver"}, {}},
        {"a device that does not open",
         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.File("no-such-folder/heard.raw")},
         {}},
        {"-NOSOUND", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + unopened}, {"-NOSOUND"}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        START_DEMO(demo, "sound", run.environment, run.arguments);
        bool sampleLamp = false, musicLamp = false;
        std::vector<int> bars;
        for (int n = 0; n < 10; ++n) {
            const Shot shot = demo.Grab(40, 80, 520, 236);
            sampleLamp = sampleLamp || Near(shot.At(140, 100), 0x40E040);
            musicLamp = musicLamp || Near(shot.At(140, 260), 0x4080F0);
            bars.push_back(shot.Count(40, 300, 520, 16, [](uint32_t p) { return Near(p, 0xF0C040); }) / 16);
            Pause(200);
        }
        const std::string output = demo.Stop();
        EXPECT_EQ(output.find("Could not"), std::string::npos) << output;
        EXPECT_TRUE(sampleLamp) << output;
        EXPECT_TRUE(musicLamp) << output;
        int moves = 0;
        for (size_t n = 1; n < bars.size(); ++n)
            moves += bars[n] != bars[n - 1] ? 1 : 0;
        EXPECT_GE(moves, 3) << "the pattern row stood still";
    }
    EXPECT_NE(access(unopened.c_str(), F_OK), 0) << "the disk driver was opened";
}

// The AVI's magenta frame shows at twice its size in the middle, with a moving yellow square.
TEST(DemoChild, AnimPlaysItsAvi)
{
    SKIP_OUTSIDE_XVFB();
    START_DEMO(demo, "anim");
    const Shot shot = demo.Grab();
    const int left = (640 - 256) / 2, top = (480 - 192) / 2;
    for (const auto &[x, y] : {std::pair{left + 3, top + 96},
                               {left + 252, top + 96},
                               {left + 128, top + 3},
                               {left + 128, top + 188}})
        EXPECT_TRUE(Near(shot.At(x, y), 0xFF00FF)) << x << "," << y << ": " << std::hex << shot.At(x, y);
    EXPECT_TRUE(Near(shot.At(left - 10, top + 96), 0x102030)) << "the frame is not where it belongs";
    auto yellow = [](uint32_t p) { return Near(p, 0xF0E000, 40); };
    const int square = shot.Count(left, top, 256, 192, yellow);
    EXPECT_GT(square, 1000) << "no square";
    EXPECT_LT(square, 2000);
    EXPECT_TRUE(WaitFor(
        [&] {
            const Shot later = demo.Grab(left, top, 256, 192);
            return later.Count(left, top, 256, 192, yellow) > 1000 && later.pixels != shot.pixels;
        },
        10))
        << "the anim stood still";
}

// The parent: one Xvfb for every demo, with a screen larger than their windows.
TEST(DemosOnScreen, EveryDemoShowsWhatItIsFor)
{
    if (vxtest::InXvfbChild()) GTEST_SKIP() << "inside the Xvfb child";
    SKIP_WITHOUT_PLAYER();
    for (const char *tool : {"xvfb-run", "Xvfb", "xdpyinfo", "import", "xdotool", "xwininfo"})
        if (vxtest::Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
            GTEST_SKIP() << tool << " is not installed: run ./setup";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    // The X libraries under SDL keep blocks until exit: no leak check in the window runs. The
    // child prints a line per test: one silent for two minutes is stuck, and the watchdog
    // ends it with its Xvfb, where a loaded machine may take long over the whole run.
    std::string output;
    const int status =
        vxtest::RunUnderXvfb("-noreset -screen 0 800x600x24",
                             "env VX_XVFB_CHILD=1 SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 '" +
                                 std::string(self) + "' --gtest_filter='DemoChild.*'",
                             120, &output);
    ASSERT_NE(status, vxtest::XvfbDidNotStart) << "Xvfb did not start:\n" << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 10 tests."), std::string::npos) << output;
}

} // namespace
