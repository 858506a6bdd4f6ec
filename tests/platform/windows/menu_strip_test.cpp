// The menu strip under SDL's dummy driver: building from the tree, item states, clicks and
// keys pushed as SDL events that choose items (OnMenuSelect with the item's id and state), and
// the strip's pixels over the display's picture.
#include "menu_strip_support.h"
#include "platform/test_util.h"

#include "common/error_codes.h"
#include "platform/bitmaps.h"
#include "platform/window.h"

namespace
{

using vxtest::Chosen;
using vxtest::MenuItem;
using vxtest::Posted;

enum : int { LEFT = 1, KEY = 3, RAWKEY = 29 };

// Rows of "File": 0 New, 1 separator, 2 Wrap, 3 Small, 4 Large, 5 Huge, 6 Locked, 7 Export.
const std::vector<MenuItem> Standard = {
    {"File",
     0,
     nullptr,
     nullptr,
     {
         {"New", 0, "new", "n"},
         {nullptr},
         {"Wrap", MENUITEM_TOGGLE, "wrap", "W"},
         {"Small", MENUITEM_RADIO, "small"},
         {"Large", MENUITEM_RADIO | MENUITEM_SELECTED, "large"},
         {"Huge", MENUITEM_RADIO | MENUITEM_SELECTED, "huge"},
         {"Locked", MENUITEM_DISABLED, "locked", "l"},
         {"Export",
          0,
          nullptr,
          nullptr,
          {{"PNG", 0, "png", "p"}, {"JPEG", MENUITEM_RADIO, "jpeg"}, {"GIF", MENUITEM_RADIO, "gif"}}},
     }},
    {"Solo", 0, "solo"},
    {"Edit",
     0,
     nullptr,
     nullptr,
     {{"Copy", 0, "copy", "c"},
      {"A", MENUITEM_RADIO, "a"},
      {"Plain", 0, "plain"},
      {"B", MENUITEM_RADIO, "b"}}},
};

enum Row { NEW = 0, SEPARATOR = 1, WRAP = 2, SMALL = 3, LARGE = 4, HUGE_ = 5, LOCKED = 6, EXPORT = 7 };

class MenuStripTest : public vxtest::MenuStripFixture
{
};

TEST_F(MenuStripTest, BuildingSettlesRadioRunsAndShowsTitlesWithItems)
{
    DisplayObject *display = OpenWithMenu(Standard, 240, 160);
    OsMenuStrip *strip = Strip(display);
    ASSERT_NE(strip, nullptr);
    // A top-level entry without items is no title.
    ASSERT_EQ(strip->titles.size(), 2u);
    EXPECT_EQ(strip->titles[0].text, "File");
    EXPECT_EQ(strip->titles[1].text, "Edit");
    EXPECT_GT(strip->titles[1].x, strip->titles[0].x);

    // The strip is the top border: the window grows by it and the picture sits below it.
    int height = strip->height;
    EXPECT_GT(height, 10);
    EXPECT_EQ(display->topBorder, height);
    EXPECT_EQ(display->verticalBorders, height);
    EXPECT_EQ(display->leftBorder + display->horizontalBorders, 0);
    EXPECT_EQ(Data(display)->offsetY, height);
    EXPECT_EQ(OsGetDisplayAttribute(display, 17), static_cast<uintptr_t>(height));
    int width = 0, windowHeight = 0;
    SDL_GetWindowSize(Data(display)->window, &width, &windowHeight);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(windowHeight, 160 + height);
    int minWidth = 0, minHeight = 0;
    SDL_GetWindowMinimumSize(Data(display)->window, &minWidth, &minHeight);
    EXPECT_EQ(minWidth, 16);
    EXPECT_EQ(minHeight, 16 + height);

    struct RadioCase {
        const char *name;
        MenuTreeNode *node, *group;
        bool checked;
    };
    MenuTreeNode *small = Item(display, 0, SMALL);
    MenuTreeNode *jpeg = Item(display, 0, EXPORT, 1);
    MenuTreeNode *a = Item(display, 1, 1);
    MenuTreeNode *b = Item(display, 1, 3);
    const RadioCase cases[] = {
        {"unchecked first member", small, small, false},
        {"first checked member keeps it", Item(display, 0, LARGE), small, true},
        {"later checked member loses it", Item(display, 0, HUGE_), small, false},
        {"run without a check: first checked", jpeg, jpeg, true},
        {"second of that run", Item(display, 0, EXPORT, 2), jpeg, false},
        {"a plain item ends a run", a, a, true},
        {"the next run starts anew", b, b, true},
    };
    for (const RadioCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->radioGroup, c.group);
        EXPECT_EQ((c.node->flags & MENUITEM_SELECTED) != 0, c.checked);
        uint32_t state = 0;
        EXPECT_EQ(OsGetMenuItemState(display, c.node, &state), 0);
        EXPECT_EQ(state, c.checked ? uint32_t{MENUITEM_SELECTED} : 0u);
    }
    // Separators and disabled items are rows of the drop-down.
    ClickTitle(display, 0);
    ASSERT_EQ(strip->open, 0);
    EXPECT_EQ(strip->boxes[0].rows.size(), 8u);
    EXPECT_LT(strip->boxes[0].rows[SEPARATOR].height, strip->boxes[0].rows[NEW].height);
    EXPECT_GE(strip->boxes[0].rect.y, height);
}

