// The output selection of the current display (drawing into a brush, mask, alpha channel or
// picture instead of the window). Until it is built the stand-ins sit in pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct DisplayObject;
struct VmState;

// Ends the current display's selection; with noRefresh set the display is not repainted.
ErrorCode EndSelectOutput(VmState *state, int noRefresh);
// The object that the display's selection draws into (brush, picture or anim), {-1} when
// the display itself is the output.
ObjectId SelectedOutputObject(const DisplayObject *display);
