// Display attributes: the window operations (through the display adapter when one is
// installed, else the platform), the resize and selection of displays, and the attribute
// engine that applies an option table to a live display doing only the work its changes need.
#pragma once

#include "common/error_code.h"

struct DisplayObject;
struct DisplayOptions;
struct VmState;

// Window operations on the display's window.
ErrorCode SetWindowTitle(DisplayObject *display);
// Minimises (hide 1) or restores the window; nothing for a full-screen display.
ErrorCode ShowHideWindow(DisplayObject *display, int hide);
ErrorCode MoveDisplayWindow(DisplayObject *display);
ErrorCode SizeDisplayWindow(DisplayObject *display);
ErrorCode ActivateDisplayWindow(DisplayObject *display);

// Unless keepPlacement, the window gets the display's position and size; drag and size
// regions the script did not give get their defaults.
ErrorCode ResizeDisplayWindow(DisplayObject *display, int keepPlacement);
// Drops the window mask and alpha that shaped the window apart from the picture's own.
void DisposeWindowShape(DisplayObject *display);
// Makes the display current (activating an open one unless passive).
ErrorCode SelectDisplayImpl(VmState *state, DisplayObject *display, int passive);

// Applies the options to the display (unscaled: ReadDisplayAttributes took it back to its
// unscaled size first). The frame lock and pending video frames are never copied: only
// options and geometry move into the display.
ErrorCode ApplyDisplayAttributes(VmState *state, DisplayObject *display, const DisplayOptions &options,
                                 int noRedraw, int unscaled);
