// Menu definitions and menu objects: the tree CreateMenu builds, the definitions it refuses
// (with nothing left behind, which the leak checker sees), replacing, freeing and finding
// menus, and the item search with its radio runs.
#include "menus_fixture.h"

#include "kernel/process/player_records.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "player/player.h"

#include <cstdlib>
#include <cstring>

namespace
{

using namespace menutest;

TEST_F(MenuTest, DefinitionBecomesATreeOfThreeLevels)
{
    // Item(nullptr) has no label at all and Item("") has an empty one; both are accepted below the
    // top level and come back as separators with a null label.
    Arg definition = List({
        Sub("File", {Item("Open", "open", 0, "o"), Item(nullptr), Item(""),
                     Sub("Recent", {Item("One", "one", MENUITEM_TOGGLE | MENUITEM_SELECTED), Item("Two")}),
                     Item("Quit", "quit", MENUITEM_DISABLED, "q")}),
        Sub("View", {Item("Small", "small", MENUITEM_RADIO)}),
        Item("Help", "help"),
    });
    ASSERT_EQ(Call("CreateMenu", {1, definition}), 0);
    EXPECT_EQ(Top(), 0) << "a numbered menu returns nothing";
    // Menu returns null when the lookup fails, so the check below has to stop the test before the
    // record is read.
    MenuObject *menu = Menu(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->header.type, 57);
    EXPECT_EQ(menu->header.handle, nullptr);
    // Describe prints flags as one number: /3 is MENUITEM_TOGGLE | MENUITEM_SELECTED, /4 is
    // MENUITEM_DISABLED and /8 is MENUITEM_RADIO. The two dashes are the entries without a label
    // text, and "Two" shows that an item without id, hotkey and flags gets none.
    EXPECT_EQ(Describe(menu->tree), "File[Open#open^o,-,-,Recent[One#one/3,Two],Quit#quit^q/4],"
                                    "View[Small#small/8],Help#help");
    // Labels live inside the node's own block.
    EXPECT_EQ(menu->tree->label, reinterpret_cast<const char *>(menu->tree + 1));
}

TEST_F(MenuTest, NumbersAsLabelsAreTexts)
{
    // The nested lists spell {12, {{3.5}}}: a top entry labelled 12 with one item labelled 3.5.
    // Whole numbers must come out without a fraction, hence "12".
    ASSERT_EQ(Call("CreateMenu", {1, List({List({Arg(12), List({List({Arg(3.5)})})})})}), 0);
    EXPECT_EQ(Describe(Menu(1)->tree), "12[3.5]");
}

TEST_F(MenuTest, BadDefinitionsAreRefusedAndFreed)
{
    // Each bad part comes after good siblings and children, so that a partial tree exists
    // when the error strikes.
    Arg good = Sub("File", {Item("Open", "open", 0, "o"), Sub("Recent", {Item("One", "one")})});
    // One item with label, id, hotkey and flags and one separator, so that both kinds of node
    // exist before the bad entry is reached.
    Arg goodItems[] = {Item("Open", "open", MENUITEM_TOGGLE, "o"), Item(nullptr)};
    // Puts the bad entry second at the top level, after a complete File menu with a submenu of its
    // own.
    auto withTop = [&](Arg bad) { return List({good, bad}); };
    // Puts the bad entry third inside Edit, so siblings on its own level and the finished File
    // tree must both be released.
    auto withItem = [&](Arg bad) {
        return List({good, List({Arg("Edit"), List({goodItems[0], goodItems[1], bad})})});
    };
    // Puts the bad entry on the third level, the deepest one allowed, so the error has to travel
    // up through Deeper and Edit while each level drops what it holds.
    auto withDeep = [&](Arg bad) {
        return List({good, Sub("Edit", {goodItems[0], Sub("Deeper", {Item("Deep", "deep"), bad})})});
    };
    // Push leaves the item's table on top of the stack; the key and the empty table go above it,
    // which is why lua_settable finds the item at -3. The entry keeps its valid id "bad", so an id
    // text already copied when the hotkey fails must be freed as well.
    Arg badHotkey(std::function<void(VmState *)>([](VmState *s) {
        Item("Bad", "bad").Push(s);
        lua_pushstring(s, "hotkey");
        lua_newtable(s);
        lua_settable(s, -3);
    }));
    // An empty label is a separator inside a menu but an error at the top level. In "fourth level"
    // the entry itself sits on the allowed third level, and it is its child list that goes too
    // deep.
    struct Case {
        const char *name;
        Arg definition;
        ErrorCode expected;
    } cases[] = {
        {"empty definition", List({}), ERR_EMPTYMENUTREE},
        {"empty top label", withTop(Item("")), ERR_WRONGUSAGE},
        {"missing top label", withTop(List({nil, List({Item("x")})})), ERR_STRINGEXPECTED},
        {"table as label", withItem(List({List({}), nil})), ERR_STRINGEXPECTED},
        {"entry not a table", withItem(Arg("Open")), ERR_TABLEORNIL},
        {"submenu not a table", withItem(List({Arg("Open"), Arg("x")})), ERR_TABLEORNIL},
        {"fourth level", withDeep(Sub("Fourth", {Item("x")})), ERR_MENUCOMPLEXITY},
        {"radio and toggle", withDeep(Item("Both", "both", MENUITEM_RADIO | MENUITEM_TOGGLE)),
         ERR_RADIOTOGGLEMENU},
        {"flags not a number", withDeep(Fields({{"flags", "abc"}})), 1189},
        {"id not a text", withDeep(Fields({{"id", List({})}})), 1247},
        {"hotkey not a text after an id", withDeep(badHotkey), 1247},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses menu number 1. That works only because a refused definition registers
        // nothing, which the next check confirms after each call.
        EXPECT_EQ(Call("CreateMenu", {1, c.definition}), c.expected);
        EXPECT_EQ(FirstMenu, nullptr);
    }
}

// In the call form that hands errors back, a refused item field is a code like every other
// refused tree, not an error that ends the script.
TEST_F(MenuTest, BadItemFieldsComeBackAsCodes)
{
    // Builds a good item and then overwrites or adds one field. The closure runs later, when the
    // definition is pushed, so it keeps its own copies of the key and the value. With "id" the
    // valid text "bad" is replaced, since the later lua_settable wins.
    auto itemWith = [](const char *key, Arg value) {
        std::string name(key);
        return Arg(std::function<void(VmState *)>([name, value](VmState *s) {
            Item("Bad", "bad").Push(s);
            lua_pushstring(s, name.c_str());
            value.Push(s);
            lua_settable(s, -3);
        }));
    };
    const struct {
        const char *key;
        Arg value;
        ErrorCode code;
        const char *message;
    } cases[] = {
        {"hotkey", List({}), 1247, "String expected in table argument \"hotkey\"!"},
        {"id", List({}), 1247, "String expected in table argument \"id\"!"},
        {"flags", List({}), 1189, "Number expected in table argument \"flags\"!"},
        {"flags", "abc", 1189, "Number expected in table argument \"flags\"!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        Arg definition = List({Sub("File", {Item("Open", "open"), itemWith(c.key, c.value)})});
        // In this form the call itself succeeds with 0 and the error code is its first result on
        // the stack, so the code is read with Number(1) and not from the return value.
        ASSERT_EQ(CallErrorForm("CreateMenu", {1, definition}), 0);
        EXPECT_EQ(Number(1), c.code);
        EXPECT_EQ(Message(c.code), c.message);
        EXPECT_EQ(FirstMenu, nullptr);
    }
    // Numbers stand for texts, and numeric texts for numbers.
    ASSERT_EQ(
        CallErrorForm("CreateMenu", {1, List({Sub("File", {Fields({{"flags", "1"}, {"hotkey", 5}})})})}), 0);
    // A first result of 0 means that no error occurred.
    EXPECT_EQ(Number(1), 0);
    // The entry has no label, so it is a separator, yet it keeps its other fields: hotkey 5 became
    // the text "5" and flags "1" the number 1, giving "-^5/1".
    EXPECT_EQ(Describe(Menu(1)->tree), "File[-^5/1]");
}

TEST_F(MenuTest, ParserLeavesTheStackAsItFoundIt)
{
    // The empty label comes second, so the File tree is already built when the parser fails.
    List({Sub("File", {Item("Open")}), Item("")}).Push(state);
    // A value above the definition makes the relative index -2 necessary. The parser pushes values
    // of its own while it walks the tables, so it must not let that index drift.
    lua_pushnumber(state, 7);
    // A junk address that is not null: finding null after the call proves that the parser cleared
    // the output on failure.
    MenuTreeNode *tree = reinterpret_cast<MenuTreeNode *>(1);
    EXPECT_EQ(ParseMenuTree(state, -2, 0, &tree), ERR_WRONGUSAGE);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(Top(), 2);
    // The 7 is still on top, so the parser removed exactly what it had pushed.
    EXPECT_EQ(Number(2), 7);

    lua_settop(state, 0);
    List({Sub("File", {Item("Open")})}).Push(state);
    ASSERT_EQ(ParseMenuTree(state, 1, 0, &tree), 0);
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(Describe(tree), "File[Open]");
    // The caller owns a parsed tree and frees it here. The second argument is 0 for trees from the
    // parser and 1 for trees from the system allocator, as in SystemAllocatedTreesAreFreedWholly.
    FreeMenuTree(tree, 0);
}

TEST_F(MenuTest, CreateMenuChecksItsArguments)
{
    // In turn: the definition is missing, there is one argument too many, and a text stands where
    // the table belongs.
    EXPECT_EQ(Call("CreateMenu", {1}), 1014);
    EXPECT_EQ(Call("CreateMenu", {1, List({Item("a")}), 3}), 1193);
    EXPECT_EQ(Call("CreateMenu", {1, "File"}), 1140);

    // The version check takes effect only while an applet is current. 5.9 is refused and 6.0
    // accepted, so the limit lies at the major version 6.
    AppletRecord applet{};
    applet.versionKnown = 1;
    applet.versionMajor = 5;
    applet.versionMinor = 9;
    Player.currentApplet = &applet;
    EXPECT_EQ(Call("CreateMenu", {1, List({Item("a")})}), ERR_OLDAPPLET);
    applet.versionMajor = 6;
    applet.versionMinor = 0;
    EXPECT_EQ(Call("CreateMenu", {1, List({Item("a")})}), 0);
    // The record is a local variable, so the global pointer must be reset before the test returns.
    // The checks above are EXPECTs, which do not leave the test early and so cannot skip this
    // line.
    Player.currentApplet = nullptr;
}

TEST_F(MenuTest, AutomaticIdsReturnTheRecordAsHandle)
{
    // A nil id asks for an automatic one: the menu gets id 0 and is known only by its handle.
    ASSERT_EQ(Call("CreateMenu", {nil, List({Item("a")})}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    MenuObject *menu = nullptr;
    // The lookup goes by id 0 plus handle, and the handle is the address of the menu record
    // itself.
    ASSERT_EQ(FindMenu(ObjectId{0, handle}, &menu), 0);
    EXPECT_EQ(menu, handle);
    EXPECT_EQ(menu->header.id, 0);
    EXPECT_EQ(GetObjectTypeOf(handle), 57) << "the menu list is known to the object registry";
    ASSERT_EQ(Call("CreateMenu", {nil, List({Item("b")})}), 0);
    EXPECT_EQ(CountObjectsOfType(57), 2);
    EXPECT_EQ(Call("FreeMenu", {Arg::LightArg(handle)}), 0);
    EXPECT_EQ(CountObjectsOfType(57), 1);
    // The handle now points to freed memory, so it can only be compared with the menus in the
    // list, not followed. An unknown handle gives ERR_FINDARRAY, where an unknown number gives
    // ERR_FINDMENU.
    EXPECT_EQ(Call("FreeMenu", {Arg::LightArg(handle)}), ERR_FINDARRAY);
}

TEST_F(MenuTest, NumberedMenuReplacesItsNamesake)
{
    ASSERT_EQ(Call("CreateMenu", {1, List({Item("Old")})}), 0);
    ASSERT_EQ(Call("CreateMenu", {2, List({Item("Other")})}), 0);
    // The old menu 1 is freed and a new one added, so the count stays at two and menu 2 is
    // untouched.
    ASSERT_EQ(Call("CreateMenu", {1, List({Item("New")})}), 0);
    EXPECT_EQ(Describe(Menu(1)->tree), "New");
    EXPECT_EQ(Describe(Menu(2)->tree), "Other");
    EXPECT_EQ(CountObjectsOfType(57), 2);
    // List order is creation order: the replacement goes to the tail.
    EXPECT_EQ(FirstMenu, Menu(2));
}

TEST_F(MenuTest, FreeMenuRefusesMissingAndShownMenus)
{
    EXPECT_EQ(Call("FreeMenu", {5}), ERR_FINDMENU);
    EXPECT_EQ(Message(ERR_FINDMENU), "Could not find menu 5!");
    EXPECT_EQ(FreeMenuImpl(state, ObjectId{5, nullptr}, 0), 0) << "unreported when report is off";

    ASSERT_EQ(Call("CreateMenu", {1, List({Item("File")})}), 0);
    // The menu attribute takes the menu's number and attaches the menu to the new display. From
    // here on it can be neither freed nor replaced.
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"menu", 1}})}), 0);
    EXPECT_EQ(Display(1)->menu, Menu(1));
    EXPECT_EQ(Call("FreeMenu", {1}), ERR_MENUATTACHED);
    EXPECT_EQ(Call("CreateMenu", {1, List({Item("Again")})}), ERR_MENUATTACHED)
        << "replacing an attached menu fails as freeing it does";
    // The refused replacement must leave the old tree whole, so the attachment has to be checked
    // before anything is freed.
    EXPECT_EQ(Describe(Menu(1)->tree), "File");

    // SetDisplayAttributes takes no display number and works on CurrentDisplay, so the test
    // selects display 1 around the call. The value -1 detaches the menu, after which FreeMenu
    // succeeds.
    CurrentDisplay = Display(1);
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"menu", -1}})}), 0);
    CurrentDisplay = nullptr;
    EXPECT_EQ(Display(1)->menu, nullptr);
    EXPECT_EQ(Call("FreeMenu", {1}), 0);
    EXPECT_EQ(Menu(1), nullptr);
}

