// Functions of the other displays helpers that the adapter routing calls. Until they land,
// their least stand-ins sit in pending_c.cpp (RedrawDisplay's in pending.cpp).
#pragma once

#include <cstdint>

struct DisplayObject;
struct VmState;

// helper B: the window style bits of a display.
int DisplayStyleFlags(DisplayObject *display);

// helper D: a satellite's display takes a new size (tags 1 and 2: the target window size of
// a scale-factor display); 0, or 1344 when the satellite has no display.
struct DisplaySatellite;
struct vxTagItem;
int SatelliteChangeSize(DisplaySatellite *satellite, int width, int height, const vxTagItem *tags);

// helper E: repaints a display's window from its own buffers.
void RedrawDisplay(VmState *state, DisplayObject *display, int flags);
