// Functions of the other display helpers that the attributes and geometry code calls.
// Their least stand-ins are in pending_d.cpp until the owners' code is merged.
#pragma once

#include <cstdint>

using ErrorCode = int;

struct BGPicFillSettings;
struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct VmState;

// ---- Owner A: display objects and options ------------------------------------------------
// Reads the option table at index table into the display (creating 0 on updates).
ErrorCode ParseDisplayOptions(VmState *state, int table, DisplayObject *display, int creating,
                              int *scaleSizeGiven, int *orientationGiven);
// Multiplies the requested positive values by the scale factor while it is on.
void ScaleDisplaySize(DisplayObject *display, int *x, int *y, int doX, int doY);
// Text cursor 0, 0; margins 0 and the picture's width - 1.
void ResetTextMargins(DisplayObject *display, BGPicRecord *bgpic);
// The display's fill settings into a picture's fill block.
void GetDisplayFillSettings(DisplayObject *display, BGPicFillSettings *out);
// Fills a bitmap of width x height from a fill block.
ErrorCode FillWithSettings(BGPicFillSettings *fill, BitMap *bitmap, int width, int height, int keepTexture);

// ---- Owner B: opening, closing and realising -----------------------------------------------
ErrorCode DetermineDisplayBorders(DisplayObject *display);
ErrorCode OpenDisplayWindow(VmState *state, DisplayObject *display, int activate, int restoreBrushes);
ErrorCode CloseDisplayImpl(VmState *state, DisplayObject *display, DisplayObject *templateDisplay, int flags);
// Frees the display's backfill display, picture and brush through their script commands.
void FreeBackfillObjects(VmState *state, DisplayObject *display);

// ---- Owner C: adapter routing and drawing on displays --------------------------------------
ErrorCode BlitToDisplay(BitMap *source, int sourceX, int sourceY, DisplayObject *display, int x, int y,
                        int width, int height, int scaledWidth, int scaledHeight, int flags, BitMap *mask,
                        BitMap *alpha, void *transform);
void ClearDisplayBorders(DisplayObject *display);
// Tells the display's satellites a message (kind 4: {new width, new height}).
void NotifyDisplaySatellites(DisplayObject *display, int kind, void *data);

// ---- Owner E: double buffering and redraw ---------------------------------------------------
ErrorCode EndDoubleBufferImpl(VmState *state, DisplayObject *display);
// Copies the front buffer to the window (full: the whole of it).
ErrorCode CopyBackBuffer(DisplayObject *display, int full, int blitFlags);
// A new scratch bitmap of that size, filled with colour 0.
ErrorCode ResizeBackBuffer(DisplayObject *display, int width, int height);
// Declared in display.h as well (its stand-in is in pending.cpp); repeated here because the
// engines cannot include the VM through display.h.
void RedrawDisplay(VmState *state, DisplayObject *display, int flags);
