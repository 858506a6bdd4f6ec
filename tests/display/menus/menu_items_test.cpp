// The six item commands on the menu an open display shows: their common checks in order,
// the kinds of item each accepts, and the flags they leave in the tree, radio runs included.
#include "display/adapter/installed_adapter.h"
#include "menus_fixture.h"

#include "kernel/errors/error_slots.h"

#include <vector>

namespace
{

using namespace menutest;

const char *const kItemCommands[] = {"SelectMenuItem",  "DeselectMenuItem",   "EnableMenuItem",
                                     "DisableMenuItem", "IsMenuItemSelected", "IsMenuItemDisabled"};

// Gives each test an open display 1 showing menu 1, whose items cover plain, toggle and radio
// kinds. The helpers read flags straight from the menu's tree, so results are checked without
// going through the query commands.
class MenuItemTest : public MenuTest
{
  protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        const uint32_t R = MENUITEM_RADIO;
        const uint32_t S = MENUITEM_SELECTED;
        // File holds two radio runs, Small to Large and Fast to Slow, parted by Plain, and the
        // submenu More holds a third. Each run starts with one item selected. Check is a selected
        // toggle directly before the first run, which shows whether clearing a run spills over its
        // start.
        Arg definition = List({
            Sub("File",
                {Item("Open", "open"), Item(nullptr), Item("Check", "check", MENUITEM_TOGGLE | S),
                 Item("Small", "small", R), Item("Medium", "medium", R | S), Item("Large", "large", R),
                 Item("Plain", "plain"), Item("Fast", "fast", R | S), Item("Slow", "slow", R),
                 Sub("More", {Item("Deep", "deep", R | S), Item("Deeper", "deeper", R)})}),
            Sub("View", {Item("Grid", "grid", MENUITEM_TOGGLE)}),
        });
        // The order matters: the menu must exist before the display refers to it, and the display
        // must be open because the item commands refuse a closed one.
        ASSERT_EQ(Call("CreateMenu", {1, definition}), 0);
        ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"menu", 1}, {"width", 160}, {"height", 100}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        display_ = Display(1);
        ASSERT_NE(display_, nullptr);
        ASSERT_NE(display_->state, DISPSTATE_CLOSED);
    }

    // The item's flags as the tree holds them.
    uint32_t Flags(const char *id) { return FindMenuItem(Menu(1)->tree, id, nullptr)->flags; }
    // The id must belong to an item of menu 1, because Flags reads through the lookup's result
    // directly.
    bool Selected(const char *id) { return (Flags(id) & MENUITEM_SELECTED) != 0; }
    // The ids among these whose item is selected.
    std::string SelectedOf(std::initializer_list<const char *> ids)
    {
        // The ids come out in the order they were passed, not in tree order, so expected strings
        // must follow the caller's list.
        std::string text;
        for (const char *id : ids)
            if (Selected(id)) text += std::string(text.empty() ? "" : ",") + id;
        return text;
    }

    DisplayObject *display_ = nullptr;
};

