// Menu trees built by hand and a display that shows one in its strip, for the strip's tests.
#pragma once

#include "window_support.h"

#include "display/menus/menus.h"
#include "platform/linux/windows/menu_strip.h"
#include "platform/window.h"

#include <deque>
#include <memory>

namespace vxtest
{

// Tree() copies the pointers and not the texts, so the strings have to outlive the menu; literals
// do.
struct MenuItem {
    const char *label; // none for a separator
    uint32_t flags = 0;
    const char *id = nullptr;
    const char *hotkey = nullptr;
    std::vector<MenuItem> children = {};
};

// An OnMenuSelect as the queue holds it: the item's id and the checked state.
struct Chosen {
    std::string id;
    int checked;
    bool operator==(const Chosen &o) const { return id == o.id && checked == o.checked; }
};

// GoogleTest finds this through the namespace and prints readable choices when a comparison fails.
inline std::ostream &operator<<(std::ostream &out, const Chosen &c)
{
    return out << "{" << c.id << ", " << c.checked << "}";
}

class MenuStripFixture : public WindowFixture
{
  protected:
    static constexpr int MENUSELECT = 26;

    // Builds one level of siblings and recurses for children; an empty list gives null. File with
    // New and Wrap becomes File, whose firstChild is New, whose next is Wrap.
    MenuTreeNode *Tree(const std::vector<MenuItem> &items)
    {
        MenuTreeNode *first = nullptr;
        // Points at the place where the next node belongs: first the head, then the next field of
        // the node before.
        MenuTreeNode **link = &first;
        for (const MenuItem &item : items) {
            MenuTreeNode &node = nodes_.emplace_back();
            node.label = item.label;
            node.id = const_cast<char *>(item.id);
            node.hotkey = const_cast<char *>(item.hotkey);
            node.flags = item.flags;
            // The recursion adds to nodes_ while node is still in use. A deque keeps references
            // valid when it grows at the end; a vector could move the nodes.
            node.firstChild = item.children.empty() ? nullptr : Tree(item.children);
            *link = &node;
            link = &node.next;
        }
        return first;
    }

    MenuObject *Menu(const std::vector<MenuItem> &items)
    {
        menus_.push_back(std::make_unique<MenuObject>());
        menus_.back()->tree = Tree(items);
        return menus_.back().get();
    }

    // A display with the menu, not yet open.
    DisplayObject *WithMenu(const std::vector<MenuItem> &items, int width = 240, int height = 160,
                            uint32_t flags = 0)
    {
        DisplayObject *display = NewDisplay(width, height, flags);
        display->menu = Menu(items);
        return display;
    }

    // A failed open is only recorded, because ASSERT_EQ cannot be used in a function that returns
    // a value; the caller still gets the display.
    DisplayObject *OpenWithMenu(const std::vector<MenuItem> &items, int width = 240, int height = 160)
    {
        DisplayObject *display = WithMenu(items, width, height);
        EXPECT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        Settle();
        return display;
    }

    // Null when the display shows no strip; the click helpers below do not check for that.
    static OsMenuStrip *Strip(DisplayObject *display) { return Data(display)->menuStrip; }

    // The node of a top-level title's items by position (separators count).
    static MenuTreeNode *Item(DisplayObject *display, int title, int row, int subRow = -1)
    {
        MenuTreeNode *node = display->menu->tree;
        // Only entries with children count as titles. For File, Solo, Edit and title 1, File
        // raises i to 1, Solo is passed over and the loop stops at Edit.
        for (int i = 0; node && (!node->firstChild || i < title); node = node->next)
            if (node->firstChild) i++;
        node = node ? node->firstChild : nullptr;
        for (int i = 0; node && i < row; i++)
            node = node->next;
        // Without a subRow the item itself is the result; a position past the end gives null.
        if (subRow < 0 || !node) return node;
        node = node->firstChild;
        for (int i = 0; node && i < subRow; i++)
            node = node->next;
        return node;
    }

    // Coordinates are window pixels, so the strip's height is part of y. Motion and button events
    // use different members of SDL's union, and button is ignored for motion.
    static SDL_Event Mouse(DisplayObject *display, uint32_t type, int x, int y, int button = SDL_BUTTON_LEFT)
    {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = WindowId(display);
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.windowID = WindowId(display);
            event.button.button = static_cast<uint8_t>(button);
            event.button.x = x;
            event.button.y = y;
        }
        return event;
    }

    static SDL_Event Key(DisplayObject *display, bool down, SDL_Keycode key, SDL_Scancode scancode,
                         uint16_t mod = 0)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = WindowId(display);
        event.key.keysym.sym = key;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        return event;
    }

    void Push(const std::vector<SDL_Event> &events)
    {
        // Copied because SDL_PushEvent takes a pointer to a non-const event. All events are queued
        // before PumpAll handles them together.
        for (SDL_Event event : events)
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        PumpAll();
    }

    void Click(DisplayObject *display, int x, int y, int button = SDL_BUTTON_LEFT)
    {
        Push({Mouse(display, SDL_MOUSEBUTTONDOWN, x, y, button),
              Mouse(display, SDL_MOUSEBUTTONUP, x, y, button)});
    }

    void ClickTitle(DisplayObject *display, int title)
    {
        // The index counts the strip's titles, not the tree's top-level entries; at() throws if it
        // is out of range.
        const MenuStripTitle &t = Strip(display)->titles.at(static_cast<size_t>(title));
        Click(display, t.x + t.width / 2, Strip(display)->height / 2);
    }

    // The centre of a row of an open drop-down, in window pixels.
    SDL_Point RowCentre(DisplayObject *display, int level, int row)
    {
        // Level 0 is the title's drop-down and 1 its submenu. The level must be open, as the index
        // is not checked.
        const MenuStripBox &box = Strip(display)->boxes[level];
        const MenuStripRow &r = box.rows.at(static_cast<size_t>(row));
        // Row positions are relative to their box: a box at y 20 with a row at 4 that is 18 high
        // gives 20 + 4 + 9 = 33.
        return SDL_Point{box.rect.x + box.rect.w / 2, box.rect.y + r.y + r.height / 2};
    }

    void ClickRow(DisplayObject *display, int level, int row)
    {
        SDL_Point p = RowCentre(display, level, row);
        Click(display, p.x, p.y);
    }

    // The menu choices queued for the display; every other event goes to *others.
    std::vector<Chosen> TakeChosen(DisplayObject *display, std::vector<Posted> *others = nullptr)
    {
        std::vector<Chosen> chosen;
        LockEventQueue();
        QueuedEventRecord record;
        // Walks the queue by position until no event is left. Events of other displays are skipped
        // and reach neither list.
        for (int n = 0; GetQueuedEvent(nullptr, n, &record, 0); n++) {
            if (record.display != display) continue;
            if (record.kind == MENUSELECT)
                chosen.push_back({static_cast<const char *>(record.data), record.c});
            else if (others)
                others->push_back({record.kind, record.a, record.b, record.c});
        }
        UnlockEventQueue();
        // Dropping what was read keeps these events out of the next call's result.
        DropEvents(nullptr, -1, 1);
        return chosen;
    }

    std::deque<MenuTreeNode> nodes_;
    // Held by pointer so that the address given to a display stays the same when the vector grows.
    std::vector<std::unique_ptr<MenuObject>> menus_;
};

} // namespace vxtest
