// Least stand-ins for the functions of the other displays helpers that helper A calls.
#include "display/cross_a.h"

#include "display/display_object.h"
#include "kernel/errors/error_codes.h"
#include "objects/bgpic.h"
#include "platform/os.h"

// Stands for B's close: the display only becomes closed.
ErrorCode CloseDisplayImpl(VmState *, DisplayObject *display, DisplayObject *, int)
{
    display->state = DISPSTATE_CLOSED;
    display->fullScreen = 0;
    display->activateOnOpen = 0;
    return 0;
}

// Stands for B's buffer set-up: the picture's own buffers only.
ErrorCode PrepareDisplayBuffers(VmState *, DisplayObject *display)
{
    return AllocDisplayBuffers(display, display->bgpic);
}

// Stands for B's full-screen scaling: every display stays a window.
void ApplyFullScreenScale(DisplayObject *) {}

namespace
{
// Copies the monitor node with that index (the platform's list, asked without a display so
// that the display's scale factors stay); false when there is none.
bool MonitorAt(int index, OsMonitorNode *out)
{
    bool found = false;
    int n = 0;
    for (OsMonitorNode *node = OsListMonitors(nullptr); node;) {
        OsMonitorNode *next = node->next;
        if (n++ == index && out) {
            *out = *node;
            found = true;
        }
        MemFree(node);
        node = next;
    }
    return found;
}
} // namespace

// Stands for D's monitor count: the platform's monitor list, at least one, so that a display
// can be made where the window system cannot be asked.
int CountMonitors(DisplayObject *)
{
    int n = 0;
    for (OsMonitorNode *node = OsListMonitors(nullptr); node;) {
        OsMonitorNode *next = node->next;
        MemFree(node);
        node = next;
        ++n;
    }
    return n > 0 ? n : 1;
}

// Stands for D's monitor geometry: the platform's node of the display's monitor.
ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height)
{
    *x = *y = *width = *height = 0;
    OsMonitorNode node{};
    if (!MonitorAt(display ? display->monitor : 0, &node)) return ERR_GETMONITORINFO;
    *x = node.x;
    *y = node.y;
    *width = node.width;
    *height = node.height;
    return 0;
}

// Stands for C's satellite detachment: no satellite can be attached yet.
void DetachDisplaySatellite(DisplaySatellite *) {}
