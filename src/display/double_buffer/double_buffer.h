// Double buffering of a display: drawing goes into a back buffer of the picture's size and
// Flip moves what changed to the window in one step (or the display adapter flips its own
// buffers). The commands BeginDoubleBuffer, EndDoubleBuffer, Flip and GrabDesktop sit in
// double_buffer_commands.cpp on top of this engine.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct DisplayObject;
struct VmState;

// Rectangles collected per frame before a flip copies everything.
constexpr int DOUBLE_BUFFER_DIRTY_RECTS = 1024;

// Checks and starts double buffering on the display (the current one); hardware asks for
// the adapter's or platform's own buffers.
ErrorCode BeginDoubleBufferImpl(VmState *state, DisplayObject *display, int hardware);
// Presents the back buffer (only the collected rectangles unless they overflowed), after the
// vertical blank when sync is set.
ErrorCode FlipImpl(VmState *state, DisplayObject *display, int sync);
// Ends double buffering: what was drawn stays in the display's background and on screen.
ErrorCode EndDoubleBufferImpl(VmState *state, DisplayObject *display);
// Copies the front buffer to the window: everything with full, else the dirty rectangles
// (flags: the DISPBLIT_ flags of the window blit).
void CopyBackBuffer(DisplayObject *display, int full, int flags);
// A new front buffer of the size, filled with colour 0 (1000 when it cannot be made).
ErrorCode ResizeBackBuffer(DisplayObject *display, int width, int height);
ErrorCode BeginHardwareDoubleBuffer(DisplayObject *display);
ErrorCode EndHardwareDoubleBuffer(DisplayObject *display);
// The area GrabDesktop reads: the monitor of the display, replaced by the given values
// (present flags), checked and cut to the monitor. 0, 1055 or the monitor query's error.
ErrorCode ResolveGrabArea(DisplayObject *display, const int given[4], const int present[4], int *x, int *y,
                          int *width, int *height);

// Repaints a display from its own buffers (also declared in display/display.h).
void RedrawDisplay(VmState *state, DisplayObject *display, int flags);
// Set while a synchronous background-picture transition runs (the effects engine sets it).
extern int TransitionRunning;

// Registers the four commands as global commands (double_buffer_commands.cpp).
void InitDoubleBufferCommands(VmState *state);
