// How the libraries register their command tables until the library
// registry opens them: as global commands, and once per process under the library's name.
#pragma once

#include "vm/auxlib.h"

// Registers the table's commands into the globals table and records the table under
// libraryName (only the first time the same table is given).
void RegisterGlobalCommands(VmState *state, const CommandTableEntry *table, const char *libraryName);
