// A full-screen display on a real X server: the parent test starts Xvfb with xvfb-run and
// runs the child case inside it; the screen is read back with import.
#include "support/xvfb_children.h"
#include "windows_support.h"

#include "display/adapter/display_routing.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "platform/app.h"
#include "platform/test_util.h"
#include "platform/window_drawing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Shows displays on a screen of 640 by 480 and checks what really appears there. The parent test
// re-runs this binary's child cases under Xvfb through RunXvfbChildren, which also gets the names
// of the two X tools the cases call. A child case makes a display record by hand, realises it,
// then reads pixels back, either from a dump of the root window or from the desktop grab bitmap.
TEST(DisplayWindowsXvfb, FullScreenPixelsOnARealServer)
{
    vxtest::RunXvfbChildren("DisplayWindowsXvfbChild.*", 24, {"import", "xsetroot"});
}

class DisplayWindowsXvfbChild : public vxtest::DisplayWindowsTest
{
  protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so outside Xvfb the base fixture opens no VM and the test
        // body does not run.
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by DisplayWindowsXvfb";
        DisplayWindowsTest::SetUp();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp; without this check the base would
        // tear down a VM and queue that were never set up.
        if (vxtest::InXvfbChild()) DisplayWindowsTest::TearDown();
    }
};

TEST_F(DisplayWindowsXvfbChild, PictureCentredInTheBackfillColour)
{
    DisplayObject *display = MakeDisplay(state, 1, 200, 100);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    InitBackfillRecord(&display->modeOptions.backfill);
    display->modeOptions.backfill.type = 1;
    display->modeOptions.backfill.color = 0x00FF00;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    ASSERT_EQ(OsWindowFillRect(display, 0, 0, 200, 100, 0xFF0000, 0), 0);
    // Flushing and pumping for at least 400 ms gives the X server time to show the window before
    // import, a separate process, reads the screen.
    for (int i = 0; i < 40; i++) {
        int error = 0;
        OsFlushDisplay(display);
        OsPumpEvents(state, &error);
        SDL_Delay(10);
    }
    vxtest::TempFolder folder;
    std::string file = folder / "screen.rgb";
    std::string out;
    ASSERT_EQ(vxtest::Shell("import -window root -depth 8 rgb:" + file, &out), 0) << out;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Three bytes per pixel make 921600 bytes; the lambda below indexes without a bounds check and
    // relies on this size.
    ASSERT_EQ(bytes.size(), 640u * 480u * 3u);
    auto pixel = [&](int x, int y) {
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + (y * 640 + x) * 3;
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    // The picture sits in the middle of the screen, the backfill colour all around it.
    const int left = (640 - 200) / 2, top = (480 - 100) / 2;
    // With left 220 and top 190 the picture covers x 220 to 419 and y 190 to 289, so the checks
    // sit on both sides of its edges.
    EXPECT_EQ(pixel(left, top), 0xFF0000u);
    EXPECT_EQ(pixel(left + 199, top + 99), 0xFF0000u);
    EXPECT_EQ(pixel(320, 240), 0xFF0000u);
    EXPECT_EQ(pixel(left - 1, top), 0x00FF00u);
    EXPECT_EQ(pixel(left + 200, top + 99), 0x00FF00u);
    EXPECT_EQ(pixel(left, top - 1), 0x00FF00u);
    EXPECT_EQ(pixel(left, top + 100), 0x00FF00u);
    EXPECT_EQ(pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(pixel(639, 479), 0x00FF00u);
}

TEST_F(DisplayWindowsXvfbChild, DesktopDisplayShowsTheGrabbedDesktop)
{
    std::string out;
    // The root is painted before the display is realised, because the grab has to contain this
    // colour.
    ASSERT_EQ(vxtest::Shell("xsetroot -solid '#123456'", &out), 0) << out;
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    display->modeOptions.desktop = 1;
    ASSERT_EQ(RealizeDisplay(state, display, REALIZE_STARTUP), 0);
    ASSERT_NE(DesktopGrabBitMap, nullptr);
    EXPECT_EQ(DesktopGrabBitMap->width, 640);
    EXPECT_EQ(DesktopGrabBitMap->height, 480);
    // The picture that the desktop display shows is the desktop behind it.
    EXPECT_EQ(ReadBitMapPixel(display->bgpic->displayBitMap, 0, 0, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(ReadBitMapPixel(display->bgpic->displayBitMap, 99, 79, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(display->flags & 0x40042du, 0x40042du);
    // The grab is still allocated here, so the test frees it and clears the global to leave no
    // dangling pointer.
    DisposeBitMap(DesktopGrabBitMap);
    DesktopGrabBitMap = nullptr;
}

} // namespace
