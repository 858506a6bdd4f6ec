// Display objects: creating and freeing displays, the readers of display options that the
// other display commands share, the fill of a display's own background picture, and the
// draw-state helpers of off-screen output. The readers and the freeing take the VM; the
// rest includes nothing of it.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct BackfillRecord;
struct BGPicFillSettings;
struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct DisplayOptions;
struct DisplayRegion;
struct VmState;

// A width or height that means the monitor's size.
constexpr int DISPLAY_NATIVE = -110000;
// The region type that region lists accept.
constexpr int REGION_BOX = 14;

// ---- Engine (no VM) ------------------------------------------------------------------------

// A zeroed record with the defaults of a new display, or none without memory.
DisplayObject *NewDisplayRecord();
// While scale-factor scaling is on, multiplies each asked-for value that is positive and
// neither 100000 nor 200000 by the scale factor (truncating).
void ScaleDisplaySize(DisplayObject *display, int *x, int *y, int doX, int doY);
// Text cursor 0, 0; margins 0 and the picture's width - 1.
void ResetTextMargins(DisplayObject *display, BGPicRecord *bgpic);
// Saves the text cursor, margins and layers flag once (until restored), clears the layers
// flag unless keepLayers is 1, and sets the cursor for output of that width.
void SaveDisplayDrawState(DisplayObject *display, int keepLayers, int width);
void RestoreDisplayDrawState(DisplayObject *display);
// Copies the display's fill settings into a picture's fill block.
void GetDisplayFillSettings(const DisplayObject *display, BGPicFillSettings *out);
// Fills a new picture (a bitmap, or else an ARGB image of width x height) from the block;
// the texture brush's errors are returned.
ErrorCode FillWithSettings(BGPicFillSettings *fill, BitMap *bitmap, uint32_t *argb, int width, int height,
                           int keepTexture);
// The picture that drawing goes into on the current display: its own, or a pseudo picture
// (double buffering, output selection). Setting the display's own picture clears the override.
void SetCurrentBGPic(BGPicRecord *bgpic);
// Clears the display's key states, mouse buttons and mouse-moved flag (and the platform's
// input state when no display adapter is installed).
void ResetDisplayInput(DisplayObject *display);

// ---- With the VM -------------------------------------------------------------------------

// Reads the option table at index into the options of the display (creating: a new display,
// else an update), which start as the caller set them; the display itself is left as it is.
// The optional outputs tell whether a scaled size or an orientation was given.
ErrorCode ParseDisplayOptions(VmState *state, int table, DisplayObject *display, int creating,
                              DisplayOptions *options, int *scaleSizeGiven, int *orientationGiven);
// A missing key leaves the list alone; else at most the 64 entries of the record.
ErrorCode ReadRegionList(VmState *state, int table, const char *key, DisplayRegion *regions, int *count,
                         int *given);
ErrorCode ReadBackfillOptions(VmState *state, int table, BackfillRecord *record);
ErrorCode ReadDisplayModeOptions(VmState *state, int table, DisplayObject *display);
// report 0: a missing display is no error.
ErrorCode FreeDisplayImpl(VmState *state, ObjectId id, int report);
// Frees what the record owns; at shutdown the own picture is left to the picture library.
void FreeDisplayRecord(VmState *state, DisplayObject *display, int atShutdown);
// The library's init: the list lock, the commands, the constants, the object lists.
ErrorCode InitDisplayLibrary(VmState *state);
