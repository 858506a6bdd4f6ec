// Least stand-ins for the functions of the other display helpers (cross_b.h) that opening
// and realising displays call, until their code is merged.
#include "display/cross_b.h"

#include "display/displays/display_list.h"

#include "kernel/errors/error_codes.h"
#include "platform/os.h"
#include "plugins/display_adapter.h"

#include <cstring>

// Stands for helper A's option reader: the table's mode options are not read yet.
ErrorCode ReadDisplayModeOptions(VmState *, int, DisplayObject *)
{
    return 0;
}

// Stands for helper A's backfill reader: the table's backfill is not read yet.
ErrorCode ReadBackfillOptions(VmState *, int, BackfillRecord *)
{
    return 0;
}

// Stands for helper A's input reset: the display's keys, buttons and mouse flag are cleared.
void ResetDisplayInput(DisplayObject *display)
{
    std::memset(display->keyStates, 0, sizeof display->keyStates);
    std::memset(display->mouseButtons, 0, sizeof display->mouseButtons);
    display->mouseMoved = 0;
}

// Stands for helper A's desktop grab bitmap.
BitMap *DesktopGrabBitMap = nullptr;

// Stands for helper C's adapter check: the plug-in layer's installed adapter.
int HaveDisplayAdapter()
{
    return InstalledDisplayAdapter != nullptr;
}

// Stand for helper C's pointer routing: the platform shows, hides or sets the pointer; an
// adapter's pointer is left alone.
void SetPointerVisible(DisplayObject *display, int show)
{
    if (HaveDisplayAdapter()) return;
    if (show)
        OsShowPointer(display);
    else
        OsHidePointer(display);
}
void SetDisplayPointer(DisplayObject *display, void *pointer, int kind)
{
    if (HaveDisplayAdapter()) return;
    OsSetDisplayPointer(display, kind, static_cast<OsPointer *>(pointer));
}

// Stands for helper C's screen grab: the platform grabs.
ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out)
{
    *out = OsGrabScreen(display, x, y, width, height);
    return *out ? 0 : ERR_GRABSCREEN;
}

// Stands for helper D's monitor look-up: the platform's monitor list.
ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height)
{
    *x = *y = *width = *height = 0;
    OsMonitorNode *list = OsListMonitors(display);
    ErrorCode code = ERR_GETMONITORINFO;
    int index = 0;
    for (OsMonitorNode *node = list; node; node = node->next, index++) {
        if (index == display->monitor) {
            *x = node->x;
            *y = node->y;
            *width = node->width;
            *height = node->height;
            code = 0;
        }
    }
    while (list) {
        OsMonitorNode *next = list->next;
        MemFree(list);
        list = next;
    }
    return code;
}

// Stands for helper D's monitor count: the platform's monitor list.
int CountMonitors(DisplayObject *display)
{
    int count = 0;
    OsMonitorNode *list = OsListMonitors(display);
    while (list) {
        OsMonitorNode *next = list->next;
        MemFree(list);
        list = next;
        count++;
    }
    return count;
}

// Stands for helper D's overlap search: every window lies on the first monitor.
int FindMonitorIndex(DisplayObject *)
{
    return 0;
}

// Stand for helper D's position resolution: only CENTER (without offset) is resolved.
int ResolveDisplayX(DisplayObject *display, int monitorWidth)
{
    if (display->x != DISPLAY_CENTRED) return display->x;
    return (monitorWidth - display->width - display->horizontalBorders) / 2;
}
int ResolveDisplayY(DisplayObject *display, int monitorHeight)
{
    if (display->y != DISPLAY_CENTRED) return display->y;
    return (monitorHeight - display->height - display->verticalBorders) / 2;
}

// Stands for helper D's region clamp: regions are kept inside the display.
void ClampRegions(DisplayObject *display, DisplayRegion *regions, int count)
{
    for (int i = 0; i < count && i < DISPLAY_MAX_REGIONS; i++) {
        DisplayRegion &r = regions[i];
        if (r.x >= display->width) r.x = display->width - 1;
        if (r.y >= display->height) r.y = display->height - 1;
        if (r.x + r.width > display->width) r.width = display->width - r.x;
        if (r.y + r.height > display->height) r.height = display->height - r.y;
        if (r.width < 1) r.width = 1;
        if (r.height < 1) r.height = 1;
    }
}

// Stands for helper D's region scaling: the unscaled regions are copied.
void ScaleRegions(DisplayObject *, DisplayRegion *unscaled, DisplayRegion *regions, int count)
{
    for (int i = 0; i < count && i < DISPLAY_MAX_REGIONS; i++)
        regions[i] = unscaled[i];
}

// Stands for helper D's scaled geometry: the scaled size is the size given, no letterbox.
void ComputeScaledSize(DisplayObject *display, BGPicRecord *, int width, int height)
{
    display->scaledWidth = width;
    display->scaledHeight = height;
    display->letterboxLeft = display->letterboxTop = display->letterboxRight = display->letterboxBottom = 0;
}

// Stands for helper D's mode list: none is known.
ErrorCode GetDisplayModeList(DisplayObject *, DisplayModeRecord **modes, int *count)
{
    *modes = nullptr;
    *count = 0;
    return ERR_NODISPMODES;
}

// Stands for helper D's backfill picture: no picture is made, no menu bar is left free.
ErrorCode CreateDesktopBackfill(VmState *, DisplayObject *, BackfillRecord *, int *menuBarHeight)
{
    *menuBarHeight = 0;
    return 0;
}

// Stands for helper D's selection: the display becomes current.
ErrorCode SelectDisplayImpl(VmState *, DisplayObject *display, int)
{
    CurrentDisplay = display;
    return 0;
}

// Stand for helper E's hardware double buffering: there is none without an adapter.
ErrorCode BeginHardwareDoubleBuffer(DisplayObject *)
{
    return 0;
}
ErrorCode EndHardwareDoubleBuffer(DisplayObject *)
{
    return 0;
}

// Stands for the requesters (a later issue): no list requester can be shown yet.
ErrorCode ShowListRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                            int *index)
{
    *index = -1;
    return ERR_UNSUPPORTEDFEAT;
}