// A display adapter has no menu bar: a display takes no menu while one is installed, from
// its creation or its attributes, and nothing is attached.
TEST_F(MenuTest, ADisplayAdapterRefusesMenusOnDisplays)
{
    static PluginInfo adapter{};
    ASSERT_EQ(Call("CreateMenu", {1, List({Item("File")})}), 0);
    // Created before the adapter is installed and without a menu, so that the attribute path has a
    // display to work on.
    ASSERT_EQ(Call("CreateDisplay", {1}), 0);
    SetInstalledDisplayAdapter(&adapter);
    // The codes are stored and compared only after the adapter is gone, so the global is restored
    // before any check runs.
    const ErrorCode created = Call("CreateDisplay", {2, Fields({{"menu", 1}})});
    CurrentDisplay = Display(1);
    const ErrorCode attributes = Call("SetDisplayAttributes", {Fields({{"menu", 1}})});
    CurrentDisplay = nullptr;
    SetInstalledDisplayAdapter(nullptr);
    EXPECT_EQ(created, ERR_DISPLAYADAPTERSUPPORT);
    EXPECT_EQ(attributes, ERR_DISPLAYADAPTERSUPPORT);
    // The refused creation leaves no half-made display 2 behind.
    EXPECT_EQ(Display(2), nullptr);
    EXPECT_EQ(Display(1)->menu, nullptr);
    EXPECT_EQ(Call("FreeMenu", {1}), 0) << "the menu is attached nowhere";
}

