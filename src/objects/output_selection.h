// The output selection of the current display (drawing into a brush, mask, alpha channel or
// picture instead of the window). Until it is built the stand-ins sit in pending.cpp.
#pragma once

using ErrorCode = int;

struct VmState;

// Ends the current display's selection; with noRefresh set the display is not repainted.
ErrorCode EndSelectOutput(VmState *state, int noRefresh);
