// The icon library's script side: icon objects, their commands, their attributes, and the
// icon services that take an icon object.
#pragma once

#include "io/icon/icon.h"
#include "io/icon/icon_objects.h"

struct VmState;

// Registers the 7 commands, the library name "icon", the icon list and the attribute kind. 0.
ErrorCode InitIconLibrary(VmState *state);
ErrorCode RemoveIcon(VmState *state, ObjectId id);
// The image list of an icon, or one image near a size (see icon.h); none for an unknown icon.
IconImage *IconToImageList(ObjectId id);
IconImage *IconImageAtSize(ObjectId id, const double *scale, int flags);
