// Registration of a library's command table as global commands.
#include "kernel/registry/command_registration.h"

#include "kernel/registry/registries.h"

void RegisterGlobalCommands(VmState *state, const CommandTableEntry *table, const char *libraryName)
{
    lua_pushvalue(state, VM_GLOBALSINDEX);
    RegisterCommands(state, nullptr, table, 0);
    lua_settop(state, -2);
    // Each VM of a process registers its commands; the registry of names needs them once.
    for (const CommandTableNode *node = FirstCommandTable(); node; node = node->next) {
        if (node->table == table) return;
    }
    RegisterCommandTable(table, libraryName);
}
