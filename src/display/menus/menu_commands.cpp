// The menu commands: CreateMenu with its definition parser, FreeMenu, the six item commands
// on the menu a display shows, and the clean-up of every menu at shutdown.
#include "display/adapter/display_backend.h"
#include "display/menus/menus.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "platform/window.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>

namespace
{

// The deepest level that may hold a submenu: titles (0), their items (1), submenus (2).
constexpr int kDeepestMenuLevel = 2;

// Owns a sibling list while it is built, so that an error code or an error raised by an
// argument helper leaves nothing behind.
struct PartialMenuList {
    MenuTreeNode *first = nullptr;
    ~PartialMenuList() { FreeMenuTree(first, 0); }
    MenuTreeNode *Release()
    {
        MenuTreeNode *list = first;
        first = nullptr;
        return list;
    }
};

// A node with its label stored right behind it (none for a separator).
MenuTreeNode *NewMenuNode(const char *label, size_t length)
{
    auto *node = static_cast<MenuTreeNode *>(MemAlloc(sizeof(MenuTreeNode) + length + 1, 1));
    if (!node) return nullptr;
    if (label) {
        char *text = reinterpret_cast<char *>(node + 1);
        std::memcpy(text, label, length);
        text[length] = '\0';
        node->label = text;
    }
    return node;
}

// The type the table readers would raise about, returned instead: a refused tree comes back
// as a code like every other refusal of CreateMenu. 0 for nil and for a value of the type.
ErrorCode CheckItemField(VmState *state, int entry, const char *key, bool number)
{
    lua_pushstring(state, key);
    lua_gettable(state, entry);
    const bool fits =
        lua_type(state, -1) == VM_TNIL || (number ? VmIsNumber(state, -1) : VmIsString(state, -1));
    lua_settop(state, -2);
    if (fits) return 0;
    SetErrorString(key);
    return number ? ERR_NUMTABLEARG : ERR_STRTABLEARG;
}

// Reads flags, id and hotkey of an item entry; the texts go straight into the node so that
// an error while reading a later field frees them with the node.
ErrorCode ReadMenuItemFields(VmState *state, int entry, MenuTreeNode *node)
{
    if (ErrorCode error = CheckItemField(state, entry, "flags", true)) return error;
    GetTableUIntField(state, entry, "flags", &node->flags, nullptr);
    if (ErrorCode error = CheckItemField(state, entry, "id", false)) return error;
    GetTableStringFieldAlloc(state, entry, "id", 0, &node->id, nullptr, nullptr, nullptr);
    if (ErrorCode error = CheckItemField(state, entry, "hotkey", false)) return error;
    GetTableStringFieldAlloc(state, entry, "hotkey", 0, &node->hotkey, nullptr, nullptr, nullptr);
    if ((node->flags & MENUITEM_RADIO) && (node->flags & MENUITEM_TOGGLE)) return ERR_RADIOTOGGLEMENU;
    return 0;
}

void FreeMenuObject(VmState *state, MenuObject *menu)
{
    FreeMenuTree(menu->tree, 0);
    FreeObjectData(state, menu->header.data);
    MemFree(menu);
}

int IsMenuShown(const MenuObject *menu)
{
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->menu == menu) return 1;
    return 0;
}

