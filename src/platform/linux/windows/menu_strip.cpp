// The menu strip's model: building it from the display's menu tree, the item states, the
// drop-downs' layout and the mouse and keyboard input that opens them and chooses items.
#include "platform/linux/windows/menu_strip.h"

#include "common/error_codes.h"
#include "display/event/events.h"
#include "display/menus/menus.h"
#include "platform/linux/fonts/ui_text.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/window.h"

#include <algorithm>
#include <new>

namespace
{

// Shared by all strips; MenuStripFont opens it at first need and MenuStripShutdown closes it.
UiFont *Font = nullptr;
// Remembers a failed attempt too, so that a missing font is not searched for again at each layout;
// shutdown resets it.
bool FontTried = false;

bool FullScreen(const DisplayObject *display)
{
    return display->fullScreen || display->modeOptions.displayMode == DISPMODE_FULLSCREEN;
}

// Null for a display without a menu, which the loops over sibling lists treat as an empty list.
MenuTreeNode *TreeOf(const DisplayObject *display)
{
    return display && display->menu ? display->menu->tree : nullptr;
}

bool IsSeparator(const MenuTreeNode *node)
{
    return !node->label || !*node->label;
}

// Also true for an enabled row that leads to a submenu, so callers that want a real command test
// firstChild as well.
bool Choosable(const MenuTreeNode *node)
{
    return !IsSeparator(node) && !(node->flags & MENUITEM_DISABLED);
}

// Only titles with items are shown, as on every menu bar.
bool HasTitle(const MenuTreeNode *tree)
{
    for (const MenuTreeNode *node = tree; node; node = node->next)
        if (node->firstChild) return true;
    return false;
}

// Titles, their items and one level of submenus; nothing deeper can be shown.
bool WithinThreeLevels(const MenuTreeNode *list, int level)
{
    for (const MenuTreeNode *node = list; node; node = node->next) {
        if (!node->firstChild) continue;
        // Titles are level 0, their items 1 and submenu items 2. Children under a level 2 node
        // would need a third drop-down, but the strip has boxes for two.
        if (level == 2 || !WithinThreeLevels(node->firstChild, level + 1)) return false;
    }
    return true;
}

// A run of consecutive radio items is one group: each member records the first; only the
// first checked member keeps its check, and without one the first member is checked.
void SettleRadioRuns(MenuTreeNode *list)
{
    // No step in the loop header: the inner loop already leaves node on the first item after the
    // run, and another step would skip that item.
    for (MenuTreeNode *node = list; node;) {
        if (node->firstChild) SettleRadioRuns(node->firstChild);
        if (!(node->flags & MENUITEM_RADIO)) {
            node = node->next;
            continue;
        }
        MenuTreeNode *first = node;
        bool checked = false;
        for (; node && (node->flags & MENUITEM_RADIO); node = node->next) {
            node->radioGroup = first;
            if (node->flags & MENUITEM_SELECTED) {
                // With the second and third of three items checked, the second keeps its check,
                // the third loses it, and the first stays unchecked because checked is already
                // true.
                if (checked) node->flags &= ~MENUITEM_SELECTED;
                checked = true;
            }
        }
        if (!checked) first->flags |= MENUITEM_SELECTED;
    }
}

// The first code point of the shortcut text, in the runtime's encoding; 0 when none.
uint32_t ShortcutOf(const MenuTreeNode *node)
{
    if (!node->hotkey || !*node->hotkey) return 0;
    std::string text = UiTextFromRuntime(node->hotkey);
    auto c = static_cast<unsigned char>(text[0]);
    // The lead byte of the UTF-8 text tells how many bytes follow. For C3 84, extra is 1, the lead
    // gives 3, and (3 << 6) | 4 is 0xC4.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    for (int i = 1; i <= extra; i++) {
        // A sequence cut off by the end of the text yields its lead byte as the code instead of
        // reading past the string.
        if (i >= static_cast<int>(text.size())) return c;
        code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return code;
}

// Only A to Z are folded; other letters, accented ones included, must match a shortcut exactly.
uint32_t LowerAscii(uint32_t code)
{
    return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

// The first enabled item, depth first, whose shortcut is this key.
MenuTreeNode *FindShortcut(MenuTreeNode *list, uint32_t key)
{
    for (MenuTreeNode *node = list; node; node = node->next) {
        if (node->firstChild) {
            // A disabled title or submenu switches off the shortcuts of everything below it.
            if (node->flags & MENUITEM_DISABLED) continue;
            if (MenuTreeNode *found = FindShortcut(node->firstChild, key)) return found;
            continue;
        }
        uint32_t shortcut = ShortcutOf(node);
        // A disabled item does not end the search, so a later enabled item with the same shortcut
        // is still found.
        if (shortcut && LowerAscii(shortcut) == key && Choosable(node)) return node;
    }
    return nullptr;
}

int WindowWidth(OsDisplayData *data)
{
    // The back store has the size the window is painted at; the display's own measures stand in
    // while there is none.
    return data->backStore ? data->backStore->w : data->display->width;
}

int WindowHeight(OsDisplayData *data)
{
    // The display's height counts the picture alone, so the strip above it has to be added.
    return data->backStore ? data->backStore->h : data->display->height + data->display->topBorder;
}

// Marks what the strip covers now, so that the next presentation paints it (or, for closed
// drop-downs, the back store's pixels) again.
void Touch(OsDisplayData *data)
{
    // Works from the boxes as they are at the moment of the call. Whoever closes or moves a
    // drop-down therefore calls it before the change, for the area given up, and again afterwards.
    OsMenuStrip *strip = data->menuStrip;
    strip->stale = true;
    OsMarkDirty(data, 0, 0, WindowWidth(data), strip->height);
    for (int level = 0; level < strip->depth; level++) {
        const SDL_Rect &r = strip->boxes[level].rect;
        // OsMarkDirty is given the right and bottom edges here, not a width and height.
        OsMarkDirty(data, std::max(r.x, 0), std::max(r.y, 0), r.x + r.w, r.y + r.h);
    }
}

void FreeBox(MenuStripBox &box)
{
    if (box.pixels) SDL_FreeSurface(box.pixels);
    // Besides the rows and the highlight, this drops the pointer to the surface just freed.
    box = MenuStripBox{};
}

// Lays out the drop-down of a sibling list with its top-left corner near (x, y), kept inside
// the window where it fits; leftOf is where a submenu goes when the right side has no room.
void LayOutBox(OsDisplayData *data, MenuStripBox &box, MenuTreeNode *first, int x, int y, int leftOf)
{
    FreeBox(box);
    box.first = first;
    UiFont *font = MenuStripFont();
    int line = font ? UiLineHeight(font) : MENU_FONT_SIZE;
    // Row positions are relative to the box and start below its one-pixel border. Two rows of 20
    // get y 1 and 21, top ends at 41, and the box is 42 high with the lower border.
    int top = 1;
    int labels = 0, shortcuts = 0;
    bool arrows = false;
    for (MenuTreeNode *node = first; node; node = node->next) {
        int height = IsSeparator(node) ? MENU_SEPARATOR : line + 2 * MENU_ROW_PAD;
        box.rows.push_back(MenuStripRow{node, top, height});
        top += height;
        // Without a font the rows still get a height from MENU_FONT_SIZE, but no text is measured.
        if (IsSeparator(node) || !font) continue;
        labels = std::max(labels, UiTextWidth(font, UiTextFromRuntime(node->label).c_str()));
        if (node->firstChild)
            arrows = true;
        else
            shortcuts = std::max(shortcuts, UiTextWidth(font, MenuStripShortcutText(node).c_str()));
    }
    // Shortcuts and submenu arrows share one column at the right, so the wider need counts, not
    // the sum.
    int right = std::max(shortcuts ? MENU_SHORTCUT_GAP + shortcuts : 0, arrows ? MENU_SHORTCUT_GAP : 0);
    int width = std::max(MENU_MIN_BOX, MENU_GUTTER + labels + right + MENU_RIGHT_PAD + 2);
    int windowWidth = WindowWidth(data);
    int windowHeight = WindowHeight(data);
    // In a window 300 wide, a parent at x 150 with width 100 asks for its submenu at 247. If that
    // is 80 wide it would end at 327, so it goes to 153 - 80 = 73, left of the parent. A title's
    // drop-down passes -1 and is pushed against the right edge instead.
    if (x + width > windowWidth) x = leftOf >= 0 ? leftOf - width : windowWidth - width;
    x = std::max(x, 0);
    // Moves the box up when it would pass the bottom edge, but not over the strip; a box taller
    // than the space left runs off the bottom.
    if (y + top + 1 > windowHeight) y = std::max(windowHeight - top - 1, data->menuStrip->height);
    box.rect = SDL_Rect{x, y, width, top + 1};
}

void CloseSubmenu(OsDisplayData *data)
{
    OsMenuStrip *strip = data->menuStrip;
    if (strip->depth < 2) return;
    // Must come before FreeBox, which clears the rectangle that needs repainting.
    Touch(data);
    FreeBox(strip->boxes[1]);
    strip->depth = 1;
    Touch(data);
}

void CloseAll(OsDisplayData *data)
{
    OsMenuStrip *strip = data->menuStrip;
    // An open of -1 goes together with depth 0, and an open title with depth 1 or 2. Code that
    // indexes boxes[depth - 1] relies on this.
    if (strip->open < 0) return;
    Touch(data);
    FreeBox(strip->boxes[0]);
    FreeBox(strip->boxes[1]);
    strip->open = -1;
    strip->depth = 0;
    Touch(data);
}

int FirstChoosable(const MenuStripBox &box)
{
    for (size_t i = 0; i < box.rows.size(); i++)
        if (Choosable(box.rows[i].node)) return static_cast<int>(i);
    // A drop-down of separators and disabled items opens without a highlight.
    return -1;
}

void OpenTitle(OsDisplayData *data, int title, bool keyboard)
{
    OsMenuStrip *strip = data->menuStrip;
    if (title < 0 || title >= static_cast<int>(strip->titles.size())) return;
    // Frees both boxes, so a submenu of the previous title cannot stay behind when the mouse or an
    // arrow key moves along the strip.
    CloseAll(data);
    const MenuStripTitle &t = strip->titles[static_cast<size_t>(title)];
    strip->open = title;
    strip->depth = 1;
    LayOutBox(data, strip->boxes[0], t.node->firstChild, t.x, strip->height, -1);
    // Opened by mouse, the drop-down has no highlight until the pointer reaches a row.
    if (keyboard) strip->boxes[0].highlight = FirstChoosable(strip->boxes[0]);
    Touch(data);
}

// Opens the submenu of the first drop-down's row beside it.
void OpenSubmenu(OsDisplayData *data, int row, bool keyboard)
{
    OsMenuStrip *strip = data->menuStrip;
    MenuStripBox &parent = strip->boxes[0];
    MenuTreeNode *node = parent.rows[static_cast<size_t>(row)].node;
    // Hover calls this for each motion over the same row; returning here keeps the open submenu
    // and its highlight.
    if (strip->depth == 2 && strip->boxes[1].first == node->firstChild) return;
    CloseSubmenu(data);
    strip->depth = 2;
    // The submenu overlaps its parent by three pixels. The -1 makes up for its top border, so its
    // first row lines up with the parent's row unless the box had to be moved up.
    LayOutBox(data, strip->boxes[1], node->firstChild, parent.rect.x + parent.rect.w - 3,
              parent.rect.y + parent.rows[static_cast<size_t>(row)].y - 1, parent.rect.x + 3);
    if (keyboard) strip->boxes[1].highlight = FirstChoosable(strip->boxes[1]);
    Touch(data);
}

// The menu command: a toggle flips its check and reports the new state; a radio item checks
// itself and unchecks its run, and posts nothing when it was checked already; any other item
// reports 0.
void Choose(OsDisplayData *data, MenuTreeNode *node)
{
    // Closing frees the rows but not the node, which belongs to the display's menu tree and is
    // still needed below.
    CloseAll(data);
    if (!Choosable(node) || node->firstChild) return;
    int checked = 0;
    if (node->flags & MENUITEM_TOGGLE) {
        node->flags ^= MENUITEM_SELECTED;
        checked = (node->flags & MENUITEM_SELECTED) ? 1 : 0;
    } else if (node->flags & MENUITEM_RADIO) {
        if (node->flags & MENUITEM_SELECTED) return;
        // Starts at the first member recorded by SettleRadioRuns and clears up to the end of the
        // run; the chosen item gets its check afterwards.
        for (MenuTreeNode *m = node->radioGroup ? node->radioGroup : node; m && (m->flags & MENUITEM_RADIO);
             m = m->next)
            m->flags &= ~MENUITEM_SELECTED;
        node->flags |= MENUITEM_SELECTED;
        checked = 1;
    }
    PostMenuSelectEvent(data->display, node->id, checked);
}

int TitleAt(const OsMenuStrip *strip, int x)
{
    // Titles sit edge to edge, so the right edge is left out and a point on the boundary belongs
    // to the next title alone.
    for (size_t i = 0; i < strip->titles.size(); i++)
        if (x >= strip->titles[i].x && x < strip->titles[i].x + strip->titles[i].width)
            return static_cast<int>(i);
    return -1;
}

bool Inside(const SDL_Rect &r, int x, int y)
{
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// The deepest open drop-down under the point (its level, -1 for none) and the row there
// (-1 on the border).
int BoxAt(const OsMenuStrip *strip, int x, int y, int *row)
{
    *row = -1;
    // Deepest first, so that the submenu wins where it overlaps its parent.
    for (int level = strip->depth - 1; level >= 0; level--) {
        const MenuStripBox &box = strip->boxes[level];
        if (!Inside(box.rect, x, y)) continue;
        for (size_t i = 0; i < box.rows.size(); i++) {
            int top = box.rect.y + box.rows[i].y;
            if (y >= top && y < top + box.rows[i].height) *row = static_cast<int>(i);
        }
        return level;
    }
    return -1;
}

void Highlight(OsDisplayData *data, int level, int row)
{
    MenuStripBox &box = data->menuStrip->boxes[level];
    // Pointer motion within one row must not cause a repaint each time.
    if (box.highlight == row) return;
    box.highlight = row;
    Touch(data);
}

void Hover(OsDisplayData *data, int x, int y)
{
    OsMenuStrip *strip = data->menuStrip;
    if (strip->open < 0) return;
    if (y >= 0 && y < strip->height) {
        int title = TitleAt(strip, x);
        // Once a menu is open, moving along the strip switches menus without another press.
        if (title >= 0 && title != strip->open) OpenTitle(data, title, false);
        return;
    }
    int row = -1;
    int level = BoxAt(strip, x, y, &row);
    // Outside the rows nothing changes, so the pointer may leave the drop-downs without closing
    // them.
    if (level < 0 || row < 0) return;
    MenuTreeNode *node = strip->boxes[level].rows[static_cast<size_t>(row)].node;
    // Separators and disabled rows take the highlight away rather than leaving it on the row
    // before.
    Highlight(data, level, Choosable(node) ? row : -1);
    // Inside the submenu there is nothing further to open, and the submenu must not close itself.
    if (level == 1) return;
    if (node->firstChild && Choosable(node))
        OpenSubmenu(data, row, false);
    else
        CloseSubmenu(data);
}

bool Press(OsDisplayData *data, int button, int x, int y)
{
    OsMenuStrip *strip = data->menuStrip;
    // The strip takes presses over its full width, also beside the titles. A press on the title
    // already open, or with another button, closes the menus.
    if (y >= 0 && y < strip->height) {
        int title = TitleAt(strip, x);
        if (button == SDL_BUTTON_LEFT && title >= 0 && title != strip->open)
            OpenTitle(data, title, false);
        else
            CloseAll(data);
        return true;
    }
    if (strip->open < 0) return false;
    // Inside a drop-down the release chooses; a press anywhere else closes the menus.
    int row = -1;
    // The press that closes the menus is taken as well, so the script does not see it as a click
    // on the picture.
    if (button != SDL_BUTTON_LEFT || BoxAt(strip, x, y, &row) < 0) CloseAll(data);
    return true;
}

void Release(OsDisplayData *data, int button, int x, int y)
{
    OsMenuStrip *strip = data->menuStrip;
    if (button != SDL_BUTTON_LEFT || strip->open < 0) return;
    int row = -1;
    int level = BoxAt(strip, x, y, &row);
    // Releasing over the title keeps the menu open. Both ways of choosing work: click the title
    // and then an item, or hold the button from the title down to the item.
    if (level < 0 || row < 0) return;
    MenuTreeNode *node = strip->boxes[level].rows[static_cast<size_t>(row)].node;
    if (!node->firstChild && Choosable(node)) Choose(data, node);
}

// Moves the highlight of the deepest drop-down to the next choosable row that way.
void Step(OsDisplayData *data, int direction)
{
    OsMenuStrip *strip = data->menuStrip;
    // Needs an open menu, which Keyboard checks before it passes on any key; with depth 0 the
    // index would be -1.
    MenuStripBox &box = strip->boxes[strip->depth - 1];
    int count = static_cast<int>(box.rows.size());
    int row = box.highlight;
    for (int i = 0; i < count; i++) {
        // Without a highlight, down begins at the first row and up at the last. Otherwise it
        // wraps: from row 0 of 4 upwards, (0 - 1 + 4) % 4 is 3. After count tries with nothing
        // choosable the highlight stays as it was.
        row = row < 0 ? (direction > 0 ? 0 : count - 1) : (row + direction + count) % count;
        if (Choosable(box.rows[static_cast<size_t>(row)].node)) {
            Highlight(data, strip->depth - 1, row);
            return;
        }
    }
}

void NavigationKey(OsDisplayData *data, SDL_Keycode key)
{
    OsMenuStrip *strip = data->menuStrip;
    int titles = static_cast<int>(strip->titles.size());
    MenuStripBox &deepest = strip->boxes[strip->depth - 1];
    MenuTreeNode *current =
        deepest.highlight >= 0 ? deepest.rows[static_cast<size_t>(deepest.highlight)].node : nullptr;
    switch (key) {
    case SDLK_UP:
        Step(data, -1);
        break;
    case SDLK_DOWN:
        Step(data, 1);
        break;
    case SDLK_RIGHT:
        // Right enters a submenu from the first drop-down; from any other row, or from within a
        // submenu, it goes on to the next title and wraps after the last.
        if (strip->depth == 1 && current && current->firstChild)
            OpenSubmenu(data, deepest.highlight, true);
        else
            OpenTitle(data, (strip->open + 1) % titles, true);
        break;
    case SDLK_LEFT:
        // Left first leaves the submenu. From the first drop-down it goes back a title; adding
        // titles - 1 instead of subtracting 1 keeps the remainder from going negative, so title 0
        // of 3 leads to 2.
        if (strip->depth == 2)
            CloseSubmenu(data);
        else
            OpenTitle(data, (strip->open + titles - 1) % titles, true);
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // Enter without a highlighted row does nothing, and the menu stays open.
        if (current && current->firstChild && strip->depth == 1)
            OpenSubmenu(data, deepest.highlight, true);
        else if (current)
            Choose(data, current);
        break;
    case SDLK_ESCAPE:
        if (strip->depth == 2)
            CloseSubmenu(data);
        else
            CloseAll(data);
        break;
    case SDLK_F10:
        CloseAll(data);
        break;
    default:
        break;
    }
}

bool IsModifier(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

bool Keyboard(OsDisplayData *data, const SDL_KeyboardEvent &event)
{
    OsMenuStrip *strip = data->menuStrip;
    SDL_Keycode key = event.keysym.sym;
    int scancode = event.keysym.scancode;
    // Modifiers pass through even while a menu is open, so the script's view of held keys stays
    // right. The range test protects the index into takenKeys.
    if (IsModifier(key) || scancode < 0 || scancode >= SDL_NUM_SCANCODES) return false;
    auto index = static_cast<size_t>(scancode);
    if (event.type == SDL_KEYUP) {
        // A key held down before the menus opened is let go to the script.
        bool taken = strip->takenKeys.test(index);
        // The release follows its press: if the strip took the key going down, it takes it coming
        // up too, even when the menus have closed in between.
        strip->takenKeys.reset(index);
        return taken;
    }
    if (strip->open >= 0) {
        // Keys without a meaning in menus are taken as well while one is open.
        strip->takenKeys.set(index);
        NavigationKey(data, key);
        return true;
    }
    // A held shortcut repeats nothing.
    if (event.repeat && strip->takenKeys.test(index)) return true;
    uint16_t mod = event.keysym.mod;
    // Shift is not tested, so F10 with Shift opens the first menu too.
    if (key == SDLK_F10 && !(mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
        strip->takenKeys.set(index);
        OpenTitle(data, 0, true);
        return true;
    }
    // SDL reports the unshifted key, a lower-case letter for A to Z, which is why FindShortcut
    // folds the shortcut before comparing. Shift is ignored here as well.
    if ((mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_GUI)) && key > 0) {
        MenuTreeNode *node = FindShortcut(strip->tree, LowerAscii(static_cast<uint32_t>(key)));
        // A Ctrl key that no enabled item claims is left to the script.
        if (!node) return false;
        strip->takenKeys.set(index);
        Choose(data, node);
        return true;
    }
    return false;
}

} // namespace

UiFont *MenuStripFont()
{
    if (!Font && !FontTried) {
        FontTried = true;
        Font = UiOpenFont(MENU_FONT_SIZE);
    }
    return Font;
}

void MenuStripShutdown()
{
    UiCloseFont(Font);
    Font = nullptr;
    FontTried = false;
}

std::string MenuStripShortcutText(const MenuTreeNode *node)
{
    uint32_t code = ShortcutOf(node);
    // Items with children show no shortcut, in step with FindShortcut, which does not match them
    // either.
    if (!code || node->firstChild) return {};
    if (code >= 'a' && code <= 'z') code = code - 'a' + 'A';
    std::string text = "Ctrl+";
    // Room for the longest UTF-8 sequence, four bytes, and the closing zero. As an example, 0xC4
    // is written as C3 84, the reverse of ShortcutOf.
    char utf8[5] = {};
    if (code < 0x80) {
        utf8[0] = static_cast<char>(code);
    } else if (code < 0x800) {
        utf8[0] = static_cast<char>(0xC0 | (code >> 6));
        utf8[1] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        utf8[0] = static_cast<char>(0xE0 | (code >> 12));
        utf8[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8[2] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        utf8[0] = static_cast<char>(0xF0 | (code >> 18));
        utf8[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        utf8[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8[3] = static_cast<char>(0x80 | (code & 0x3F));
    }
    return text + utf8;
}

int MenuStripHeight(const DisplayObject *display)
{
    // The title test comes first because it fails for a null display, which the two other tests
    // would dereference.
    if (!HasTitle(TreeOf(display)) || FullScreen(display) || (display->flags & DISPFLAG_BORDERLESS)) return 0;
    UiFont *font = MenuStripFont();
    // Zero means no strip at all, so without a font the menu is not shown.
    return font ? UiLineHeight(font) + 2 * MENU_STRIP_PAD : 0;
}

int MenuStripBuild(OsDisplayData *data)
{
    MenuStripFree(data);
    DisplayObject *display = data->display;
    MenuTreeNode *tree = TreeOf(display);
    // Tested before anything is allocated or changed in the tree. An absent tree passes and ends
    // below as a success without a strip.
    if (!WithinThreeLevels(tree, 0)) return ERR_CREATEMENU;
    int height = MenuStripHeight(display);
    if (!height) return 0;
    auto *strip = new (std::nothrow) OsMenuStrip;
    if (!strip) return ERR_CREATEMENU;
    // Changes the flags in the display's own tree, so the settled checks are also what later state
    // queries report.
    SettleRadioRuns(tree);
    strip->tree = tree;
    strip->height = height;
    UiFont *font = MenuStripFont();
    int x = MENU_STRIP_LEFT;
    for (MenuTreeNode *node = tree; node; node = node->next) {
        // Skips what HasTitle does not count, so the strip's title indexes are not positions in
        // the tree.
        if (!node->firstChild) continue;
        std::string text = UiTextFromRuntime(node->label);
        int width = UiTextWidth(font, text.c_str()) + 2 * MENU_TITLE_PAD;
        strip->titles.push_back(MenuStripTitle{node, text, x, width});
        x += width;
    }
    // Has to be stored before Touch, which reads the strip from data.
    data->menuStrip = strip;
    Touch(data);
    return 0;
}

void MenuStripFree(OsDisplayData *data)
{
    OsMenuStrip *strip = data->menuStrip;
    if (!strip) return;
    // Needs the strip and its boxes intact, so it comes before they are freed.
    if (data->backStore) Touch(data);
    FreeBox(strip->boxes[0]);
    FreeBox(strip->boxes[1]);
    if (strip->pixels) SDL_FreeSurface(strip->pixels);
    delete strip;
    data->menuStrip = nullptr;
}

bool MenuStripTakesEvent(const SDL_Event &event)
{
    // Touches reach the script as touches, not through the strip.
    const bool touch = (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
                       event.button.which == SDL_TOUCH_MOUSEID;
    // Window 0 stands for no display, which sends touches down the same path as events of unknown
    // windows.
    uint32_t window = touch ? 0 : OsEventWindowId(event);
    OsDisplayData *data = window ? OsDisplayDataForWindow(window) : nullptr;
    if (!data || !data->menuStrip) return false;
    OsMenuStrip *strip = data->menuStrip;
    DisplayObject *display = data->display;
    // A tree the display no longer shows is never walked; a requester on the display holds
    // the menus like every other input.
    if (TreeOf(display) != strip->tree || display->requesterOpen) return false;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return Keyboard(data, event.key);
    // A key press also yields text; while a menu is open that text must not reach the script.
    case SDL_TEXTINPUT:
        return strip->open >= 0;
    case SDL_MOUSEBUTTONDOWN: {
        // The mask keeps the shift within the 32 bits of takenButtons.
        uint32_t bit = 1u << (event.button.button & 31);
        if (!Press(data, event.button.button, event.button.x, event.button.y)) return false;
        strip->takenButtons |= bit;
        return true;
    }
    case SDL_MOUSEBUTTONUP: {
        uint32_t bit = 1u << (event.button.button & 31);
        // Decided by the press, not by the position: a release off the strip is still taken if its
        // press was, and one whose press went to the script is passed on.
        if (!(strip->takenButtons & bit)) return false;
        strip->takenButtons &= ~bit;
        Release(data, event.button.button, event.button.x, event.button.y);
        return true;
    }
    case SDL_MOUSEMOTION:
        // The script still learns where the pointer is.
        Hover(data, event.motion.x, event.motion.y);
        return false;
    case SDL_WINDOWEVENT:
        // The boxes were laid out for the old window size, so a new size closes them.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            CloseAll(data);
        return false;
    default:
        return false;
    }
}

int OsSetMenuBar(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data) return 0;
    // Read before the old strip is freed; it tells where the picture begins in the old back store.
    int before = data->menuStrip ? data->menuStrip->height : 0;
    MenuStripFree(data);
    if (!data->window) return 0;
    // Full-screen and shaped windows show no strip; a failed build leaves none either.
    bool shown = !FullScreen(display) && !(SDL_GetWindowFlags(data->window) & SDL_WINDOW_BORDERLESS);
    if (shown && MenuStripBuild(data)) MenuStripFree(data);
    int after = data->menuStrip ? data->menuStrip->height : 0;
    // Replacing one strip by another of the same height needs no new window size or back store.
    if (before == after) return 0;
    // The window grows or shrinks by the strip; the picture keeps its pixels below it.
    display->topBorder = after;
    display->verticalBorders = after;
    data->offsetY = after;
    OsDetachBackStore(data);
    SDL_Surface *old = data->backStore;
    data->backStore = nullptr;
    int width = display->width + display->horizontalBorders;
    int height = display->height + after;
    // The minimum grows with the strip, so that 16 rows of picture remain below it.
    SDL_SetWindowMinimumSize(data->window, 16, 16 + after);
    SDL_SetWindowSize(data->window, width, height);
    if (OsMakeBackStore(data, width, height) != 0) {
        data->backStore = old; // no memory: the old pixels stay, cut or padded by the window
        return 0;
    }
    if (old) {
        // Copies the pixels as they are, without mixing in their alpha.
        SDL_SetSurfaceBlendMode(old, SDL_BLENDMODE_NONE);
        // Leaves out the old strip's rows. If a strip of 24 goes away, copying starts at row 24
        // and lands at row 0; if one appears, it starts at 0 and lands at 24.
        SDL_Rect from{0, before, old->w, old->h - before};
        SDL_Rect to{0, after, from.w, from.h};
        SDL_BlitSurface(old, &from, data->backStore, &to);
        SDL_FreeSurface(old);
    }
    return 0;
}

int OsSetMenuItemState(DisplayObject *display, MenuTreeNode *item, uint32_t set, uint32_t clear)
{
    if (!display || display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    if (!item) return 0;
    // Clearing comes after setting, so a bit given in both ends up cleared; bits other than these
    // two are ignored. The rest of a radio run is not changed here.
    if (set & MENUITEM_SELECTED) item->flags |= MENUITEM_SELECTED;
    if (clear & MENUITEM_SELECTED) item->flags &= ~MENUITEM_SELECTED;
    if (set & MENUITEM_DISABLED) item->flags |= MENUITEM_DISABLED;
    if (clear & MENUITEM_DISABLED) item->flags &= ~MENUITEM_DISABLED;
    OsDisplayData *data = OsDataOf(display);
    if (data && data->menuStrip) Touch(data);
    return 0;
}

int OsGetMenuItemState(DisplayObject *display, MenuTreeNode *item, uint32_t *flags)
{
    *flags = 0;
    if (!display || display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    if (!item) return 0;
    // The check is reported for toggle and radio items alone; on a plain item the flag may be set
    // but reads as 0.
    if ((item->flags & (MENUITEM_TOGGLE | MENUITEM_RADIO)) && (item->flags & MENUITEM_SELECTED))
        *flags |= MENUITEM_SELECTED;
    if (item->flags & MENUITEM_DISABLED) *flags |= MENUITEM_DISABLED;
    return 0;
}
