// The string library: substrings, search and replace, conversion, character classes,
// offsets, comparison, formatting, patterns and Eval, in ISO-8859-1 bytes or UTF-8.
#pragma once

#include "vm/auxlib.h"

// The 65 commands, ended by a null name.
extern const CommandTableEntry StringCommands[];

// The library's entry in the library registry: the commands as global commands, recorded
// under "string". The library has no constants, objects or state to free. Always 0.
ErrorCode InitStringLibrary(VmState *state);
