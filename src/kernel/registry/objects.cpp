// The object registry: the list of object lists in registration order, the run-time type
// codes of named object types, and the queries and the lookup over those lists.
#include "kernel/registry/objects.h"

#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "platform/time_console.h"
#include "vm/api.h"

#include <cstring>

namespace
{

// One node of the registry, zero-filled when made.
struct ObjectTypeEntry {
    ObjectTypeEntry *next;
    char *name;       // owned; null for a library's built-in list
    int32_t typeCode; // 61 and up for a named type; 0 for a built-in list
    int kind;         // non-zero: the handler is a foreign plug-in's
    ObjectTypeHandler handler;
    ObjectHeader **listHead;
};

ObjectTypeEntry *Entries = nullptr;
int32_t NextTypeCode = kFirstRuntimeObjectType;

// Appends a zero-filled entry for the list; null when memory runs out.
ObjectTypeEntry *AppendEntry(ObjectHeader **listHead)
{
    auto *entry = static_cast<ObjectTypeEntry *>(MemAlloc(sizeof(ObjectTypeEntry), 1));
    if (!entry) return nullptr;
    entry->listHead = listHead;
    ObjectTypeEntry **link = &Entries;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return entry;
}

// Whether an entry before this one already holds the same list.
bool ListSeenBefore(const ObjectTypeEntry *entry)
{
    for (const ObjectTypeEntry *earlier = Entries; earlier != entry; earlier = earlier->next)
        if (earlier->listHead == entry->listHead) return true;
    return false;
}

ObjectTypeEntry *FindNamedEntry(int32_t typeCode)
{
    for (ObjectTypeEntry *entry = Entries; entry; entry = entry->next) {
        if (entry->name && entry->typeCode == typeCode) return entry;
    }
    return nullptr;
}

// Calls visit(object) for every object of every registered list, in entry order and then
// list order, until it returns false. A list that several named types share is walked once.
template <typename Visit> void ForEachObject(Visit visit)
{
    for (ObjectTypeEntry *entry = Entries; entry; entry = entry->next) {
        if (!entry->listHead || ListSeenBefore(entry)) continue;
        for (ObjectHeader *object = *entry->listHead; object; object = object->next) {
            if (!visit(object)) return;
        }
    }
}

} // namespace

ErrorCode RegisterObjectList(ObjectHeader **listHead)
{
    // A library opened again registers its lists again: they are already there.
    for (ObjectTypeEntry *entry = Entries; entry; entry = entry->next)
        if (!entry->name && entry->listHead == listHead) return 0;
    return AppendEntry(listHead) ? 0 : ERR_MEM;
}

ErrorCode RegisterObjectType(ObjectHeader **listHead, const char *name, ObjectTypeHandler handler,
                             int32_t *typeCode, int kind)
{
    if (!name) return RegisterObjectList(listHead);
    ObjectTypeEntry *entry = AppendEntry(listHead);
    if (!entry) return ERR_MEM;
    size_t length = std::strlen(name);
    entry->name = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!entry->name) return ERR_MEM;
    std::memcpy(entry->name, name, length + 1);
    entry->typeCode = NextTypeCode++;
    entry->handler = handler;
    entry->kind = kind;
    if (typeCode) *typeCode = entry->typeCode;
    return 0;
}

void RemoveObjectTypes(ObjectHeader **listHead)
{
    ObjectTypeEntry **link = &Entries;
    while (*link) {
        ObjectTypeEntry *entry = *link;
        if (entry->listHead != listHead) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        MemFree(entry->name);
        MemFree(entry);
    }
}

void FreeObjectTypes()
{
    while (Entries) {
        ObjectTypeEntry *next = Entries->next;
        MemFree(Entries->name);
        MemFree(Entries);
        Entries = next;
    }
}

int CountExtraObjectTypes()
{
    // The types that exist now: those gone with their plug-in no longer count, though their
    // codes are not handed out again.
    int count = 0;
    for (ObjectTypeEntry *entry = Entries; entry; entry = entry->next)
        count += entry->name != nullptr;
    return count;
}

