// Functions of the other display helpers that opening and realising displays call. Until
// their code is merged, least stand-ins sit in pending_b.cpp.
#pragma once

#include "display/display_object.h"

using ErrorCode = int;

struct BGPicRecord;
struct BitMap;
struct VmState;

// ---- Helper A (display objects and the display list) ---------------------------------------
// Reads `mode`, the screen size and depth, `desktop` and the backfill of the table at index.
ErrorCode ReadDisplayModeOptions(VmState *state, int table, DisplayObject *display);
// Reads the `backfill` sub-table of the table at index into the record.
ErrorCode ReadBackfillOptions(VmState *state, int table, BackfillRecord *record);
// Clears the display's key, button and mouse-move state.
void ResetDisplayInput(DisplayObject *display);
// The desktop captured for a `desktop` display.
extern BitMap *DesktopGrabBitMap;

// ---- Helper C (adapter routing) --------------------------------------------------------------
int HaveDisplayAdapter();
void SetPointerVisible(DisplayObject *display, int show);
void SetDisplayPointer(DisplayObject *display, void *pointer, int kind);
ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out);

// ---- Helper D (size, position, monitors, modes) -----------------------------------------------
ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height);
int CountMonitors(DisplayObject *display);
int FindMonitorIndex(DisplayObject *display);
int ResolveDisplayX(DisplayObject *display, int monitorWidth);
int ResolveDisplayY(DisplayObject *display, int monitorHeight);
void ClampRegions(DisplayObject *display, DisplayRegion *regions, int count);
void ScaleRegions(DisplayObject *display, DisplayRegion *unscaled, DisplayRegion *regions, int count);
void ComputeScaledSize(DisplayObject *display, BGPicRecord *bgpic, int width, int height);
// Display-mode records: width and height first.
struct DisplayModeRecord {
    int32_t width, height, reserved[3];
};
// *modes is MemAlloc'd, sorted by width, then height.
ErrorCode GetDisplayModeList(DisplayObject *display, DisplayModeRecord **modes, int *count);
ErrorCode CreateDesktopBackfill(VmState *state, DisplayObject *display, BackfillRecord *record,
                                int *menuBarHeight);
// Makes the display current; an open display is activated unless passive.
ErrorCode SelectDisplayImpl(VmState *state, DisplayObject *display, int passive);

// ---- Helper E (double buffering) ---------------------------------------------------------------
ErrorCode BeginHardwareDoubleBuffer(DisplayObject *display);
ErrorCode EndHardwareDoubleBuffer(DisplayObject *display);

// ---- Requesters (a later issue) -----------------------------------------------------------------
// Choices are entries separated by zero bytes, ended by an empty one; *index -1 when cancelled.
ErrorCode ShowListRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                            const char *choices, int active, int tagValue, int *index);
