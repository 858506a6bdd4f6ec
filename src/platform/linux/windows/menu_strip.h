// The menu strip: a display's menu tree drawn as a strip at the top of its window (its height
// is the window's top border) with drop-downs painted over the back store when the window is
// presented, so that the display's own pixels are never touched.
#pragma once

#include "platform/linux/windows/window_shell.h"

#include <bitset>
#include <string>
#include <vector>

struct MenuTreeNode;

// Metrics in pixels.
constexpr int MENU_FONT_SIZE = 13;
constexpr int MENU_STRIP_PAD = 4; // above and below a title
constexpr int MENU_TITLE_PAD = 8; // left and right of a title
constexpr int MENU_STRIP_LEFT = 4;
constexpr int MENU_ROW_PAD = 3; // above and below an item
constexpr int MENU_SEPARATOR = 7;
constexpr int MENU_GUTTER = 22; // room for check marks
constexpr int MENU_SHORTCUT_GAP = 24;
constexpr int MENU_RIGHT_PAD = 10;
constexpr int MENU_MIN_BOX = 80;

// Colours: pixels 0xAARRGGBB, texts 0xRRGGBB.
constexpr uint32_t MENU_STRIP_COLOUR = 0xFFE6E6E6;
constexpr uint32_t MENU_STRIP_LINE = 0xFFB4B4B4;
constexpr uint32_t MENU_BOX_COLOUR = 0xFFF8F8F8;
constexpr uint32_t MENU_BOX_BORDER = 0xFF8C8C8C;
constexpr uint32_t MENU_HIGHLIGHT = 0xFF3C6EB4;
constexpr uint32_t MENU_SEPARATOR_LINE = 0xFFD0D0D0;
constexpr uint32_t MENU_TEXT = 0x000000;
constexpr uint32_t MENU_HIGHLIGHT_TEXT = 0xFFFFFF;
constexpr uint32_t MENU_DISABLED_TEXT = 0x9A9A9A;

struct MenuStripTitle {
    MenuTreeNode *node;
    std::string text; // UTF-8
    int x, width;
};

struct MenuStripRow {
    MenuTreeNode *node;
    int y, height; // inside the box
};

// One drop-down: level 0 hangs below a title, level 1 opens to the side of a submenu row.
struct MenuStripBox {
    MenuTreeNode *first = nullptr;
    SDL_Rect rect{}; // window coordinates
    std::vector<MenuStripRow> rows;
    int highlight = -1;
    SDL_Surface *pixels = nullptr;
};

struct OsMenuStrip {
    MenuTreeNode *tree = nullptr;
    int height = 0;
    std::vector<MenuStripTitle> titles;
    int open = -1; // the title whose drop-down is open, or -1
    int depth = 0; // drop-downs open: 0, 1 or 2
    MenuStripBox boxes[2];
    SDL_Surface *pixels = nullptr; // the strip itself
    bool stale = true;             // the pixels are to be drawn again
    // Presses and keys the strip took: their releases are the strip's too.
    std::bitset<SDL_NUM_SCANCODES> takenKeys;
    uint32_t takenButtons = 0;
};

// The strip's height for a display: 0 without a menu, in full screen and without borders.
int MenuStripHeight(const DisplayObject *display);
// Builds the display's strip from its menu tree, settling the radio runs in the tree; 0, or
// 1539 with no strip built.
int MenuStripBuild(OsDisplayData *data);
void MenuStripFree(OsDisplayData *data);
// Paints the strip and the open drop-downs over the part of the window surface just presented.
void MenuStripPaint(OsDisplayData *data, SDL_Surface *screen, const SDL_Rect &area);
// Draws the strip's and the drop-downs' pixels again (menu_strip_paint.cpp).
void MenuStripRender(OsDisplayData *data);
// Offers an SDL event to the strip of its window first: true when the strip took it, and the
// event then does not reach the script.
bool MenuStripTakesEvent(const SDL_Event &event);
// Frees the strip's font (shutdown).
void MenuStripShutdown();

// Shared by the strip's files.
struct UiFont;
UiFont *MenuStripFont();
// "Ctrl+X" for a node with a hotkey, else "".
std::string MenuStripShortcutText(const MenuTreeNode *node);