TEST_F(MenuStripTest, TreesThatCannotBeShown)
{
    // Deeper than title, items and one submenu: no window.
    DisplayObject *deep =
        WithMenu({{"T",
                   0,
                   nullptr,
                   nullptr,
                   {{"S", 0, nullptr, nullptr, {{"U", 0, nullptr, nullptr, {{"x", 0, "x"}}}}}}}});
    EXPECT_EQ(OsOpenWindow(deep, 1, nullptr, nullptr), ERR_CREATEMENU);
    EXPECT_EQ(Data(deep)->window, nullptr);
    EXPECT_EQ(Strip(deep), nullptr);
    // Only entries without items: nothing to show, no strip and no border.
    DisplayObject *flat = WithMenu({{"One", 0, "one"}, {"Two", 0, "two"}});
    EXPECT_EQ(OsOpenWindow(flat, 1, nullptr, nullptr), 0);
    EXPECT_EQ(Strip(flat), nullptr);
    EXPECT_EQ(flat->topBorder, 0);
}

TEST_F(MenuStripTest, TextsInTheRuntimesEncoding)
{
    struct EncodingCase {
        const char *name;
        int utf8;
        const char *title, *hotkey;
        const char *titleText, *shortcutText;
    };
    const EncodingCase cases[] = {
        {"ISO-8859-1", 0, "Gr\xFC\xDF", "\xF6", "Gr\xC3\xBC\xC3\x9F", "Ctrl+\xC3\xB6"},
        {"UTF-8", 1, "Gr\xC3\xBC\xC3\x9F", "\xC3\xB6", "Gr\xC3\xBC\xC3\x9F", "Ctrl+\xC3\xB6"},
        {"lower-case ASCII is shown upper-case", 1, "File", "s", "File", "Ctrl+S"},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::ScopedLatin1 latin1;
        Utf8Mode = c.utf8;
        DisplayObject *display =
            OpenWithMenu({{c.title, 0, nullptr, nullptr, {{"Item", 0, "item", c.hotkey}}}});
        ASSERT_NE(Strip(display), nullptr);
        EXPECT_EQ(Strip(display)->titles[0].text, c.titleText);
        EXPECT_EQ(MenuStripShortcutText(Item(display, 0, 0)), c.shortcutText);
        // The key of the hotkey's character, with Ctrl, chooses the item.
        SDL_Keycode key = c.shortcutText[5] == 'S' ? SDLK_s : 0xF6;
        Push({Key(display, true, key, SDL_SCANCODE_SEMICOLON, KMOD_LCTRL)});
        EXPECT_EQ(TakeChosen(display), (std::vector<Chosen>{{"item", 0}}));
        OsCloseWindow(display);
    }
}