TEST_F(MenuItemTest, CommonChecksComeInTheirOrder)
{
    // Only the address matters: it stands for an installed adapter in one row and for a handle
    // that is no display in another.
    static PluginInfo adapter{};
    ASSERT_EQ(Call("CreateDisplay", {2}), 0);                        // no menu, closed
    ASSERT_EQ(Call("CreateDisplay", {3, Fields({{"menu", 1}})}), 0); // a menu, closed
    // Many rows break more than one condition, and the expected code shows which check comes
    // first. Display 2, for example, has no menu and is closed, and must give ERR_NOMENU; display
    // 3 is closed and lacks the item, and must give ERR_CLOSEDDISPLAY.
    struct Case {
        const char *name;
        Arg display;
        const char *item;
        bool withAdapter;
        ErrorCode expected;
        // Null means that only the code is compared.
        const char *message;
    } cases[] = {
        {"an adapter comes first", 0, "nothing", true, ERR_DISPLAYADAPTERSUPPORT, nullptr},
        {"the context menu", 0, "open", false, ERR_NOCONTEXTMENU, nullptr},
        {"no such display", 7, "open", false, ERR_FINDDISPLAY, "Could not find display 7!"},
        {"no such handle", Arg::LightArg(&adapter), "open", false, ERR_FINDARRAY, nullptr},
        {"no menu before closed", 2, "nothing", false, ERR_NOMENU, nullptr},
        {"closed before the item", 3, "nothing", false, ERR_CLOSEDDISPLAY, nullptr},
        {"no such item", 1, "nothing", false, ERR_FINDMENUITEM, "Cannot find menu item nothing!"},
        {"titles have no id", 1, "File", false, ERR_FINDMENUITEM, "Cannot find menu item File!"},
    };
    for (const char *command : kItemCommands) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            // The adapter is installed for this one call and removed right after it, since it
            // would otherwise decide the result of the rows that follow.
            SetInstalledDisplayAdapter(c.withAdapter ? &adapter : nullptr);
            EXPECT_EQ(Call(command, {c.display, c.item}), c.expected);
            SetInstalledDisplayAdapter(nullptr);
            if (c.message) {
                EXPECT_EQ(Message(c.expected), c.message);
            }
        }
        SCOPED_TRACE(command);
        EXPECT_EQ(Call(command, {1}), 1014);
        EXPECT_EQ(Call(command, {1, "check", 3}), 1193);
        // Full screen is refused before the item is looked for.
        display_->fullScreen = 1;
        EXPECT_EQ(Call(command, {1, "nothing"}), ERR_FULLSCREEN);
        display_->fullScreen = 0;
    }
}

TEST_F(MenuItemTest, EachCommandTakesItsKindsOfItem)
{
    const ErrorCode ok = 0;
    // The three codes are for "open", "grid" and "slow", which stand for the plain, toggle and
    // radio kinds.
    struct Case {
        const char *command;
        ErrorCode plain, toggle, radio;
    } cases[] = {
        {"SelectMenuItem", ERR_WRONGUSAGE, ok, ok},
        {"DeselectMenuItem", ERR_WRONGUSAGE, ok, ERR_WRONGUSAGE},
        {"IsMenuItemSelected", ERR_WRONGUSAGE, ok, ok},
        {"EnableMenuItem", ok, ok, ok},
        {"DisableMenuItem", ok, ok, ok},
        {"IsMenuItemDisabled", ok, ok, ok},
    };
    // The rows run in order on one menu. The first selects "slow", which starts unselected, and
    // the second is refused when it tries to deselect it; the check after the loop relies on both.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, {1, "open"}), c.plain);
        EXPECT_EQ(Call(c.command, {1, "grid"}), c.toggle);
        EXPECT_EQ(Call(c.command, {1, "slow"}), c.radio);
    }
    EXPECT_FALSE(Selected("open")) << "a refused selection changes nothing";
    EXPECT_TRUE(Selected("slow")) << "a refused deselection changes nothing";
}

TEST_F(MenuItemTest, QueriesPushOneNumber)
{
    for (const char *command : {"IsMenuItemSelected", "IsMenuItemDisabled"}) {
        SCOPED_TRACE(command);
        // The id was defined as "check", so this also shows that ids match regardless of case.
        ASSERT_EQ(Call(command, {1, "CHECK"}), 0);
        ASSERT_EQ(Top(), 1);
        ASSERT_EQ(Type(1), VM_TNUMBER);
        // Either value passes, as this test is about the count and type of results.
        EXPECT_TRUE(Number(1) == 0 || Number(1) == 1);
    }
    for (const char *command : {"SelectMenuItem", "EnableMenuItem"}) {
        ASSERT_EQ(Call(command, {1, "check"}), 0);
        EXPECT_EQ(Top(), 0) << command << " returns nothing";
    }
}

