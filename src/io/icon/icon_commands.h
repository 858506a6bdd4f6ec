// The icon library's script side: icon objects, their commands, their attributes, and the
// icon services that take an icon object.
#pragma once

#include "io/icon/icon.h"
#include "kernel/registry/object_kind.h"

struct VmState;

struct IconObject {
    ObjectHeader header; // type ICON (59)
    IconImageEntry *entries;
};

// The icons: 1608 with the number for a number that names none.
extern const ObjectKind<IconObject> Icons;

// Registers the 7 commands, the library name "icon", the icon list and the attribute kind. 0.
ErrorCode InitIconLibrary(VmState *state);
// 0 with *out set; 1041 for a handle that names none; 1608 with the number.
ErrorCode FindIcon(ObjectId id, IconObject **out);
ErrorCode RemoveIcon(VmState *state, ObjectId id);
// The image list of an icon, or one image near a size (see icon.h); none for an unknown icon.
IconImage *IconToImageList(ObjectId id);
IconImage *IconImageAtSize(ObjectId id, const double *scale, int flags);
