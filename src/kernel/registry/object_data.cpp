// Object data items: named registry references kept in an object's header, in the order in
// which their names were first set; names compare without regard to case.
#include "kernel/registry/object_data.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>

namespace
{

// A zero-filled item with its name copied behind it and no reference yet; null when memory
// runs out.
ObjectDataItem *NewItem(const char *name)
{
    size_t length = std::strlen(name);
    auto *item = static_cast<ObjectDataItem *>(MemAlloc(sizeof(ObjectDataItem) + length + 1, 1));
    if (!item) return nullptr;
    char *copy = reinterpret_cast<char *>(item + 1);
    std::memcpy(copy, name, length + 1);
    item->name = copy;
    item->reference = VM_REFNIL;
    return item;
}

// Takes a new reference to the value at the index into the item.
void TakeReference(VmState *state, ObjectDataItem *item, int index)
{
    lua_pushvalue(state, index);
    item->reference = VmRef(state, VM_REGISTRYINDEX);
}

void ReleaseReference(VmState *state, ObjectDataItem *item)
{
    int reference = item->reference;
    // Cleared first, so that an item is never left holding a released reference.
    item->reference = VM_REFNIL;
    VmUnref(state, VM_REGISTRYINDEX, reference);
}

} // namespace

ErrorCode SetObjectDataItem(VmState *state, const char *name, int index, ObjectDataItem **listHead)
{
    ObjectDataItem **link = listHead;
    while (*link && CompareNoCase((*link)->name, name) != 0)
        link = &(*link)->next;
    ObjectDataItem *item = *link;
    if (item) {
        ReleaseReference(state, item);
    } else {
        item = NewItem(name);
        if (!item) return ERR_MEM;
        *link = item;
    }
    TakeReference(state, item, index);
    return 0;
}

ObjectDataItem *FindObjectDataItem(ObjectDataItem *first, const char *name)
{
    for (ObjectDataItem *item = first; item; item = item->next) {
        if (CompareNoCase(item->name, name) == 0) return item;
    }
    return nullptr;
}

void PushObjectDataValue(VmState *state, const ObjectDataItem *item)
{
    VmRawGetIndex(state, VM_REGISTRYINDEX, item->reference);
}

int RemoveObjectDataItem(VmState *state, ObjectDataItem **listHead, const char *name)
{
    for (ObjectDataItem **link = listHead; *link; link = &(*link)->next) {
        ObjectDataItem *item = *link;
        if (CompareNoCase(item->name, name) != 0) continue;
        ReleaseReference(state, item);
        *link = item->next;
        MemFree(item);
        return 1;
    }
    return 0;
}

void FreeObjectData(VmState *state, ObjectDataItem *first)
{
    while (first) {
        ObjectDataItem *next = first->next;
        ReleaseReference(state, first);
        MemFree(first);
        first = next;
    }
}

ErrorCode CloneObjectData(VmState *state, ObjectDataItem *first, ObjectDataItem **out)
{
    ObjectDataItem *copy = nullptr;
    ObjectDataItem **tail = &copy;
    for (ObjectDataItem *item = first; item; item = item->next) {
        ObjectDataItem *clone = NewItem(item->name);
        if (!clone) {
            FreeObjectData(state, copy);
            return ERR_MEM;
        }
        *tail = clone;
        tail = &clone->next;
        PushObjectDataValue(state, item);
        clone->reference = VmRef(state, VM_REGISTRYINDEX);
    }
    *out = copy;
    return 0;
}