TEST_F(MenuItemTest, TogglesAndDisabledFlagsFollowTheCommands)
{
    ASSERT_EQ(Call("SelectMenuItem", {1, "Grid"}), 0);
    // The whole flag word is compared, so a stray bit would fail as well as a missing one.
    EXPECT_EQ(Flags("grid"), MENUITEM_TOGGLE | MENUITEM_SELECTED);
    ASSERT_EQ(Call("SelectMenuItem", {1, "grid"}), 0);
    EXPECT_EQ(Flags("grid"), MENUITEM_TOGGLE | MENUITEM_SELECTED) << "selecting twice keeps it selected";
    ASSERT_EQ(Call("DeselectMenuItem", {1, "GRID"}), 0);
    EXPECT_EQ(Flags("grid"), MENUITEM_TOGGLE);

    ASSERT_EQ(Call("DisableMenuItem", {1, "open"}), 0);
    EXPECT_EQ(Flags("open"), MENUITEM_DISABLED);
    ASSERT_EQ(Call("DisableMenuItem", {1, "medium"}), 0);
    EXPECT_EQ(Flags("medium"), MENUITEM_RADIO | MENUITEM_SELECTED | MENUITEM_DISABLED)
        << "disabling keeps the selection";
    ASSERT_EQ(Call("EnableMenuItem", {1, "medium"}), 0);
    EXPECT_EQ(Flags("medium"), MENUITEM_RADIO | MENUITEM_SELECTED);
    ASSERT_EQ(Call("EnableMenuItem", {1, "open"}), 0);
    // "open" was defined without flags, so enabling it must bring the word back to exactly 0.
    EXPECT_EQ(Flags("open"), 0u);
}

TEST_F(MenuItemTest, SelectingARadioItemDeselectsOnlyItsOwnRun)
{
    // The list follows the order of the menu, and the expected strings below depend on it. "grid"
    // is left out, as no step touches it.
    const auto all = {"check", "small", "medium", "large", "fast", "slow", "deep", "deeper"};
    ASSERT_EQ(SelectedOf(all), "check,medium,fast,deep");

    // Each step starts from the state the one before left. "slow" replaces "fast" while "large"
    // stays, and "deeper" replaces "deep" while "slow" stays. "check" remains throughout, though
    // it sits right before "small", because a run holds radio items only.
    struct Step {
        const char *item;
        const char *expected;
    } steps[] = {
        {"small", "check,small,fast,deep"},    // the run ends at the plain item before Fast
        {"large", "check,large,fast,deep"},    // members before the chosen one are cleared too
        {"large", "check,large,fast,deep"},    // choosing the selected one again changes nothing
        {"slow", "check,large,slow,deep"},     // the next run after a plain item
        {"deeper", "check,large,slow,deeper"}, // a submenu's run is its own
    };
    for (const Step &step : steps) {
        ASSERT_EQ(Call("SelectMenuItem", {1, step.item}), 0);
        EXPECT_EQ(SelectedOf(all), step.expected) << step.item;
    }
}

TEST_F(MenuItemTest, ItemCommandsWorkOnTheMenuOfTheGivenDisplay)
{
    // The second menu reuses the id "grid" on purpose: only the display number in the call can
    // tell the two items apart.
    ASSERT_EQ(Call("CreateMenu", {2, List({Sub("Other", {Item("Grid", "grid", MENUITEM_TOGGLE)})})}), 0);
    ASSERT_EQ(Call("CreateDisplay", {2, Fields({{"menu", 2}, {"width", 120}, {"height", 80}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(Call("SelectMenuItem", {2, "grid"}), 0);
    EXPECT_EQ(FindMenuItem(Menu(2)->tree, "grid", nullptr)->flags, MENUITEM_TOGGLE | MENUITEM_SELECTED);
    EXPECT_EQ(Flags("grid"), MENUITEM_TOGGLE) << "the first display's menu is untouched";
    // "medium" exists in the first menu only, so the error shows that the search does not go on to
    // other menus.
    EXPECT_EQ(Call("SelectMenuItem", {2, "medium"}), ERR_FINDMENUITEM);
}

} // namespace
