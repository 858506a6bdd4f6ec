// The menu strip against a real X server: xdotool clicks and keys choose items, and import reads
// back the strip above the picture and a drop-down that leaves the picture as it was.
#include "menu_strip_support.h"
#include "platform/test_util.h"

#include "platform/window_drawing.h"
#include "support/xvfb_children.h"

namespace
{

using vxtest::Chosen;
using vxtest::MenuItem;

TEST(MenuStripXvfb, ClicksKeysAndPixelsOnARealServer)
{
    vxtest::RunXvfbChildren("MenuStripXvfbChild.*", 24, {"xdotool", "import"});
}

const std::vector<MenuItem> Menus = {
    {"File",
     0,
     nullptr,
     nullptr,
     {{"Open", 0, "open", "o"}, {"Keep", MENUITEM_TOGGLE, "keep"}, {"Quit", 0, "quit", "q"}}},
    {"View", 0, nullptr, nullptr, {{"Small", MENUITEM_RADIO, "small"}, {"Large", MENUITEM_RADIO, "large"}}},
};

class MenuStripXvfbChild : public vxtest::MenuStripFixture
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by MenuStripXvfb";
        MenuStripFixture::SetUp();
    }

    // Runs an xdotool command and pumps until the display has count menu choices or a second passed.
    std::vector<Chosen> Do(DisplayObject *display, const std::string &command, size_t count = 1)
    {
        std::string out;
        EXPECT_EQ(vxtest::Shell("xdotool " + command, &out), 0) << out;
        std::vector<Chosen> got;
        // Waiting for nothing waits a while, so that what should not come could.
        int rounds = count ? 100 : 30;
        for (int i = 0; i < rounds && (count == 0 || got.size() < count); i++) {
            vxtest::PumpFor(10);
            for (const Chosen &c : TakeChosen(display))
                got.push_back(c);
        }
        return got;
    }

    // The window's pixels as the server shows them, 0xRRGGBB.
    std::vector<uint32_t> Screen(DisplayObject *display, int width, int height)
    {
        OsFlushDisplay(display);
        vxtest::PumpFor(150);
        int x = 0, y = 0;
        SDL_GetWindowPosition(Data(display)->window, &x, &y);
        std::vector<uint32_t> pixels;
        std::string out;
        EXPECT_EQ(vxtest::GrabScreenRgb(x, y, width, height, &pixels, &out), 0) << out;
        return pixels;
    }
};

TEST_F(MenuStripXvfbChild, ClicksKeysAndPixels)
{
    DisplayObject *display = OpenWithMenu(Menus, 240, 160);
    OsMenuStrip *strip = Strip(display);
    ASSERT_NE(strip, nullptr);
    int height = strip->height;
    int windowHeight = 160 + height;
    OsWindowFillRect(display, 0, 0, 240, 160, 0x00FF00, 0);
    vxtest::PumpFor(200);
    std::vector<uint32_t> pixels = Screen(display, 240, windowHeight);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(240 * windowHeight));
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * 240 + x)]; };
    EXPECT_EQ(at(200, 2), MENU_STRIP_COLOUR & 0xFFFFFF);
    EXPECT_EQ(at(200, height), 0x00FF00u);

    int x = 0, y = 0;
    SDL_GetWindowPosition(Data(display)->window, &x, &y);
    const MenuStripTitle &file = strip->titles[0];
    std::string title = std::to_string(x + file.x + file.width / 2) + " " + std::to_string(y + height / 2);
    EXPECT_TRUE(Do(display, "mousemove " + title + " click 1", 0).empty());
    ASSERT_EQ(strip->open, 0);
    const SDL_Rect box = strip->boxes[0].rect;
    pixels = Screen(display, 240, windowHeight);
    EXPECT_EQ(at(box.x + 2, box.y + box.h - 3), MENU_BOX_COLOUR & 0xFFFFFF);

    SDL_Point keep = RowCentre(display, 0, 1);
    EXPECT_EQ(Do(display,
                 "mousemove " + std::to_string(x + keep.x) + " " + std::to_string(y + keep.y) + " click 1"),
              (std::vector<Chosen>{{"keep", 1}}));
    EXPECT_EQ(strip->open, -1);
    pixels = Screen(display, 240, windowHeight);
    EXPECT_EQ(at(box.x + 2, box.y + box.h - 3), 0x00FF00u);

    EXPECT_EQ(Do(display, "key ctrl+o"), (std::vector<Chosen>{{"open", 0}}));
    EXPECT_EQ(Do(display, "key F10 Right Down Return"), (std::vector<Chosen>{{"large", 1}}));
    EXPECT_TRUE(Do(display, "key F10 Escape", 0).empty());
    EXPECT_EQ(strip->open, -1);
}

} // namespace
