// The library registry: the 24 script libraries in the order start-up opens them.
#pragma once

#include "vm/vm.h"

// {name, open function}: the open function registers the library's commands, constants and
// object lists into the VM; 0 or an ErrorCode.
struct LibraryEntry {
    const char *name;
    ErrorCode (*open)(VmState *state);
};

constexpr int kLibraryCount = 24;
extern const LibraryEntry kLibraryRegistry[kLibraryCount];

// Opens every library in registry order with the globals table pushed; the first error ends it.
ErrorCode OpenLibraries(VmState *state);