TEST_F(MenuStripTest, ItemStatesAreSetAndRead)
{
    DisplayObject *display = OpenWithMenu(Standard);
    struct StateCase {
        const char *name;
        int row;
        uint32_t set, clear, expected;
    };
    const StateCase cases[] = {
        {"check a toggle", WRAP, MENUITEM_SELECTED, 0, MENUITEM_SELECTED},
        {"uncheck it", WRAP, 0, MENUITEM_SELECTED, 0},
        {"a plain item reports no check", NEW, MENUITEM_SELECTED, 0, 0},
        {"disable", NEW, MENUITEM_DISABLED, 0, MENUITEM_DISABLED},
        {"set is applied before clear", NEW, MENUITEM_DISABLED, MENUITEM_DISABLED, 0},
        {"enable", LOCKED, 0, MENUITEM_DISABLED, 0},
        {"checked and disabled radio", SMALL, MENUITEM_SELECTED | MENUITEM_DISABLED, 0,
         MENUITEM_SELECTED | MENUITEM_DISABLED},
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        MenuTreeNode *item = Item(display, 0, c.row);
        EXPECT_EQ(OsSetMenuItemState(display, item, c.set, c.clear), 0);
        uint32_t state = 0xFF;
        EXPECT_EQ(OsGetMenuItemState(display, item, &state), 0);
        EXPECT_EQ(state, c.expected);
    }
    // A closed display refuses both and keeps the item as it was.
    DisplayObject *closed = WithMenu(Standard);
    MenuTreeNode *item = Item(closed, 0, WRAP);
    EXPECT_EQ(OsSetMenuItemState(closed, item, MENUITEM_SELECTED, 0), ERR_CLOSEDDISPLAY);
    EXPECT_EQ(item->flags, uint32_t{MENUITEM_TOGGLE});
    uint32_t state = 0;
    EXPECT_EQ(OsGetMenuItemState(closed, item, &state), ERR_CLOSEDDISPLAY);
}

TEST_F(MenuStripTest, ClicksOnATitleAndAnItemChooseIt)
{
    DisplayObject *display = OpenWithMenu(Standard, 400, 160);
    OsMenuStrip *strip = Strip(display);
    std::vector<Posted> others;
    struct ClickCase {
        const char *name;
        int row;
        std::vector<Chosen> expected;
        bool staysOpen;
    };
    const ClickCase cases[] = {
        {"plain item", NEW, {{"new", 0}}, false},
        {"toggle on", WRAP, {{"wrap", 1}}, false},
        {"toggle off", WRAP, {{"wrap", 0}}, false},
        {"radio item", SMALL, {{"small", 1}}, false},
        {"checked radio item posts nothing", SMALL, {}, false},
        {"another radio item of the run", HUGE_, {{"huge", 1}}, false},
        {"disabled item", LOCKED, {}, true},
        {"separator", SEPARATOR, {}, true},
    };
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (strip->open < 0) ClickTitle(display, 0);
        ASSERT_EQ(strip->open, 0);
        ClickRow(display, 0, c.row);
        EXPECT_EQ(TakeChosen(display, &others), c.expected);
        EXPECT_EQ(strip->open, c.staysOpen ? 0 : -1);
    }
    // The radio run follows the last choice.
    EXPECT_FALSE(Item(display, 0, SMALL)->flags & MENUITEM_SELECTED);
    EXPECT_FALSE(Item(display, 0, LARGE)->flags & MENUITEM_SELECTED);
    EXPECT_TRUE(Item(display, 0, HUGE_)->flags & MENUITEM_SELECTED);

    // Hovering opens a submenu beside its row; a click there chooses.
    Push({Mouse(display, SDL_MOUSEMOTION, RowCentre(display, 0, EXPORT).x, RowCentre(display, 0, EXPORT).y)});
    ASSERT_EQ(strip->depth, 2);
    EXPECT_GE(strip->boxes[1].rect.x, strip->boxes[0].rect.x + strip->boxes[0].rect.w / 2);
    ClickRow(display, 1, 2);
    EXPECT_EQ(TakeChosen(display, &others), (std::vector<Chosen>{{"gif", 1}}));
    EXPECT_EQ(strip->depth, 0);

    // Hovering over another title while a menu is open moves to it.
    ClickTitle(display, 0);
    const MenuStripTitle &edit = strip->titles[1];
    Push({Mouse(display, SDL_MOUSEMOTION, edit.x + 2, 2)});
    EXPECT_EQ(strip->open, 1);
    // A press outside the menus closes them and reaches nobody; so does a click on the strip.
    Click(display, 380, 150);
    EXPECT_EQ(strip->open, -1);
    Click(display, 390, 3);
    EXPECT_EQ(strip->open, -1);
    EXPECT_TRUE(TakeChosen(display, &others).empty());
    EXPECT_TRUE(others.empty()) << others.size();

    // With the menus closed a click on the picture reaches the script in window coordinates,
    // the strip's height above the display's own.
    Click(display, 10, strip->height + 20);
    TakeChosen(display, &others);
    EXPECT_EQ(others,
              (std::vector<Posted>{{LEFT, 10, strip->height + 20, 1}, {LEFT, 10, strip->height + 20, 0}}));
    EXPECT_EQ(display->lastMouseY - display->topBorder, 20);
    // A drop is placed in the display's own coordinates.
    OsWatchFileDrops(display, 1);
    auto drop = [display](uint32_t type, const char *file) {
        SDL_Event event{};
        event.type = type;
        event.drop.windowID = WindowId(display);
        event.drop.file = file ? SDL_strdup(file) : nullptr;
        return event;
    };
    Push({Mouse(display, SDL_MOUSEMOTION, 7, strip->height + 9), drop(SDL_DROPBEGIN, nullptr),
          drop(SDL_DROPFILE, "/tmp/x"), drop(SDL_DROPCOMPLETE, nullptr)});
    others.clear();
    TakeChosen(display, &others);
    EXPECT_EQ(others, (std::vector<Posted>{{14, 7, 9, 0}}));
}

