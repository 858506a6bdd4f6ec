// One way to find, change and free a script object: the lookup flags of the whole runtime,
// what a library tells the lookup about its kind, and the typed face of one kind over its
// list. Light on purpose: object headers include it. Main thread only.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct VmState;

// ---- Lookup by id with flags ------------------------------------------------------------

// Flags of every object lookup. The last two are read only by the kinds that ask for them
// in their refuse hook (brushes).
enum : int {
    OBJLOOKUP_MODIFY = 1,         // the caller changes the object: a locked one fails with 1314,
                                  // and the layers that show it get a private copy first
    OBJLOOKUP_DETACHED = 2,       // detached objects (still shown by a layer or display) match too
    OBJLOOKUP_NO_COPY = 4,        // with OBJLOOKUP_MODIFY: no copy for the layers
    OBJLOOKUP_NO_VECTOR = 8,      // a vector object is refused
    OBJLOOKUP_HARDWARE_OK = 0x10, // a hardware object is accepted
};

// What a library tells the lookup about its kind of object. Every hook may be null.
struct ObjectKindInfo {
    ErrorCode notFound = 0;                                  // the kind's "Could not find ... %d!" code
    int (*isDetached)(const ObjectHeader *object) = nullptr; // null: the kind never detaches objects
    int (*isLocked)(const ObjectHeader *object) = nullptr;   // null: the kind is never locked
    // The kind's own refusals, asked of every object that matches the id before detached
    // ones are skipped: an error code stops the lookup.
    ErrorCode (*refuse)(const ObjectHeader *object, int flags) = nullptr;
    // Under OBJLOOKUP_MODIFY without OBJLOOKUP_NO_COPY: the layers that show the object get a
    // private copy of it. Null: no layer shows the kind.
    ErrorCode (*copyForLayers)(VmState *state, ObjectHeader *object, const ObjectId &id) = nullptr;
    // Removal: whatever shows the object by its id shows its record from now on; non-zero when
    // anything does, and the object is then detached instead of freed. Null: nothing shows it.
    int (*retarget)(ObjectHeader *object, const ObjectId &id) = nullptr;
    // Marks the object detached (its header already holds the automatic id).
    void (*detach)(ObjectHeader *object) = nullptr;
    // Unlinks the object and frees it with all it owns; a code when it cannot go now. Needed
    // by RemoveObject.
    ErrorCode (*free)(VmState *state, ObjectHeader *object) = nullptr;
};

// Walks a library's list for the first object that matches the id, skipping detached ones
// unless OBJLOOKUP_DETACHED is given. 0 with *out set; 1314 for a locked object with
// OBJLOOKUP_MODIFY; 1041 for a handle that names no object; the kind's code with the
// number as "%d" for a number that names none (*out is then null). The refuse hook is asked;
// no copy is made for layers.
ErrorCode LookupObject(ObjectHeader *listHead, const ObjectId &id, int flags, const ObjectKindInfo &kind,
                       ObjectHeader **out);
// LookupObject that, under OBJLOOKUP_MODIFY, also makes the copy for the layers that show
// the object (its error returned, *out then null).
ErrorCode FindObject(VmState *state, ObjectHeader *listHead, const ObjectId &id, int flags,
                     const ObjectKindInfo &kind, ObjectHeader **out);
// Frees the object with that id, or detaches it (automatic id, marked detached) while
// something still shows it. The lookup runs with OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY added
// to the flags; its failure is returned when report is set or the object is locked, else 0.
// The free hook's code otherwise.
ErrorCode RemoveObject(VmState *state, ObjectHeader *listHead, const ObjectId &id, int flags,
                       const ObjectKindInfo &kind, int report);

// A kind's hook answering whether an int32_t field of its record is non-zero (detached,
// lockCount), and one setting it to 1.
template <typename T, int32_t T::*Field> int ObjectFieldSet(const ObjectHeader *object)
{
    return reinterpret_cast<const T *>(object)->*Field != 0;
}
template <typename T, int32_t T::*Field> void SetObjectField(ObjectHeader *object)
{
    reinterpret_cast<T *>(object)->*Field = 1;
}

// The typed face of one kind: its list and what the lookup knows of it. T begins with its
// ObjectHeader. Defined once per kind as a constant next to the list.
template <typename T> struct ObjectKind {
    ObjectHeader **list;
    ObjectKindInfo info;

    ErrorCode Find(VmState *state, const ObjectId &id, int flags, T **out) const
    {
        ObjectHeader *found = nullptr;
        ErrorCode code = FindObject(state, *list, id, flags, info, &found);
        *out = reinterpret_cast<T *>(found);
        return code;
    }
    ErrorCode Remove(VmState *state, const ObjectId &id, int flags, int report) const
    {
        return RemoveObject(state, *list, id, flags, info, report);
    }
    // Frees every object of the list through the free hook (a library's clean-up).
    void FreeAll(VmState *state) const
    {
        while (*list)
            info.free(state, *list);
    }
    T *First() const { return reinterpret_cast<T *>(*list); }
    static T *Next(const T *object) { return reinterpret_cast<T *>(object->header.next); }
};

// The find function of GetAttribute for a kind (no state: the flags never modify).
template <const auto &Kind, int Flags = 0> ErrorCode FindObjectForAttribute(ObjectId id, void **out)
{
    static_assert(!(Flags & OBJLOOKUP_MODIFY), "an attribute lookup never modifies");
    ObjectHeader *found = nullptr;
    ErrorCode code = FindObject(nullptr, *Kind.list, id, Flags, Kind.info, &found);
    *out = found;
    return code;
}
