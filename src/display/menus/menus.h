// Menu objects: the item trees that displays show as their window's menu strip, and the
// lookups that the display code and the platform's strip use. Until the menus are built
// their stand-ins sit in src/display/pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

#include <cstdint>

using ErrorCode = int;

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

// 0 with *out set; 1041 for a handle that names no menu; 1537 for a number.
ErrorCode FindMenu(ObjectId id, MenuObject **out);
// Frees every menu (shutdown of the display library).
void FreeAllMenus(VmState *state);
// Frees a sibling list after its children; systemAllocated for trees the kernel made with
// the system allocator instead of MemAlloc.
void FreeMenuTree(MenuTreeNode *first, int systemAllocated);
// Depth-first search, ids compared without regard to case. *radioStart is the first item of
// the run of consecutive radio items the match belongs to, none for a non-radio item.
MenuTreeNode *FindMenuItem(MenuTreeNode *tree, const char *id, MenuTreeNode **radioStart);
