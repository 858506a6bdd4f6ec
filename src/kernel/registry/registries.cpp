// Command-table registry, loader lists and the release of all kernel registries.
#include "kernel/registry/registries.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/process/process.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"
#include "kernel/registry/objects.h"

// From event_queue.h, declared here so that this file needs none of the event queue's
// records.
void ShutdownEventQueue(VmState *state);

// Keeps two kinds of singly linked list, command tables and plug-in loader nodes, and tears down
// the kernel's registries in one call. New nodes go to the tail, so walking from the head gives
// registration order. The lists own their nodes but not the tables or plug-in records these point
// at.
LoaderList *PluginLoaderLists[LOADER_LIST_COUNT] = {};

namespace
{

CommandTableNode *CommandTables = nullptr;

void FreeCommandTables()
{
    while (CommandTables) {
        CommandTableNode *next = CommandTables->next;
        MemFree(CommandTables);
        CommandTables = next;
    }
}

} // namespace

ErrorCode RegisterCommandTable(const CommandTableEntry *table, const char *libraryName)
{
    // Nothing below sets next, so the tail walk relies on the node coming back with it null.
    auto *node = static_cast<CommandTableNode *>(MemAlloc(sizeof(CommandTableNode), 1));
    if (!node) return ERR_MEM;
    node->table = table;
    StrCopy(node->name, sizeof node->name, libraryName ? libraryName : "");
    // Pointing at the link rather than the node lets an empty list and a longer one share the same
    // append.
    CommandTableNode **link = &CommandTables;
    while (*link)
        link = &(*link)->next;
    *link = node;
    return 0;
}

const CommandTableNode *FirstCommandTable()
{
    return CommandTables;
}

ErrorCode AppendToLoaderList(LoaderList **listHead, void *plugin)
{
    // Checked before allocating, so a refusal leaves the list untouched.
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    auto *node = static_cast<LoaderList *>(MemAlloc(sizeof(LoaderList), 1));
    if (!node) return ERR_MEM;
    node->plugin = plugin;
    while (*listHead)
        listHead = &(*listHead)->next;
    *listHead = node;
    return 0;
}

void FreeLoaderList(LoaderList **listHead)
{
    while (*listHead) {
        LoaderList *next = (*listHead)->next;
        MemFree(*listHead);
        *listHead = next;
    }
}

void FreeKernelRegistries(VmState *state)
{
    FreeAttrHandlers();
    FreeCommandTables();
    FreeCustomErrors();
    FreeObjectTypes();
    FreeHooks();
    // Taken by reference, so each array slot itself ends up null.
    for (LoaderList *&list : PluginLoaderLists)
        FreeLoaderList(&list);
    ShutdownEventQueue(state);
}