TEST_F(MenuTest, ObjectDataGoesWithTheMenu)
{
    ASSERT_EQ(Call("CreateMenu", {1, List({Item("File")})}), 0);
    lua_pushstring(state, "value");
    // Index -1 is the text just pushed; the item hangs in the data list of the menu's header, so
    // freeing the menu must free that list too.
    ASSERT_EQ(SetObjectDataItem(state, "key", -1, &Menu(1)->header.data), 0);
    lua_settop(state, 0);
    EXPECT_EQ(Call("FreeMenu", {1}), 0); // the leak checker sees the item if it stayed
}

TEST_F(MenuTest, LibraryShutdownFreesEveryMenuEvenAttachedOnes)
{
    ASSERT_EQ(Call("CreateMenu", {1, List({Sub("File", {Item("Open", "open")})})}), 0);
    ASSERT_EQ(Call("CreateMenu", {nil, List({Item("Other")})}), 0);
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"menu", 1}})}), 0);
    // FreeMenu would refuse menu 1 with ERR_MENUATTACHED; this call frees it anyway and must
    // therefore clear the display's pointer first or along with it.
    FreeAllMenus(state);
    EXPECT_EQ(FirstMenu, nullptr);
    EXPECT_EQ(Display(1)->menu, nullptr) << "no display keeps a freed menu";
    EXPECT_EQ(CountObjectsOfType(57), 0);
}

