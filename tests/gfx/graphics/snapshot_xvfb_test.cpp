// SaveSnapshot of a window and of the desktop against a real X server: the parent test starts
// Xvfb and runs the SnapshotXvfbChild tests inside it. The saved files are read back with
// netpbm and compared with the fills, worked out pixel by pixel, and the root colour.
#include "display/double_buffer/double_buffer_support.h"
#include "gfx/codecs/codec_test_support.h"
#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "platform/app.h"

#include <SDL2/SDL.h>
#include <unistd.h>

namespace
{

// Outside Xvfb the children skip themselves, so this parent test is what gets them run. It passes
// their name filter and the two external programs the fixture calls.
TEST(SnapshotXvfb, GrabsWindowAndDesktop)
{
    vxtest::RunXvfbChildren("SnapshotXvfbChild.*", 24, {"xsetroot", "bmptopnm"});
}

// Has to stay equal to the colour in the xsetroot command of SetUp, which spells it out again as a
// string.
constexpr uint32_t kRoot = 0x336699;
constexpr int kW = 90, kH = 50;

struct Fill {
    int x, y, width, height;
    uint32_t colour;
};
// Painted in this order, so a later fill covers an earlier one. The first spans the whole picture,
// which leaves no pixel without a colour.
const Fill kFills[] = {{0, 0, kW, kH, 0x204060}, {5, 5, 30, 20, 0xFF0000}, {20, 15, 60, 30, 0x00FF00}};

// Walks the fills in painting order and lets the last hit win, with right and bottom edges
// exclusive. Pixel (25, 20) lies in all three fills and so comes out as 0x00FF00.
uint32_t Expected(int x, int y)
{
    uint32_t colour = 0;
    for (const Fill &f : kFills)
        if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) colour = f.colour;
    return colour;
}

class SnapshotXvfbChild : public dbtest::DoubleBufferTest
{
  protected:
    void SetUp() override
    {
        // The skip returns before the base fixture is set up, which is why TearDown asks the same
        // question before it calls the base.
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by SnapshotXvfb";
        DoubleBufferTest::SetUp();
        lua_pushstring(state, "savesnapshot");
        VmPushCClosure(state, SaveSnapshotCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        ASSERT_EQ(vxtest::Shell("xsetroot -solid '#336699'"), 0);
        char pattern[] = "/tmp/vx_snapxvfb.XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        // dir_ is set only after success, and TearDown removes nothing while it is empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        if (vxtest::InXvfbChild()) DoubleBufferTest::TearDown();
    }

    // Paints the fills opaque into the display's background bitmap, redraws, then pumps events for
    // 30 rounds of 10 ms, so that the window can reach the X server's screen before a test grabs
    // it.
    DisplayObject *Shown()
    {
        DisplayObject *display = MakeDisplay(kW, kH);
        display->state = DISPSTATE_OPEN;
        for (const Fill &f : kFills)
            FillBitMapRect(display->bgpic->displayBitMap, f.x, f.y, f.width, f.height,
                           0xFF000000u | f.colour);
        RedrawDisplay(state, display, 0);
        for (int t = 0; t < 300; t += 10) {
            int error = 0;
            OsPumpEvents(nullptr, &error);
            SDL_Delay(10);
        }
        return display;
    }

    // Converts the BMP into a .pnm file beside it and drops the top byte, as Expected holds plain
    // 24-bit colours. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value; the callers' size assertions stop a test whose file was not read.
    codectest::Picture Read(const std::string &file)
    {
        codectest::Picture picture;
        EXPECT_EQ(codectest::Shell("bmptopnm " + file + " > " + file + ".pnm"), 0);
        EXPECT_TRUE(codectest::ReadNetpbm(file + ".pnm", &picture));
        for (uint32_t &v : picture.argb)
            v &= 0xFFFFFF;
        return picture;
    }

    // Mismatches of the picture's area at (ox, oy) in the grab.
    int Mismatches(const codectest::Picture &grab, int ox, int oy)
    {
        int wrong = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                size_t at = size_t(oy + y) * grab.width + (ox + x);
                // A pixel past the end of the grab counts as wrong instead of being read.
                if (at >= grab.argb.size() || grab.argb[at] != Expected(x, y)) wrong++;
            }
        return wrong;
    }

    // A display with a handle is named by that handle as a light argument, one without by its id.
    static libtest::Arg ObjectIdArg(DisplayObject *display)
    {
        if (display->header.handle) return libtest::Arg::LightArg(display->header.handle);
        return libtest::Arg(display->header.id);
    }

    std::string dir_;
};

TEST_F(SnapshotXvfbChild, WindowHoldsThePicture)
{
    DisplayObject *display = Shown();
    std::string file = dir_ + "/window.bmp";
    ASSERT_EQ(Call("SaveSnapshot", {file.c_str()}), 0);
    codectest::Picture grab = Read(file);
    // The window grab includes the borders, so the picture starts at (leftBorder, topBorder) and
    // not at (0, 0).
    ASSERT_EQ(grab.width, kW + display->horizontalBorders);
    ASSERT_EQ(grab.height, kH + display->verticalBorders);
    EXPECT_EQ(Mismatches(grab, display->leftBorder, display->topBorder), 0);
}

TEST_F(SnapshotXvfbChild, DesktopHoldsRootAndWindow)
{
    DisplayObject *display = Shown();
    int x = 0, y = 0;
    SDL_GetWindowPosition(Data(display)->window, &x, &y);
    std::string file = dir_ + "/desktop.bmp";
    ASSERT_EQ(Call("SaveSnapshot", {file.c_str(), 2}), 0);
    codectest::Picture grab = Read(file);
    ASSERT_EQ(grab.width, 640);
    ASSERT_EQ(grab.height, 480);
    // Index 307199 is the bottom right corner, which the window must leave uncovered for this
    // check to see the root.
    EXPECT_EQ(grab.argb[size_t(479) * 640 + 639], kRoot) << "the root window's colour";
    EXPECT_EQ(Mismatches(grab, x, y), 0);

    // The monitor's geometry, as the display attributes tell it.
    const struct {
        int attribute, value;
    } cases[] = {{ATTRHOSTWIDTH, 640}, {ATTRHOSTHEIGHT, 480}, {ATTRMAXWIDTH, 640}, {ATTRHOSTMONITORS, 1}};
    for (const auto &c : cases) {
        ASSERT_EQ(Call("GetAttribute", {21, ObjectIdArg(display), c.attribute}), 0) << c.attribute;
        EXPECT_EQ(Number(1), c.value) << c.attribute;
    }
}

} // namespace
