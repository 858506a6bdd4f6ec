// Display size, position, monitors and display modes: the scaled-size geometry (keep
// proportions, letterbox borders, region lists), the central size change ApplyDisplayBGPic,
// the monitor and mode lists, and the full-screen backfill picture.
#pragma once

#include "common/error_code.h"
#include "platform/display_modes.h"

#include <cstdint>

struct BackfillRecord;
struct BGPicRecord;
struct DisplayObject;
struct DisplayRegion;
struct VmState;
struct vxTagItem;

// Flags of ApplyDisplayBGPic.
enum : int {
    APPLYBG_SCRIPT_SIZE = 0x1,   // the script asked for the size: the window is resized and placed again
    APPLYBG_NOT_OPEN = 0x2,      // no window work
    APPLYBG_NO_SATELLITES = 0x4, // satellites are not told
    APPLYBG_SCALE_FACTOR = 0x20, // scale-factor scaling: picture width x height, window the target size
    APPLYBG_NO_DRAW = 0x40,      // the caller redraws the window next: the picture is not drawn into it
};

// One display mode: width and height, then three words that only the platform reads.
struct DisplayModeRecord {
    int32_t width, height;
    int32_t platform[3];
};

// The monitors in order (monitor 0 is the main one), through the adapter when it lists them,
// else the platform. None when they cannot be had. Freed with FreeMonitorList.
OsMonitorNode *GetMonitorList(DisplayObject *display);
void FreeMonitorList(OsMonitorNode *list);
int CountMonitors(DisplayObject *display);
// The rectangle of the display's monitor; 1558 when it cannot be had (outputs cleared).
ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height);
// The last monitor that the window rectangle touches (corners inclusive); 0 for none.
int FindMonitorIndex(DisplayObject *display);
// The monitor with the largest overlap with the window (the first of equals); 0 for none.
int FindMonitorOfDisplay(DisplayObject *display);
// 0 for a backfill or resource-monitor display, and for a window whose monitor another
// full-screen display holds; else 1.
int IsSoleDisplayOnMonitor(DisplayObject *display);
// The modes of the display's monitor sorted by width, then height (MemAlloc'd, MemFree):
// 1443 when there are none, 1000 when memory runs out, or the adapter's error.
ErrorCode GetDisplayModeList(DisplayObject *display, DisplayModeRecord **modes, int *count);

// The display's x (y) with the position constants resolved against the monitor's size, the
// window borders included.
int ResolveDisplayX(DisplayObject *display, int monitorWidth);
int ResolveDisplayY(DisplayObject *display, int monitorHeight);
// A position constant (CENTER, LEFT, RIGHT, TOP, BOTTOM, the OUT ones, each +-4999) placed
// for an object of size within an area of that size; other values pass unchanged.
int ResolveAreaPosition(int value, int size, int area, int vertical);

// The largest size of the source's proportions within width x height (truncated).
void FitAspect(int width, int height, int sourceWidth, int sourceHeight, int *outWidth, int *outHeight);
// The scaled size and letterbox borders of the display shown at width x height.
void ComputeScaledSize(DisplayObject *display, BGPicRecord *bgpic, int width, int height);
// Cuts each region into the display; every side at least 1.
void ClampRegions(DisplayObject *display, DisplayRegion *regions, int count);
// Each unscaled region scaled by the display's scale factors into regions.
void ScaleRegions(DisplayObject *display, const DisplayRegion *unscaled, DisplayRegion *regions, int count);
// Places the videos of an open display again after a change of its size or scale, which
// redraws it when one of them is not a native movie.
void RescaleDisplayVideos(VmState *state, DisplayObject *display);

// The display's picture fitted to a new size and position (x, y may be KEEPPOSITION).
ErrorCode ApplyDisplayBGPic(VmState *state, DisplayObject *display, int x, int y, int width, int height,
                            int smooth, int targetWidth, int targetHeight, int flags);
// Places the display at x, y (resolved against the monitor; KEEPPOSITION keeps a coordinate)
// in global coordinates.
void PlaceDisplayOnMonitor(DisplayObject *display, int x, int y, int monitorX, int monitorY, int monitorWidth,
                           int monitorHeight);
// The plug-in size change of a satellite's display (tags 1, 2: the target window size of a
// scale-factor display); none is 1344. A size event follows a success.
ErrorCode SatelliteChangeSize(VmState *state, DisplayObject *display, int width, int height,
                              const vxTagItem *tags);
// The picture that fills the monitor behind a full-screen display (geometry_commands.cpp).
ErrorCode CreateDesktopBackfill(VmState *state, DisplayObject *display, BackfillRecord *record,
                                int *menuBarHeight);
