// Runtime attributes: a few process-wide switches that the kernel owns, read and set by tag
// through one call, with handler lists through which libraries answer further tags.
// Main thread only.
#pragma once

#include "kernel/registry/system_attrs.h"
#include "vm/vm.h"

// A set handler gets (vm, tag, value), a get handler (vm, tag, pointer to the answer); each
// returns non-zero when it handled the tag.
using AttrSetHandler = int (*)(VmState *state, int tag, int value);
using AttrGetHandler = int (*)(VmState *state, int tag, void *answer);

// Append a handler to the read or the set list; 0 or ERR_MEM.
ErrorCode AddAttrGetHandler(AttrGetHandler handler);
ErrorCode AddAttrSetHandler(AttrSetHandler handler);
// Empty the two lists (shutdown): the set list first, then the get list.
void FreeAttrHandlers();
