// The object registry: the common header of every script object, the object type codes,
// the list of object lists (one per library kind, plus the types plug-ins add at run time),
// the queries that find, count and list objects by type. The lookup by id with flags is in
// object_kind.h.
// Main thread only.
#pragma once

#include "kernel/registry/object_id.h"
#include "kernel/registry/object_kind.h"
#include "kernel/registry/object_types.h"
#include "vm/vm.h"

#include <cstdint>

struct ObjectDataItem;

// The first code handed out to a named object type.
constexpr int32_t kFirstRuntimeObjectType = 61;

// Attribute handler of a named object type: (vm, attribute, object id) -> the command's
// result, as GetAttribute returns it.
using ObjectTypeHandler = int (*)(VmState *state, int attribute, ObjectId *id);

// ---- Registration ---------------------------------------------------------------------

// Appends an unnamed entry for a library's own object list; 0 or ERR_MEM. A list already
// registered unnamed stays registered once.
ErrorCode RegisterObjectList(ObjectHeader **listHead);
// Appends an entry; with a name, the name is copied, the entry takes the next run-time type
// code and the code goes to *typeCode (optional). kind is the registering plug-in's call
// kind: non-zero calls the handler through CallForeignPluginStub. Without a name it is
// RegisterObjectList. 0 or ERR_MEM (when the name cannot be copied, the entry stays as an
// unnamed one).
ErrorCode RegisterObjectType(ObjectHeader **listHead, const char *name, ObjectTypeHandler handler,
                             int32_t *typeCode, int kind);
// Unlinks and frees every entry, named or not, whose list head is at that address (a list
// that goes away with the plug-in that holds it). Codes handed out are not reused.
void RemoveObjectTypes(ObjectHeader **listHead);
// Frees every entry and its name (shutdown). Codes handed out are not reused.
void FreeObjectTypes();

// ---- Queries (absence gives nullptr, -1 or 0; nothing is raised) -----------------------

// The number of named types registered and not removed.
int CountExtraObjectTypes();
// The name of the named type with that code, or nullptr.
const char *GetObjectTypeName(int32_t typeCode);
// The result of the handler of the first named entry with that code that has one; 1055
// when there is none.
int CallObjectTypeHandler(VmState *state, int32_t typeCode, int attribute, ObjectId *id);
// The number of objects of that code over all registered lists.
int CountObjectsOfType(int32_t typeCode);
// Fills the table on top of the stack from key 0: each object's handle as a light userdata
// when it has one, else its number; in entry order, then list order. Returns the count.
int PushObjectsOfType(VmState *state, int32_t typeCode);
// The type code of the first object whose handle is the pointer; -1 when none (and for null).
int32_t GetObjectTypeOf(const void *handle);
// The first object of that code that matches the id, or nullptr.
ObjectHeader *FindRegisteredObject(int32_t typeCode, const ObjectId *id);