TEST(MenuTreeFree, SystemAllocatedTreesAreFreedWholly)
{
    // Built with the system allocator, as the kernel's own trees are; the leak checker sees
    // any node, child or text left behind.
    auto node = [](const char *id, MenuTreeNode *child, MenuTreeNode *next) {
        auto *n = static_cast<MenuTreeNode *>(std::calloc(1, sizeof(MenuTreeNode)));
        n->id = id ? strdup(id) : nullptr;
        n->hotkey = id ? strdup("k") : nullptr;
        n->firstChild = child;
        n->next = next;
        return n;
    };
    // The shape is a root without id, its child a, the children b and c below a, and d beside the
    // root. It covers children, siblings and a node without texts.
    MenuTreeNode *tree = node(nullptr, node("a", node("b", nullptr, node("c", nullptr, nullptr)), nullptr),
                              node("d", nullptr, nullptr));
    MenuTreeNode *start = nullptr;
    // "C" finds the node "c", so ids are compared without regard to case, and the search reaches a
    // second sibling two levels down.
    EXPECT_EQ(FindMenuItem(tree, "C", &start), tree->firstChild->firstChild->next);
    FreeMenuTree(tree, 1);
    // An empty tree is allowed and does nothing.
    FreeMenuTree(nullptr, 0);
}

