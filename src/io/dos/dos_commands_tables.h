// Script tables and functions as the record trees of table_stream.h, for the dos commands
// and the preferences commands.
#pragma once

#include "io/dos/table_stream.h"
#include "vm/vm.h"

// The pairs of the table at the index in its own iteration order. Light and full userdata
// values become the number 0; functions their compiled chunk. 1055 for a key or value of
// another type, 1324 for a function that is not a script function, 1135 for nesting deeper
// than kStreamMaxDepth (a table that holds itself).
ErrorCode TableToStreamValue(VmState *state, int index, StreamValue *out);
// Pushes the value (a new table for a table). Function chunks go through the VM's loader
// and verifier; their error is the result and nothing is pushed then. `file` names the file
// the value was read from in the message of a refused chunk.
ErrorCode PushStreamValue(VmState *state, const StreamValue &value, const char *chunkName = "=serialized",
                          const char *file = nullptr);
// Stores the pairs into the table on the stack top.
ErrorCode FillStreamTable(VmState *state, const StreamValue &table, const char *chunkName = "=serialized",
                          const char *file = nullptr);
