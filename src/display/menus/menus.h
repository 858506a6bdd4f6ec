// Menu objects: the item trees that displays show as their window's menu strip, and the
// lookups that the display code and the platform's strip use.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct VmState;

enum : uint32_t {
    MENUITEM_TOGGLE = 0x1,
    MENUITEM_SELECTED = 0x2,
    MENUITEM_DISABLED = 0x4,
    MENUITEM_RADIO = 0x8,
};

// One entry of a menu tree; the label text lies right behind the node.
struct MenuTreeNode {
    MenuTreeNode *next;       // next sibling
    const char *label;        // none for a separator
    char *id;                 // the item's identifier, or none
    char *hotkey;             // keyboard shortcut text, or none
    uint32_t flags;           // MENUITEM_*
    MenuTreeNode *firstChild; // first entry of the submenu, or none
    MenuTreeNode *radioGroup; // first member of its radio run, written when a strip is built
};

struct MenuObject {
    ObjectHeader header; // type 57
    MenuTreeNode *tree;  // first top-level entry
};

// The head of the menu list (linked through header.next, appended at the tail).
extern MenuObject *FirstMenu;
void LinkMenu(MenuObject *menu);
// 1 when the menu was in the list.
int UnlinkMenu(MenuObject *menu);

// The menu kind of the object lookup: 1537 for a number that names none.
extern const ObjectKind<MenuObject> MenuObjects;

// 0 with *out set; 1041 for a handle that names no menu; 1537 for a number.
ErrorCode FindMenu(ObjectId id, MenuObject **out);
// Frees the menu of that id unless a display shows it (1542). A missing menu is FindMenu's
// error when report is set, else 0.
ErrorCode FreeMenuImpl(VmState *state, ObjectId id, int report);
// Builds the sibling list of the definition table at the stack index (depth 0 for the top
// level). On an error nothing built is left behind and the stack is as it was.
ErrorCode ParseMenuTree(VmState *state, int index, int depth, MenuTreeNode **out);
// Registers the menu list with the object registry (display library start-up): 0 or 1000.
ErrorCode InitMenuList();
// Frees every menu (shutdown of the display library).
void FreeAllMenus(VmState *state);
// Frees a sibling list after its children; systemAllocated for trees the kernel made with
// the system allocator instead of MemAlloc.
void FreeMenuTree(MenuTreeNode *first, int systemAllocated);
// Depth-first search, ids compared without regard to case. *radioStart is the first item of
// the run of consecutive radio items the match belongs to, none for a non-radio item.
MenuTreeNode *FindMenuItem(MenuTreeNode *tree, const char *id, MenuTreeNode **radioStart);