TEST_F(MenuStripTest, KeysOpenMoveChooseAndClose)
{
    DisplayObject *display = OpenWithMenu(Standard);
    OsMenuStrip *strip = Strip(display);
    auto press = [&](SDL_Keycode key, SDL_Scancode code, uint16_t mod = 0) {
        return std::vector<SDL_Event>{Key(display, true, key, code, mod),
                                      Key(display, false, key, code, mod)};
    };
    auto keys = [&](std::initializer_list<std::pair<SDL_Keycode, SDL_Scancode>> list) {
        for (auto [key, code] : list)
            Push(press(key, code));
    };
    const std::pair<SDL_Keycode, SDL_Scancode> F10{SDLK_F10, SDL_SCANCODE_F10},
        DOWN{SDLK_DOWN, SDL_SCANCODE_DOWN}, UP{SDLK_UP, SDL_SCANCODE_UP},
        RIGHT{SDLK_RIGHT, SDL_SCANCODE_RIGHT}, LEFTKEY{SDLK_LEFT, SDL_SCANCODE_LEFT},
        ENTER{SDLK_RETURN, SDL_SCANCODE_RETURN}, ESC{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE};
    std::vector<Posted> others;

    // F10 opens the first title on its first item; arrows skip the separator.
    keys({F10});
    EXPECT_EQ(strip->open, 0);
    EXPECT_EQ(strip->boxes[0].highlight, NEW);
    keys({DOWN});
    EXPECT_EQ(strip->boxes[0].highlight, WRAP);
    keys({ENTER});
    EXPECT_EQ(TakeChosen(display, &others), (std::vector<Chosen>{{"wrap", 1}}));
    EXPECT_EQ(strip->open, -1);

    // Right and left move between titles; Escape closes.
    keys({F10, RIGHT});
    EXPECT_EQ(strip->open, 1);
    keys({LEFTKEY});
    EXPECT_EQ(strip->open, 0);
    keys({ESC});
    EXPECT_EQ(strip->open, -1);

    // Up from the first item wraps past the disabled one to the submenu; Right opens it,
    // Escape closes only it.
    keys({F10, UP});
    EXPECT_EQ(strip->boxes[0].highlight, EXPORT);
    keys({RIGHT});
    ASSERT_EQ(strip->depth, 2);
    EXPECT_EQ(strip->boxes[1].highlight, 0);
    keys({ESC});
    EXPECT_EQ(strip->depth, 1);
    keys({RIGHT, DOWN, DOWN, ENTER});
    EXPECT_EQ(TakeChosen(display, &others), (std::vector<Chosen>{{"gif", 1}}));
    // Typing while a menu is open reaches nobody; losing the focus closes the menus.
    keys({F10});
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = WindowId(display);
    std::strcpy(text.text.text, "x");
    Push({Key(display, true, SDLK_x, SDL_SCANCODE_X), text, Key(display, false, SDLK_x, SDL_SCANCODE_X)});
    EXPECT_EQ(strip->open, 0);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = WindowId(display);
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Push({focus});
    EXPECT_EQ(strip->open, -1);
    TakeChosen(display, &others);
    EXPECT_EQ(others, (std::vector<Posted>{{6, 0, 0, 0}}));
    others.clear();
    keys({F10, F10});
    EXPECT_EQ(strip->open, -1);
    // None of those keys reached the script, nor did Escape set the quit flag.
    EXPECT_TRUE(others.empty()) << others.size();
    EXPECT_EQ(Data(display)->escapeSeen, 0);

    // A key held before the menus opened is let go to the script.
    Push({Key(display, true, SDLK_F1, SDL_SCANCODE_F1)});
    keys({F10});
    Push({Key(display, false, SDLK_F1, SDL_SCANCODE_F1)});
    keys({ESC});
    TakeChosen(display, &others);
    EXPECT_EQ(others, (std::vector<Posted>{
                          {RAWKEY, 1, 0, 261}, {KEY, 1, 0, 261}, {RAWKEY, 0, 0, 261}, {KEY, 0, 0, 261}}));
    EXPECT_EQ(display->keyStates[261], 0);
    others.clear();

    // Ctrl and the hotkey's first character choose directly, in submenus too; a disabled
    // item's shortcut and a key without an item reach the script.
    struct ShortcutCase {
        const char *name;
        SDL_Keycode key;
        SDL_Scancode code;
        uint16_t mod;
        std::vector<Chosen> expected;
        bool reachesScript;
    };
    const ShortcutCase cases[] = {
        {"plain item", SDLK_n, SDL_SCANCODE_N, KMOD_LCTRL, {{"new", 0}}, false},
        {"upper-case hotkey", SDLK_w, SDL_SCANCODE_W, KMOD_RCTRL, {{"wrap", 0}}, false},
        {"with shift", SDLK_w, SDL_SCANCODE_W, KMOD_LCTRL | KMOD_LSHIFT, {{"wrap", 1}}, false},
        {"submenu item", SDLK_p, SDL_SCANCODE_P, KMOD_LCTRL, {{"png", 0}}, false},
        {"second title", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, {{"copy", 0}}, false},
        {"disabled item", SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL, {}, true},
        {"no such shortcut", SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL, {}, true},
        {"alt is no shortcut", SDLK_n, SDL_SCANCODE_N, KMOD_LCTRL | KMOD_LALT, {}, true},
        {"without ctrl", SDLK_n, SDL_SCANCODE_N, 0, {}, true},
    };
    for (const ShortcutCase &c : cases) {
        SCOPED_TRACE(c.name);
        others.clear();
        Push(press(c.key, c.code, c.mod));
        EXPECT_EQ(TakeChosen(display, &others), c.expected);
        EXPECT_EQ(!others.empty(), c.reachesScript);
        EXPECT_EQ(strip->open, -1);
    }
    // A shortcut of Ctrl+C beats the quit key.
    EXPECT_EQ(Data(display)->ctrlCSeen, 0);

    // While a requester is open on the display the strip keeps out of the way.
    display->requesterOpen = 1;
    others.clear();
    keys({F10});
    EXPECT_EQ(strip->open, -1);
    TakeChosen(display, &others);
    EXPECT_EQ(others, (std::vector<Posted>{
                          {RAWKEY, 1, 0, 270}, {KEY, 1, 0, 270}, {RAWKEY, 0, 0, 270}, {KEY, 0, 0, 270}}));
    display->requesterOpen = 0;
}

