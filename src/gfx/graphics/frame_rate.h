// The graphics library's frame-rate limit as the display code calls it. Until the library
// is built its stand-in sits in gfx/pending.cpp.
#pragma once

struct DisplayObject;
struct VmState;

// Sleeps the rest of the frame time so that at most the limit is shown per second; nothing
// for a display that is not open unless forced.
void LimitFrameRate(VmState *state, DisplayObject *display, int force);
