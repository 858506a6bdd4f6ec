// Every way a command adds a layer, on every kind of display scaling, as the window on a real X
// server shows it. The parent test starts Xvfb and runs the child inside it; the child starts
// the built player once per scaling on an applet that adds each kind of layer plain, rotated and
// under another layer, one at a time, and after each waits until the test has read the player's
// window (with Xlib, in the test's own process) and found what the layer should show there.
#include "support/player_test_support.h"
#include "support/step_script.h"
#include "support/xvfb_children.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <thread>

using namespace playertest;
using vxtest::Arg;
using vxtest::Fields;
using vxtest::Quoted;
using vxtest::Script;
using vxtest::Until;

namespace
{

TEST(NewLayerWindowXvfb, EveryNewLayerReachesTheWindowOnEveryScaling)
{
    vxtest::RunXvfbChildren("NewLayerWindowXvfbChild.*", 24, {"python3"});
}

std::string ReadFile(const std::string &path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The player's window on the X server, read in this process.
class ServerWindow
{
  public:
    ServerWindow() : server_(XOpenDisplay(nullptr))
    {
        // A window that went away between the look-up and the read is no reason to end.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~ServerWindow()
    {
        if (server_) XCloseDisplay(server_);
    }
    bool Connected() const { return server_ != nullptr; }

    // Finds the window of the title at that size: whether it is there.
    bool Find(const std::string &title, int width, int height)
    {
        window_ = vxtest::FindTitledWindow(server_, DefaultRootWindow(server_), title, 2);
        XWindowAttributes attributes{};
        return window_ && XGetWindowAttributes(server_, window_, &attributes) &&
               attributes.map_state == IsViewable && attributes.width == width && attributes.height == height;
    }

    // The pixels of the window's rectangle, as 0xRRGGBB row after row; empty when unreadable.
    std::vector<uint32_t> Read(int x, int y, int width, int height)
    {
        std::vector<uint32_t> pixels;
        XImage *image =
            XGetImage(server_, window_, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int row = 0; row < height; row++)
            for (int column = 0; column < width; column++) {
                pixels.push_back(vxtest::PixelRgb(image, XGetPixel(image, column, row)));
            }
        XDestroyImage(image);
        return pixels;
    }

  private:
    Display *server_;
    Window window_ = 0;
};

// A picture's rectangle shown in a window scaled by the factor: the window's rectangle, cut
// to the window.
struct Area {
    int x, y, width, height;
};

Area Scaled(Area picture, double factor, int windowWidth, int windowHeight)
{
    const int x0 = std::max(0, int(picture.x * factor)), y0 = std::max(0, int(picture.y * factor));
    const int x1 = std::min(windowWidth, int((picture.x + picture.width) * factor));
    const int y1 = std::min(windowHeight, int((picture.y + picture.height) * factor));
    return {x0, y0, x1 - x0, y1 - y0};
}

// How many pixels are the colour, each channel within the tolerance.
int CountColour(const std::vector<uint32_t> &pixels, uint32_t colour)
{
    int count = 0;
    for (uint32_t p : pixels) {
        bool near = true;
        for (int shift : {0, 8, 16})
            near = near && std::abs(int(p >> shift & 0xFF) - int(colour >> shift & 0xFF)) <= 12;
        count += near ? 1 : 0;
    }
    return count;
}

class NewLayerWindowXvfbChild : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by NewLayerWindowXvfb";
        SKIP_WITHOUT_PLAYER();
    }
    void TearDown() override { EndPlayer(); }

    // A CDXL whose frames are all of one 12-bit colour.
    std::string MakeCdxl(const std::string &name, const char *colour)
    {
        const std::string path = dir_.File(name);
        std::string out;
        EXPECT_EQ(vxtest::Shell("python3 '" VX_SOURCE_DIR "/tests/media/video/cdxl_make.py' '" + path +
                                    "' 32 24 4 pal 64 0 0 1 size=2000 cycle=" + colour,
                                &out),
                  0)
            << out;
        return path;
    }

    void Start(const std::string &script, const std::string &title, int run)
    {
        ASSERT_TRUE(player_.Start(dir_.File("layers" + std::to_string(run) + ".vxa"), "NewLayerWindow",
                                  kWidth, kHeight, title, script, Log()));
    }
    bool Exited() { return player_.Exited(); }
    void EndPlayer() { player_.End(); }
    int Finish() { return player_.Finish(60); }
    std::string Log() const { return dir_.File("player.log"); }

    // Waits until the applet reached step n: false when it ended or did not come in time.
    bool Reached(int n)
    {
        const std::string k = std::to_string(n);
        bool ended = false;
        Until(60, [&] { return ReadFile(dir_.File("step")) == k || (ended = Exited()); });
        return ReadFile(dir_.File("step")) == k && !ended;
    }
    void Go(int n) { WriteText(dir_.File("go" + std::to_string(n)), "go"); }

    static constexpr int kWidth = 320, kHeight = 240;
    TempDir dir_;
    vxtest::PlayerProcess player_;
};

// Where a new layer goes: on top as drawn, turned about its middle (the layer engine paints
// such a layer), or under the layer that covers a strip of the picture (nothing of it may show).
enum class Variant { Plain, Rotated, Under };

struct Row {
    Variant variant;
    const char *name;
    int y;
    Fields tags;
};

// A way of adding a layer: the colour it shows, the rows it has a way of making, and the call
// at x, y for a row.
struct Adder {
    const char *name;
    uint32_t colour;
    std::vector<Variant> variants;
    std::function<void(Script &, int x, int y, const Row &row)> add;
};

// The arguments followed by the row's draw tags when it has any.
std::vector<Arg> With(std::vector<Arg> args, const Row &row)
{
    if (!row.tags.empty()) args.emplace_back(row.tags);
    return args;
}

TEST_F(NewLayerWindowXvfbChild, EveryWayOfAddingALayerOnEveryScaling)
{
    const std::string frameClip = MakeCdxl("frame.cdxl", "F80"), playClip = MakeCdxl("play.cdxl", "08F");
    const std::vector<Variant> all = {Variant::Plain, Variant::Rotated, Variant::Under};
    const Adder adders[] = {
        {"brush", 0xFF0000, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("displaybrush", With({1, x, y}, r));
         }},
        {"anim frame", 0x00FF00, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("displayanimframe", With({1, x, y, 1}, r));
         }},
        {"text object", 0x0000FF, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("displaytextobject", With({1, x, y}, r));
         }},
        {"text", 0xFFFF00, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("textout", With({x, y, Quoted("MW")}, r));
         }},
        {"shape", 0xFF00FF, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("box", With({x, y, 24, 24, "0xFF00FF"}, r));
         }},
        {"path", 0x00FFFF, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("drawpath", With({1, x, y, "0x00FFFF"}, r));
         }},
        {"video frame", 0xFF8800, all,
         [](Script &s, int x, int y, const Row &r) {
             s.Call("displayvideoframe", With({1, x, y, 0}, r));
         }},
        {"playing video", 0x0088FF, all,
         [](Script &s, int x, int y, const Row &r) {
             Fields tags = r.tags;
             tags.emplace_back("uselayer", "1");
             s.Call("playvideo", {2, x, y, tags});
         }},
        {"moved brush",
         0x8800FF,
         {Variant::Plain},
         [](Script &s, int x, int y, const Row &) {
             s.Call("movebrush", {3, x, y + 12, x, y, 4});
         }},
        {"inserted layer",
         0xFF0088,
         {Variant::Plain, Variant::Under},
         [](Script &s, int x, int y, const Row &r) {
             s.Call("insertlayer", {r.variant == Variant::Under ? 1 : 0, 3 /* brush */, 4, x, y});
         }},
        {"brush effect",
         0x88FF00,
         {Variant::Plain},
         [](Script &s, int x, int y, const Row &) {
             s.Call("displaybrushfx", {5, x, y, Fields{{"type", "115" /* crossfade */}, {"speed", "20"}}});
         }},
    };
    constexpr uint32_t kCover = 0x808080;
    const Area coverArea{0, 176, kWidth, 56};
    // The layers under the cover are added first: the later ones that show have been
    // presented after them.
    const Row rows[] = {
        {Variant::Under, "under another layer", 190, {{"insertpos", "1"}}},
        {Variant::Plain, "plain", 24, {}},
        {Variant::Rotated, "rotated", 110, {{"rotate", "90"}, {"anchorx", "0.5"}, {"anchory", "0.5"}}},
    };
    const auto cellX = [](int adder) { return 6 + adder * 28; };
    // Where a cell's layer may land: its box and the rotation about its middle, with room for
    // the text, wider than the others.
    const auto cellArea = [&](int adder, const Row &row) {
        return Area{cellX(adder) - 12, row.y - 14, 52, 52};
    };

    struct Scaling {
        const char *name;
        int mode; // 0 none, 1 auto, 2 layers
        int width, height;
    };
    const Scaling scalings[] = {
        {"none", 0, kWidth, kHeight},
        {"autoscale 2x", 1, 640, 480},
        {"layer scaling 2x", 2, 640, 480},
        {"layer scaling 1.5x", 2, 480, 360},
    };

    ServerWindow server;
    ASSERT_TRUE(server.Connected());
    int run = 0;
    for (const Scaling &scaling : scalings) {
        SCOPED_TRACE(scaling.name);
        std::printf("[ scaling  ] %s\n", scaling.name);
        const double factor = double(scaling.width) / kWidth;
        for (const std::string &name : dir_.Entries())
            if (name == "step" || name.rfind("go", 0) == 0) std::remove(dir_.File(name).c_str());

        Script script(dir_.path(), "@layers.vxs");
        script.Call("enablelayers", {});
        if (scaling.mode)
            script.Call("setdisplayattributes", {Fields{{"scalemode", std::to_string(scaling.mode)},
                                                        {"scalewidth", std::to_string(scaling.width)},
                                                        {"scaleheight", std::to_string(scaling.height)}}});
        script.Call("setfillstyle", {1})
            .Call("createbrush", {1, 24, 24, "0xFF0000"})
            .Call("createbrush", {2, 24, 24, "0x00FF00"})
            .Call("createanim", {1, 2, 24, 24, 1, 1})
            .Call("createbrush", {3, 24, 24, "0x8800FF"})
            .Call("createbrush", {4, 24, 24, "0xFF0088"})
            .Call("createbrush", {5, 24, 24, "0x88FF00"})
            .Call("setfont", {Quoted(":::default_sans"), 20})
            .Call("setfontcolor", {"0x0000FF"})
            .Call("createtextobject", {1, Quoted("MW")})
            .Call("setfontcolor", {"0xFFFF00"})
            .Call("startpath", {1})
            .Call("addboxtopath", {1, 0, 0, 24, 24})
            .Call("openvideo", {1, Quoted(frameClip)})
            .Call("openvideo", {2, Quoted(playClip)})
            .Call("box", {coverArea.x, coverArea.y, coverArea.width, coverArea.height, "0x808080"})
            .Step(0);
        // The cells the applet adds, each followed by a hand-over.
        std::vector<std::pair<int, const Row *>> cells;
        for (const Row &row : rows)
            for (int a = 0; a < int(std::size(adders)); a++) {
                const std::vector<Variant> &made = adders[a].variants;
                if (std::find(made.begin(), made.end(), row.variant) == made.end()) continue;
                const bool turned = row.variant == Variant::Rotated;
                adders[a].add(script, turned ? cellX(a) + 12 : cellX(a), turned ? row.y + 12 : row.y, row);
                cells.emplace_back(a, &row);
                script.Step(int(cells.size()));
            }
        const std::string title = "NewLayer" + std::to_string(++run);
        Start(script.Text(), title, run);

        ASSERT_TRUE(Reached(0)) << ReadFile(Log());
        EXPECT_TRUE(Until(20, [&] { return server.Find(title, scaling.width, scaling.height); }))
            << "no window of " << scaling.width << " x " << scaling.height;
        // A scaled shape may come out a pixel short at its right and bottom edges.
        const Area cover = Scaled(coverArea, factor, scaling.width, scaling.height);
        const int coverPixels = (cover.width - 1) * (cover.height - 1);
        EXPECT_TRUE(Until(20, [&] {
            return CountColour(server.Read(cover.x, cover.y, cover.width, cover.height), kCover) >=
                   coverPixels;
        })) << "the cover does not show";
        Go(0);

        for (size_t step = 1; step <= cells.size(); step++) {
            ASSERT_TRUE(Reached(int(step))) << ReadFile(Log());
            const auto [a, row] = cells[step - 1];
            if (row->variant != Variant::Under) {
                const Area cell = Scaled(cellArea(a, *row), factor, scaling.width, scaling.height);
                const int enough = int(16 * factor * factor);
                int found = 0;
                EXPECT_TRUE(Until(20,
                                  [&] {
                                      found =
                                          CountColour(server.Read(cell.x, cell.y, cell.width, cell.height),
                                                      adders[a].colour);
                                      return found >= enough;
                                  }))
                    << adders[a].name << " " << row->name << ": " << found
                    << " pixels of its colour in the window";
            }
            Go(int(step));
        }
        // Each later layer showed after the ones under the cover were added, so what they drew
        // has reached the window by now: none of it may be seen over the cover.
        const std::vector<uint32_t> covered = server.Read(cover.x, cover.y, cover.width, cover.height);
        for (const auto &[a, row] : cells) {
            if (row->variant != Variant::Under) continue;
            EXPECT_EQ(CountColour(covered, adders[a].colour), 0) << adders[a].name << " " << row->name;
        }
        EXPECT_EQ(Finish(), 0) << ReadFile(Log());
    }
}

} // namespace