// ---- The item search --------------------------------------------------------------------

class MenuSearchTest : public MenuTest
{
  protected:
    // The base class opens the display library first, because CreateMenu needs it.
    void SetUp() override
    {
        MenuTest::SetUp();
        const uint32_t R = MENUITEM_RADIO;
        // In File, A and B are the only radio items directly next to each other. Each later radio
        // item on that level is cut off by something different: a separator, the submenu More, and
        // the toggle item G.
        Arg definition = List({
            Sub("File", {Item("A", "a", R), Item("B", "b", R), Item(nullptr), Item("C", "c", R),
                         Sub("More", {Item("D", "d", R), Item("Same", "same"), Item("E", "e", R)}),
                         Item("F", "f", R), Item("G", "g", MENUITEM_TOGGLE), Item("H", "h", R)}),
            Sub("Edit", {Item("Same twice", "same")}),
        });
        ASSERT_EQ(Call("CreateMenu", {1, definition}), 0);
        // Borrowed from menu 1, which stays the owner; it is valid as long as that menu is neither
        // freed nor replaced.
        tree_ = Menu(1)->tree;
    }
    // "found/start": the label of the match and of its radio start ("-" for none).
    std::string Find(const char *id)
    {
        // Starts as a junk address so that a search that forgets to write its output is noticed
        // instead of passing as "no start".
        MenuTreeNode *start = reinterpret_cast<MenuTreeNode *>(1);
        MenuTreeNode *item = FindMenuItem(tree_, id, &start);
        std::string text = item ? item->label : "none";
        return text + "/" + (start ? start->label : "-");
    }
    MenuTreeNode *tree_ = nullptr;
};

TEST_F(MenuSearchTest, FindsItemsWithTheirRadioRun)
{
    // B is the one item whose start differs from itself: its run begins at A, giving "B/A". The
    // empty id matches nothing, not even the separator, which has no id.
    struct Case {
        const char *id;
        const char *expected;
    } cases[] = {
        {"a", "A/A"},          {"B", "B/A"},   {"c", "C/C"}, // a separator ends a run
        {"d", "D/D"},                                        // runs do not cross levels
        {"e", "E/E"},                                        // a plain item ends a run
        {"f", "F/F"},                                        // a submenu entry between them ends the run of C
        {"h", "H/H"},                                        // so does a toggle item
        {"g", "G/-"},                                        // no run for a non-radio item
        {"SAME", "Same/-"}, // depth first: the submenu of File comes before Edit
        {"nothing", "none/-"}, {"", "none/-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Find(c.id), c.expected) << c.id;
}

TEST_F(MenuSearchTest, OutputIsOptionalAndNullIdsFindNothing)
{
    // Callers that do not need the radio start may pass null for it.
    EXPECT_NE(FindMenuItem(tree_, "a", nullptr), nullptr);
    EXPECT_EQ(FindMenuItem(tree_, nullptr, nullptr), nullptr);
    EXPECT_EQ(FindMenuItem(nullptr, "a", nullptr), nullptr);
}

} // namespace