const char *GetObjectTypeName(int32_t typeCode)
{
    ObjectTypeEntry *entry = FindNamedEntry(typeCode);
    return entry ? entry->name : nullptr;
}

int CallObjectTypeHandler(VmState *state, int32_t typeCode, int attribute, ObjectId *id)
{
    for (ObjectTypeEntry *entry = Entries; entry; entry = entry->next) {
        if (!entry->name || entry->typeCode != typeCode || !entry->handler) continue;
        if (entry->kind != 0)
            return static_cast<int>(
                CallForeignPluginStub(reinterpret_cast<void *>(entry->handler), 3, state, attribute, id));
        return entry->handler(state, attribute, id);
    }
    return ERR_WRONGUSAGE;
}

int CountObjectsOfType(int32_t typeCode)
{
    int count = 0;
    ForEachObject([&](ObjectHeader *object) {
        count += object->type == typeCode;
        return true;
    });
    return count;
}

int PushObjectsOfType(VmState *state, int32_t typeCode)
{
    int table = lua_gettop(state);
    int count = 0;
    ForEachObject([&](ObjectHeader *object) {
        if (object->type != typeCode) return true;
        if (object->handle)
            lua_pushlightuserdata(state, object->handle);
        else
            lua_pushnumber(state, object->id);
        VmRawSetIndex(state, table, count++);
        return true;
    });
    return count;
}

int32_t GetObjectTypeOf(const void *handle)
{
    int32_t type = -1;
    if (!handle) return type;
    ForEachObject([&](ObjectHeader *object) {
        if (object->handle != handle) return true;
        type = object->type;
        return false;
    });
    return type;
}

ObjectHeader *FindRegisteredObject(int32_t typeCode, const ObjectId *id)
{
    ObjectHeader *found = nullptr;
    ForEachObject([&](ObjectHeader *object) {
        if (object->type != typeCode || !ObjectMatches(object, *id)) return true;
        found = object;
        return false;
    });
    return found;
}

ErrorCode LookupObject(ObjectHeader *listHead, const ObjectId &id, int flags, const ObjectKindInfo &kind,
                       ObjectHeader **out)
{
    return FindObject(nullptr, listHead, id, flags | OBJLOOKUP_NO_COPY, kind, out);
}

ErrorCode FindObject(VmState *state, ObjectHeader *listHead, const ObjectId &id, int flags,
                     const ObjectKindInfo &kind, ObjectHeader **out)
{
    *out = nullptr;
    for (ObjectHeader *object = listHead; object; object = object->next) {
        if (!ObjectMatches(object, id)) continue;
        if (kind.refuse)
            if (ErrorCode code = kind.refuse(object, flags)) return code;
        if (!(flags & OBJLOOKUP_DETACHED) && kind.isDetached && kind.isDetached(object)) continue;
        if (flags & OBJLOOKUP_MODIFY) {
            if (kind.isLocked && kind.isLocked(object)) return ERR_LOCKEDOBJ;
            if (!(flags & OBJLOOKUP_NO_COPY) && kind.copyForLayers)
                if (ErrorCode code = kind.copyForLayers(state, object, id)) return code;
        }
        *out = object;
        return 0;
    }
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return kind.notFound;
}

ErrorCode RemoveObject(VmState *state, ObjectHeader *listHead, const ObjectId &id, int flags,
                       const ObjectKindInfo &kind, int report)
{
    ObjectHeader *object = nullptr;
    if (ErrorCode code =
            FindObject(state, listHead, id, flags | OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY, kind, &object))
        return report || code == ERR_LOCKEDOBJ ? code : 0;
    if (kind.retarget && kind.retarget(object, id)) {
        object->id = 0;
        object->handle = object;
        if (kind.detach) kind.detach(object);
        return 0;
    }
    return kind.free(state, object);
}
