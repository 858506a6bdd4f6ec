// Menu strips of displays as the display code calls them. Until the menus are built their
// stand-ins sit in src/display/pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct MenuObject;
struct VmState;

// 0 with *out set; 1041 for a handle that names no menu; 1537 for a number.
ErrorCode FindMenu(ObjectId id, MenuObject **out);
// Frees every menu (shutdown of the display library).
void FreeAllMenus(VmState *state);
