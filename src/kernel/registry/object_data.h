// Object data: named script values attached to any object, held as registry references.
// The item list lives in the object's ObjectHeader; every library frees it with the object.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct VmState;

// One named value, allocated as one block with its name behind the fields.
struct ObjectDataItem {
    ObjectDataItem *next;
    const char *name;  // points into the same block
    int32_t reference; // VmRef in the registry table
};

// Stores a new reference to the value at the stack index under the name: an item of the
// same name (any case) keeps its place and drops its old value; a new name is appended.
// 0, or ERR_MEM before anything was pushed or released.
ErrorCode SetObjectDataItem(VmState *state, const char *name, int index, ObjectDataItem **listHead);
// The item with that name (any case), or nullptr.
ObjectDataItem *FindObjectDataItem(ObjectDataItem *first, const char *name);
// Pushes the item's value.
void PushObjectDataValue(VmState *state, const ObjectDataItem *item);
// 1 when an item of that name was found and removed (its reference released), else 0.
int RemoveObjectDataItem(VmState *state, ObjectDataItem **listHead, const char *name);
// Releases every item's reference and frees the items.
void FreeObjectData(VmState *state, ObjectDataItem *first);
// A new list with the same names in the same order, each with a new reference to the same
// value. On ERR_MEM the part already copied is freed and *out is left alone.
ErrorCode CloneObjectData(VmState *state, ObjectDataItem *first, ObjectDataItem **out);
