// How a script names an object: a number, or the light userdata handle of an object that
// was made with an automatic id. Shared by every object library.
#pragma once

#include <cstdint>

// {number, handle}: a number id has a null handle; an automatic id has id 0 and the
// object's own address as its handle.
struct ObjectId {
    int32_t id;
    void *handle;

    bool operator==(const ObjectId &) const = default;
};

struct ObjectDataItem;

// The first fields of every script object record, in this order.
struct ObjectHeader {
    int32_t type;         // ObjectType code
    int32_t id;           // number id; 0 for an automatic id
    void *handle;         // null for a number id; the record's own address for an automatic id
    ObjectDataItem *data; // script data attached to the object
    ObjectHeader *next;   // next object of the same list
};

// An object matches an id when both its number and its handle are equal to the id's.
inline bool ObjectMatches(const ObjectHeader *object, const ObjectId &id)
{
    return object->id == id.id && object->handle == id.handle;
}

// Appends the object at the end of a registry list (lists keep creation order).
inline void AppendObject(ObjectHeader **head, ObjectHeader *object)
{
    ObjectHeader **link = head;
    while (*link)
        link = &(*link)->next;
    object->next = nullptr;
    *link = object;
}

// Takes the object out of the list when it is there.
inline void UnlinkObject(ObjectHeader **head, ObjectHeader *object)
{
    for (ObjectHeader **link = head; *link; link = &(*link)->next)
        if (*link == object) {
            *link = object->next;
            object->next = nullptr;
            return;
        }
}
