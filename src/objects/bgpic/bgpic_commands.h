// The bgpic library as the library registry and the display commands call it: its set-up
// and the position table that display and transition commands read.
#pragma once

#include "vm/vm.h"

struct DisplayObject;

// Registers the library's commands and its list of pictures; 0 or 1000.
ErrorCode InitBGPicLibrary(VmState *state);
// x and y stay 200000 (not given) unless argument n is a table and the last argument:
// then its "x" and "y", scaled by the display's scale factor while that is on.
void ReadPositionTable(VmState *state, int n, DisplayObject *display, int *x, int *y);
