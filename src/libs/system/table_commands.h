// The system library's commands that work on script tables and on the VM itself: sorting,
// list editing, iteration helpers, metatables and raw access, type queries, the collector,
// Error and Assert. Lists count from index 0 and end at the first nil.
#pragma once

#include "vm/auxlib.h"

// The number of elements of the list at the index before the first nil (with
// stopAtEmptyString also before the first empty string).
int64_t CountListItems(VmState *state, int index, bool stopAtEmptyString);

int SortCommand(VmState *state);
int GetTypeCommand(VmState *state);
int IIfCommand(VmState *state);
int InsertItemCommand(VmState *state);
int RemoveItemCommand(VmState *state);
int ListItemsCommand(VmState *state);
int UnpackCommand(VmState *state);
int PackCommand(VmState *state);
int SetMetaTableCommand(VmState *state);
int GetMetaTableCommand(VmState *state);
int RawEqualCommand(VmState *state);
int RawGetCommand(VmState *state);
int RawSetCommand(VmState *state);
int GCInfoCommand(VmState *state);
int CollectGarbageCommand(VmState *state);
int ErrorCommand(VmState *state);
int IPairsCommand(VmState *state);
int PairsCommand(VmState *state);
int NextItemCommand(VmState *state);
int CopyTableCommand(VmState *state);
int AssertCommand(VmState *state);
int ForEachCommand(VmState *state);
int ForEachICommand(VmState *state);
int ConcatCommand(VmState *state);
int IsNilCommand(VmState *state);
int HaveItemCommand(VmState *state);
int TableItemsCommand(VmState *state);
int IsTableEmptyCommand(VmState *state);
