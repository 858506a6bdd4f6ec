// The icon objects: their list and the lookup by id, which the brushes read as well as the
// icon library's commands.
#pragma once

#include "io/icon/icon.h"
#include "kernel/registry/object_kind.h"

struct IconObject {
    ObjectHeader header; // type ICON (59)
    IconImageEntry *entries;
};

extern ObjectHeader *IconList;
// The icons: 1608 with the number for a number that names none.
extern const ObjectKind<IconObject> Icons;

// 0 with *out set; 1041 for a handle that names none; 1608 with the number.
ErrorCode FindIcon(ObjectId id, IconObject **out);
