// The registry of command tables (one per library, under the library's name), the loader
// lists of the plug-in interface, and the one-step release of every kernel registry at
// shutdown. Main thread only.
#pragma once

#include "vm/auxlib.h"

struct CommandTableNode {
    CommandTableNode *next;
    const CommandTableEntry *table; // ends with a null name
    char name[64];
};

// Appends a table under the library's name (cut to 63 bytes); 0 or ERR_MEM.
ErrorCode RegisterCommandTable(const CommandTableEntry *table, const char *libraryName);
// The first registered table; the rest follow through next, in registration order.
const CommandTableNode *FirstCommandTable();

// A node of a per-capability loader list.
struct LoaderList {
    LoaderList *next;
    void *plugin; // the plug-in's record
};

// The seven per-capability loader lists that shutdown frees.
enum : int {
    LOADERS_IMAGE,       // capability 4
    LOADERS_ANIM,        // 8
    LOADERS_SOUND,       // 16
    LOADERS_VIDEO,       // 64
    LOADERS_FILEADAPTER, // 0x4000
    LOADERS_DIRADAPTER,  // 0x8000
    LOADERS_NETADAPTER,  // 0x40000
    LOADER_LIST_COUNT,
};
extern LoaderList *PluginLoaderLists[LOADER_LIST_COUNT];

// Appends the plug-in; 0, ERR_MEM, or ERR_OLDAPPLET when the running applet is older
// than 6.0.
ErrorCode AppendToLoaderList(LoaderList **listHead, void *plugin);
// Frees every node and sets the head to null.
void FreeLoaderList(LoaderList **listHead);

// Empties every kernel registry, in this order: attribute set and get handlers, command
// tables, custom error texts, object types, hooks, the loader lists, and last the event
// queue. The objects themselves are freed by their libraries before.
void FreeKernelRegistries(VmState *state);
