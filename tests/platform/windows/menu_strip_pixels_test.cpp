// The menu strip's pixels as the window shows them (the dummy driver's window surface): the
// strip above the display's picture, drop-downs over it that leave the picture's pixels alone,
// and a strip attached to or taken from an open display.
#include "menu_strip_support.h"
#include "platform/window.h"
#include "platform/window_drawing.h"

namespace
{

using vxtest::MenuItem;

uint32_t RGB(SDL_Surface *surface, int x, int y)
{
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch)[x] &
           0xFFFFFF;
}

class MenuStripPixelsTest : public vxtest::MenuStripFixture
{
  protected:
    SDL_Surface *Screen(DisplayObject *display)
    {
        OsFlushDisplay(display);
        return SDL_GetWindowSurface(Data(display)->window);
    }
};

const std::vector<MenuItem> Menus = {
    {"File",
     0,
     nullptr,
     nullptr,
     {{"Open", 0, "open", "o"}, {"Keep", MENUITEM_TOGGLE, "keep"}, {"Quit", 0, "quit"}}},
};

constexpr uint32_t GREEN = 0x00FF00;
constexpr uint32_t RED = 0xFF0000;

TEST_F(MenuStripPixelsTest, TheStripLiesAboveThePictureAndDropDownsLeaveItAlone)
{
    DisplayObject *display = OpenWithMenu(Menus, 200, 120);
    OsMenuStrip *strip = Strip(display);
    ASSERT_NE(strip, nullptr);
    int height = strip->height;
    // Display coordinates stay the display's own: (0, 0) lies just below the strip.
    OsWindowFillRect(display, 0, 0, 200, 120, GREEN, 0);
    OsWindowFillRect(display, 0, 0, 200, 1, RED, 0);
    SDL_Surface *screen = Screen(display);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->h, 120 + height);
    EXPECT_EQ(RGB(screen, 150, 1), MENU_STRIP_COLOUR & 0xFFFFFF);
    EXPECT_EQ(RGB(screen, 150, height - 1), MENU_STRIP_LINE & 0xFFFFFF);
    EXPECT_EQ(RGB(screen, 150, height), RED);
    EXPECT_EQ(RGB(screen, 199, height + 119), GREEN);
    // The title's text is drawn: some pixel of its box is darker than the strip.
    const MenuStripTitle &title = strip->titles[0];
    bool ink = false;
    for (int y = 0; y < height; y++)
        for (int x = title.x; x < title.x + title.width; x++)
            ink = ink || RGB(screen, x, y) == 0;
    EXPECT_TRUE(ink);

    // An open drop-down covers the picture on screen only.
    ClickTitle(display, 0);
    ASSERT_EQ(strip->open, 0);
    const SDL_Rect box = strip->boxes[0].rect;
    int x = box.x + 2, y = box.y + box.h - 3;
    screen = Screen(display);
    EXPECT_EQ(RGB(screen, x, y), MENU_BOX_COLOUR & 0xFFFFFF);
    EXPECT_EQ(RGB(screen, box.x, box.y + 1), MENU_BOX_BORDER & 0xFFFFFF);
    EXPECT_EQ(RGB(Data(display)->backStore, x, y), GREEN);
    // Drawing on the display under the open drop-down does not show through it.
    OsWindowFillRect(display, 0, 20, 200, 10, RED, 0);
    screen = Screen(display);
    EXPECT_EQ(RGB(screen, x, height + 25), box.y + box.h > height + 25 ? MENU_BOX_COLOUR & 0xFFFFFF : RED);
    // Once closed, the picture is back, with what was drawn meanwhile.
    Push({Key(display, true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE),
          Key(display, false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(strip->open, -1);
    screen = Screen(display);
    EXPECT_EQ(RGB(screen, x, y), GREEN);
    EXPECT_EQ(RGB(screen, x, height + 25), RED);
    EXPECT_EQ(RGB(screen, x, height), RED);
}

TEST_F(MenuStripPixelsTest, AttachingAndTakingAMenuResizesTheWindowAroundThePicture)
{
    DisplayObject *display = OpenWithMenu(Menus, 160, 100);
    int height = Strip(display)->height;
    OsWindowFillRect(display, 0, 0, 160, 100, GREEN, 0);
    OsWindowFillRect(display, 0, 0, 160, 1, RED, 0);
    MenuObject *menu = display->menu;

    display->menu = nullptr;
    EXPECT_EQ(OsSetMenuBar(display), 0);
    EXPECT_EQ(Strip(display), nullptr);
    EXPECT_EQ(display->topBorder, 0);
    EXPECT_EQ(display->verticalBorders, 0);
    SDL_Surface *screen = Screen(display);
    ASSERT_EQ(screen->h, 100);
    EXPECT_EQ(RGB(screen, 5, 0), RED);
    EXPECT_EQ(RGB(screen, 5, 1), GREEN);
    EXPECT_EQ(RGB(screen, 5, 99), GREEN);
    int minWidth = 0, minHeight = 0;
    SDL_GetWindowMinimumSize(Data(display)->window, &minWidth, &minHeight);
    EXPECT_EQ(minHeight, 16);

    display->menu = menu;
    EXPECT_EQ(OsSetMenuBar(display), 0);
    ASSERT_NE(Strip(display), nullptr);
    EXPECT_EQ(display->topBorder, height);
    Settle(); // the window's own size notice changes nothing
    EXPECT_EQ(display->height, 100);
    screen = Screen(display);
    ASSERT_EQ(screen->h, 100 + height);
    EXPECT_EQ(RGB(screen, 5, 1), MENU_STRIP_COLOUR & 0xFFFFFF);
    EXPECT_EQ(RGB(screen, 5, height), RED);
    EXPECT_EQ(RGB(screen, 5, height + 99), GREEN);
}

} // namespace
