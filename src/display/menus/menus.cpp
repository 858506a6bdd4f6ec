// The menu list and the menu trees: lookups by id, freeing a tree, and the item search that
// the item commands and the platform's strip share. Main thread only.
#include "display/menus/menus.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"

#include <cstdlib>

MenuObject *FirstMenu = nullptr;
// The list head holds a MenuObject pointer, which begins with its header.
const ObjectKind<MenuObject> MenuObjects{reinterpret_cast<ObjectHeader **>(&FirstMenu),
                                         {.notFound = ERR_FINDMENU}};

namespace
{

MenuTreeNode *SearchSiblings(MenuTreeNode *first, const char *id, MenuTreeNode **radioStart)
{
    MenuTreeNode *run = nullptr; // first radio item of the current run among these siblings
    for (MenuTreeNode *node = first; node; node = node->next) {
        if (node->flags & MENUITEM_RADIO) {
            if (!run) run = node;
        } else {
            run = nullptr;
        }
        if (node->id && CompareNoCase(node->id, id) == 0) {
            *radioStart = (node->flags & MENUITEM_RADIO) ? run : nullptr;
            return node;
        }
        if (node->firstChild)
            if (MenuTreeNode *found = SearchSiblings(node->firstChild, id, radioStart)) return found;
    }
    return nullptr;
}

} // namespace

void LinkMenu(MenuObject *menu)
{
    AppendObject(MenuObjects.list, &menu->header);
}

int UnlinkMenu(MenuObject *menu)
{
    for (ObjectHeader **link = reinterpret_cast<ObjectHeader **>(&FirstMenu); *link; link = &(*link)->next) {
        if (*link == &menu->header) {
            *link = menu->header.next;
            menu->header.next = nullptr;
            return 1;
        }
    }
    return 0;
}

ErrorCode FindMenu(ObjectId id, MenuObject **out)
{
    return MenuObjects.Find(nullptr, id, 0, out);
}

void FreeMenuTree(MenuTreeNode *first, int systemAllocated)
{
    auto release = [systemAllocated](void *block) {
        if (systemAllocated)
            std::free(block);
        else
            MemFree(block);
    };
    while (first) {
        MenuTreeNode *next = first->next;
        FreeMenuTree(first->firstChild, systemAllocated);
        release(first->id);
        release(first->hotkey);
        release(first); // the label lies inside the node's block
        first = next;
    }
}

MenuTreeNode *FindMenuItem(MenuTreeNode *tree, const char *id, MenuTreeNode **radioStart)
{
    MenuTreeNode *start = nullptr;
    MenuTreeNode *found = id ? SearchSiblings(tree, id, &start) : nullptr;
    if (radioStart) *radioStart = found ? start : nullptr;
    return found;
}