// The checks every item command makes, in their order, up to the item that argument 2 names;
// the start of its radio run where asked.
ErrorCode FindDisplayMenuItem(VmState *state, DisplayObject **display, MenuTreeNode **item,
                              MenuTreeNode **radioStart = nullptr)
{
    CheckArgs(state, 2, 2, 0, 0);
    if (!DisplayBack().hasMenus) return ERR_DISPLAYADAPTERSUPPORT;
    ObjectId id = GetObjectIdArg(state, 1);
    if (id.id == 0 && !id.handle) return ERR_NOCONTEXTMENU;
    if (ErrorCode error = FindDisplay(id, display)) return error;
    if (!(*display)->menu) return ERR_NOMENU;
    if ((*display)->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    if ((*display)->fullScreen) return ERR_FULLSCREEN;
    const char *name = GetStringArg(state, 2, nullptr, 0, nullptr);
    *item = FindMenuItem((*display)->menu->tree, name, radioStart);
    if (!*item) {
        SetErrorString(name);
        return ERR_FINDMENUITEM;
    }
    return 0;
}

int IsToggleOrRadio(const MenuTreeNode *item)
{
    return (item->flags & (MENUITEM_TOGGLE | MENUITEM_RADIO)) != 0;
}

// Sets and clears the item's state on the strip, then in the tree, so that a strip built later
// shows the same state.
ErrorCode ChangeItemState(DisplayObject *display, MenuTreeNode *item, uint32_t set, uint32_t clear)
{
    if (ErrorCode error = OsSetMenuItemState(display, item, set, clear)) return error;
    item->flags = (item->flags | set) & ~clear;
    return 0;
}

// Pushes 1 when the platform reports the flag on the item, else 0.
int PushItemState(VmState *state, DisplayObject *display, MenuTreeNode *item, uint32_t flag)
{
    uint32_t flags = 0;
    if (ErrorCode error = OsGetMenuItemState(display, item, &flags)) return error;
    lua_pushnumber(state, (flags & flag) ? 1 : 0);
    return 1;
}

} // namespace

ErrorCode ParseMenuTree(VmState *state, int index, int depth, MenuTreeNode **out)
{
    *out = nullptr;
    int top = lua_gettop(state);
    if (index < 0) index = top + index + 1;
    PartialMenuList list;
    MenuTreeNode **tail = &list.first;
    auto fail = [&](ErrorCode error) {
        lua_settop(state, top);
        return error;
    };
    for (int n = 0;; ++n) {
        lua_settop(state, top);
        VmRawGetIndex(state, index, n);
        const int entry = top + 1;
        int type = lua_type(state, entry);
        if (type == VM_TNIL) break;
        if (type != VM_TTABLE) return fail(ERR_TABLEORNIL);

        VmRawGetIndex(state, entry, 0);
        const char *label = nullptr;
        size_t length = 0;
        if (lua_type(state, -1) != VM_TNIL || depth == 0) {
            if (!VmIsString(state, -1)) return fail(ERR_STRINGEXPECTED);
            label = VmToString(state, -1);
            length = VmStrLen(state, -1);
            if (length == 0) {
                if (depth == 0) return fail(ERR_WRONGUSAGE);
                label = nullptr; // a separator
            }
        }
        MenuTreeNode *node = NewMenuNode(label, length);
        if (!node) return fail(ERR_MEM);
        *tail = node;
        tail = &node->next;

        lua_settop(state, entry);
        VmRawGetIndex(state, entry, 1);
        type = lua_type(state, -1);
        if (type == VM_TTABLE) {
            if (depth >= kDeepestMenuLevel) return fail(ERR_MENUCOMPLEXITY);
            if (ErrorCode error = ParseMenuTree(state, entry + 1, depth + 1, &node->firstChild))
                return fail(error);
        } else if (type != VM_TNIL) {
            return fail(ERR_TABLEORNIL);
        } else if (ErrorCode error = ReadMenuItemFields(state, entry, node)) {
            return fail(error);
        }
    }
    lua_settop(state, top);
    *out = list.Release();
    return 0;
}

ErrorCode FreeMenuImpl(VmState *state, ObjectId id, int report)
{
    MenuObject *menu = nullptr;
    if (ErrorCode error = FindMenu(id, &menu)) return report ? error : 0;
    if (IsMenuShown(menu)) return ERR_MENUATTACHED;
    UnlinkMenu(menu);
    FreeMenuObject(state, menu);
    return 0;
}

ErrorCode InitMenuList()
{
    return RegisterObjectList(reinterpret_cast<ObjectHeader **>(&FirstMenu));
}