TEST_F(MenuStripTest, FullScreenAndBorderlessDisplaysShowNoStrip)
{
    struct NoStripCase {
        const char *name;
        uint32_t flags;
        int mode;
    };
    const NoStripCase cases[] = {
        {"full screen", 0, DISPMODE_FULLSCREEN},
        {"borderless", DISPFLAG_BORDERLESS, DISPMODE_WINDOWED},
    };
    for (const NoStripCase &c : cases) {
        SCOPED_TRACE(c.name);
        DisplayObject *display = WithMenu(Standard, 200, 100, c.flags);
        display->modeOptions.displayMode = c.mode;
        EXPECT_EQ(OsGetWindowBorders(display), 0);
        EXPECT_EQ(display->topBorder, 0);
        ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        Settle();
        EXPECT_EQ(Strip(display), nullptr);
        EXPECT_EQ(display->topBorder, 0);
        EXPECT_EQ(display->verticalBorders, 0);
        EXPECT_EQ(OsGetDisplayAttribute(display, 17), 0u);
        if (c.mode == DISPMODE_WINDOWED) {
            EXPECT_EQ(Data(display)->offsetY, 0);
        }
        // Without a strip F10 is an ordinary key.
        Push({Key(display, true, SDLK_F10, SDL_SCANCODE_F10)});
        std::vector<Posted> others;
        TakeChosen(display, &others);
        EXPECT_EQ(others, (std::vector<Posted>{{RAWKEY, 1, 0, 270}, {KEY, 1, 0, 270}}));
        OsCloseWindow(display);
    }
    // A windowed display switched to full screen loses its strip and its border.
    DisplayObject *display = OpenWithMenu(Standard);
    ASSERT_NE(Strip(display), nullptr);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
    EXPECT_EQ(Strip(display), nullptr);
    EXPECT_EQ(display->topBorder, 0);
}

} // namespace
