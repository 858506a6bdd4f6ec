// How a library's open function registers its command table: as global commands, and once
// per process under the library's name.
#pragma once

#include "vm/auxlib.h"

// Registers the table's commands into the globals table and records the table under
// libraryName (only the first time the same table is given).
void RegisterGlobalCommands(VmState *state, const CommandTableEntry *table, const char *libraryName);