void FreeAllMenus(VmState *state)
{
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        display->menu = nullptr;
    while (MenuObject *menu = FirstMenu) {
        UnlinkMenu(menu);
        FreeMenuObject(state, menu);
    }
    RemoveObjectTypes(reinterpret_cast<ObjectHeader **>(&FirstMenu));
}

int CreateMenuCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 6, 0);
    int automatic = 0;
    int id = GetOptIntArg(state, 1, &automatic);
    luaL_checktable(state, 2);
    if (!automatic) {
        if (ErrorCode error = FreeMenuImpl(state, ObjectId{id, nullptr}, 0)) return error;
    }
    MenuTreeNode *tree = nullptr;
    if (ErrorCode error = ParseMenuTree(state, 2, 0, &tree)) return error;
    if (!tree) return ERR_EMPTYMENUTREE;
    auto *menu = static_cast<MenuObject *>(MemAlloc(sizeof(MenuObject), 1));
    if (!menu) {
        FreeMenuTree(tree, 0);
        return ERR_MEM;
    }
    menu->header.type = OBJ_MENU;
    menu->header.id = automatic ? 0 : id;
    menu->header.handle = automatic ? menu : nullptr;
    menu->tree = tree;
    LinkMenu(menu);
    if (!automatic) return 0;
    lua_pushlightuserdata(state, menu);
    return 1;
}

int FreeMenuCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeMenuImpl(state, GetObjectIdArg(state, 1), 1);
}

int SelectMenuItemCommand(VmState *state)
{
    DisplayObject *display = nullptr;
    MenuTreeNode *item = nullptr;
    MenuTreeNode *radioStart = nullptr;
    if (ErrorCode error = FindDisplayMenuItem(state, &display, &item, &radioStart)) return error;
    if (!IsToggleOrRadio(item)) return ERR_WRONGUSAGE;
    if (item->flags & MENUITEM_RADIO) {
        for (MenuTreeNode *member = radioStart; member && (member->flags & MENUITEM_RADIO);
             member = member->next) {
            if (member == item) continue;
            if (ErrorCode error = ChangeItemState(display, member, 0, MENUITEM_SELECTED)) return error;
        }
    }
    return ChangeItemState(display, item, MENUITEM_SELECTED, 0);
}

int DeselectMenuItemCommand(VmState *state)
{
    DisplayObject *display = nullptr;
    MenuTreeNode *item = nullptr;
    if (ErrorCode error = FindDisplayMenuItem(state, &display, &item)) return error;
    if (!(item->flags & MENUITEM_TOGGLE)) return ERR_WRONGUSAGE;
    return ChangeItemState(display, item, 0, MENUITEM_SELECTED);
}

int EnableMenuItemCommand(VmState *state)
{
    DisplayObject *display = nullptr;
    MenuTreeNode *item = nullptr;
    if (ErrorCode error = FindDisplayMenuItem(state, &display, &item)) return error;
    return ChangeItemState(display, item, 0, MENUITEM_DISABLED);
}

int DisableMenuItemCommand(VmState *state)
{
    DisplayObject *display = nullptr;
    MenuTreeNode *item = nullptr;
    if (ErrorCode error = FindDisplayMenuItem(state, &display, &item)) return error;
    return ChangeItemState(display, item, MENUITEM_DISABLED, 0);
}

int IsMenuItemSelectedCommand(VmState *state)
{
    DisplayObject *display = nullptr;
    MenuTreeNode *item = nullptr;
    if (ErrorCode error = FindDisplayMenuItem(state, &display, &item)) return error;
    if (!IsToggleOrRadio(item)) return ERR_WRONGUSAGE;
    return PushItemState(state, display, item, MENUITEM_SELECTED);
}

int IsMenuItemDisabledCommand(VmState *state)
{
    DisplayObject *display = nullptr;
    MenuTreeNode *item = nullptr;
    if (ErrorCode error = FindDisplayMenuItem(state, &display, &item)) return error;
    return PushItemState(state, display, item, MENUITEM_DISABLED);
}
