// Functions of the other displays helpers that the adapter routing calls. Until they land,
// their least stand-ins sit in pending_c.cpp (RedrawDisplay's in pending.cpp).
#pragma once

#include <cstdint>

struct DisplayObject;
struct VmState;

// helper B: the window style bits of a display.
int DisplayStyleFlags(DisplayObject *display);

// helper E: repaints a display's window from its own buffers.
void RedrawDisplay(VmState *state, DisplayObject *display, int flags);
