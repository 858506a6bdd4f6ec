// Opening, closing and realising displays: the window behind a display record, the screen
// mode of full-screen displays and the backfill window around them.
#pragma once

#include "common/error_code.h"
#include "display/display_object.h"

#include <cstdint>

struct AppletRecord;
struct BackfillRecord;
struct CmdLineRecord;
struct VmState;

// The style word handed to a display adapter's OpenDisplay and DetermineBorderSizes.
enum : uint32_t {
    DISPSTYLE_BORDERLESS = 0x1,
    DISPSTYLE_SIZEABLE = 0x2,
    DISPSTYLE_FIXED = 0x4,
    DISPSTYLE_NOHIDE = 0x8,
    DISPSTYLE_NOCLOSE = 0x10,
    DISPSTYLE_AUTOSCALE = 0x20,
    DISPSTYLE_LAYERSCALE = 0x40,
    DISPSTYLE_LAYERS = 0x80,
    DISPSTYLE_DOUBLEBUFFER = 0x100,
    DISPSTYLE_HARDWAREDOUBLEBUFFER = 0x200,
    DISPSTYLE_FULLSCREEN = 0x400,
    DISPSTYLE_DISABLEBLANKER = 0x800,
    DISPSTYLE_ALWAYSONTOP = 0x1000,
};

// Flags of CloseDisplayImpl.
enum : int {
    CLOSEDISP_TEMPORARY = 0x1,    // hardware brushes are saved for the reopening
    CLOSEDISP_KEEPMODE = 0x2,     // the screen mode is not restored
    CLOSEDISP_FREEBACKFILL = 0x4, // the backfill objects go too
    CLOSEDISP_NOFADE = 0x8,
};

// How RealizeDisplay realises.
enum : int {
    REALIZE_MONITORFROMWINDOW = 0x1, // the monitor is the one the window lies on
    REALIZE_STARTUP = 0x2,           // the first realisation: pending objects are converted
    REALIZE_LIVE = 0x4,              // an open display changes mode (closed and reopened)
    REALIZE_KEEPFULLSCREEN = 0x8,    // full screen moves to another monitor
};

// Tags of the adapter's OpenDisplay.
enum : int {
    OPENDISPTAG_WIDTH = 1,
    OPENDISPTAG_HEIGHT = 2,
    OPENDISPTAG_OUTPUT1 = 3,
    OPENDISPTAG_OUTPUT2 = 4,
    OPENDISPTAG_ACTIVATE = 5,
    OPENDISPTAG_MONITOR = 6,
    OPENDISPTAG_SCREENWIDTH = 7,
    OPENDISPTAG_SCREENHEIGHT = 8,
    OPENDISPTAG_SCREENDEPTH = 9,
    OPENDISPTAG_SCALEDWIDTH = 10,
    OPENDISPTAG_SCALEDHEIGHT = 11,
    OPENDISPTAG_SMOOTHSCALE = 12,
};

uint32_t DisplayStyleFlags(const DisplayObject *display);
// Fills the border fields from the adapter or the platform and marks them known.
ErrorCode DetermineDisplayBorders(DisplayObject *display);

// Settles the screen size of a full-screen display against its monitor (borders dropped
// when only they keep it from fitting).
void SettleFullScreenSize(DisplayObject *display, int monitorWidth, int monitorHeight);
// The system UI level a realisation asks for: 0 none, 1 full screen, 2 title bar hidden too.
int FullScreenUIMode(const DisplayObject *display, const BackfillRecord *backfill);
// Where a display opens after a live mode change: the saved windowed placement when it goes
// back to a window, else centred on its monitor with the flags of its new mode.
void PlaceAfterModeChange(DisplayObject *display, int wasFullScreen, int toFullScreen);
// The default drag and size regions where the script gave none, both clamped into the display.
void ApplyDefaultRegions(DisplayObject *display);
// DISPMODE_FULLSCREENSCALE becomes a borderless monitor-sized window.
void ApplyFullScreenScale(DisplayObject *display);
// The display that may get hardware bitmaps: *out none when the platform has none. An empty
// id means the current display.
ErrorCode GetHardwareDisplay(ObjectId id, DisplayObject **out);

// What opening and closing a window ask of the brushes, the videos and the script, which sit
// above the display: filled at start-up by InstallUpcalls (src/player/).
struct WindowOpenCloseUpcallRecord {
    // The display's hardware brushes: kept for a reopening, brought back, or freed.
    ErrorCode (*saveHardwareBrushes)(VmState *state, DisplayObject *display);
    ErrorCode (*restoreHardwareBrushes)(VmState *state, DisplayObject *display);
    void (*freeDisplayBrushes)(VmState *state, DisplayObject *display);
    // The videos drawn into the window system's window wait while it is closed.
    void (*suspendVideos)(DisplayObject *display);
    void (*resumeVideos)(DisplayObject *display);
    // FreeBackfillObjects.
    void (*freeBackfillObjects)(VmState *state, DisplayObject *display);
    // Writes the window's placement into the preferences under the display's number.
    void (*writePlacement)(VmState *state, DisplayObject *display);
};
extern WindowOpenCloseUpcallRecord WindowOpenCloseUpcalls;

// Opens the display's window at its place on its monitor (hardware brushes and the hardware
// double buffer brought back when restoreBrushes) and draws it.
ErrorCode OpenDisplayWindow(VmState *state, DisplayObject *display, int activate, int restoreBrushes);
// Closes the display's window; flags CLOSEDISP_. templateDisplay, when given, is the record
// the window was opened by.
ErrorCode CloseDisplayImpl(VmState *state, DisplayObject *display, DisplayObject *templateDisplay, int flags);

// These take the VM (script calls, the console); they live in the command file.
void FreeBackfillObjects(VmState *state, DisplayObject *display);
// Writes the display's placement under its number into the preferences table "__placement".
void WritePlacement(VmState *state, DisplayObject *display);
ErrorCode RealizeDisplay(VmState *state, DisplayObject *display, int how);
// Realizes a display whose window moved to another monitor or mode.
int RealizeSwitchedDisplay(VmState *state, DisplayObject *display);
ErrorCode ConvertPendingObjects(VmState *state, CmdLineRecord *cmdline, DisplayObject *display,
                                BackfillRecord *backfill);
ErrorCode PrepareDisplayBuffers(VmState *state, DisplayObject *display);
ErrorCode OpenInitialDisplays(VmState *state, AppletRecord *applet, CmdLineRecord *cmdline);
