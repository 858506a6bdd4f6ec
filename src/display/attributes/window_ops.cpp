// The window operations of a display, routed to the display adapter when one is installed
// (a foreign-kind adapter is never called), else to the platform; resizing with the default
// drag and size regions; and the selection of the current display.
#include "display/attributes/display_attributes.h"
#include "display/displays/displays.h"
#include "display/windows/display_windows.h"
#include "display/adapter/display_routing.h"
#include "display/double_buffer/double_buffer.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "display/background/display_scaling.h"
#include "objects/output/output_selection.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"

namespace
{

// The adapter entry to call, or none (no adapter, no entry). A foreign adapter answers 0.
template <typename F> F AdapterEntry(vxFunction slot, bool *foreign)
{
    *foreign = InstalledDisplayAdapter->callingKind == PLUGIN_CALL_FOREIGN;
    return reinterpret_cast<F>(slot);
}

} // namespace

ErrorCode SetWindowTitle(DisplayObject *display)
{
    if (PluginInfo *adapter = InstalledDisplayAdapter) {
        bool foreign = false;
        auto entry = AdapterEntry<int (*)(void *, const char *)>(adapter->display.SetDisplayTitle, &foreign);
        if (!entry || foreign) return 0;
        return entry(display->windowHandle, display->title);
    }
    // The platform converts from the runtime's encoding.
    OsSetWindowTitle(display);
    return 0;
}

ErrorCode ShowHideWindow(DisplayObject *display, int hide)
{
    if (PluginInfo *adapter = InstalledDisplayAdapter) {
        bool foreign = false;
        auto entry = AdapterEntry<int (*)(void *, int, void *)>(adapter->display.ShowHideDisplay, &foreign);
        if (!entry || foreign) return 0;
        return entry(display->windowHandle, hide ? 0 : 1, nullptr);
    }
    if (display->fullScreen) return 0;
    return OsMinimizeWindow(display, hide);
}

ErrorCode MoveDisplayWindow(DisplayObject *display)
{
    if (PluginInfo *adapter = InstalledDisplayAdapter) {
        bool foreign = false;
        auto entry = AdapterEntry<int (*)(void *, int, int, int, int, int, int)>(
            adapter->display.SizeMoveDisplay, &foreign);
        if (!entry || foreign) return 0;
        return entry(display->windowHandle, display->x, display->y, 0, 0, 0, 0);
    }
    return OsMoveWindow(display);
}

ErrorCode SizeDisplayWindow(DisplayObject *display)
{
    if (PluginInfo *adapter = InstalledDisplayAdapter) {
        bool foreign = false;
        auto entry = AdapterEntry<int (*)(void *, int, int, int, int, int, int)>(
            adapter->display.SizeMoveDisplay, &foreign);
        if (!entry || foreign) return 0;
        return entry(display->windowHandle, display->x, display->y, display->width, display->height, 0, 0);
    }
    return OsSetWindowBounds(display);
}

ErrorCode ActivateDisplayWindow(DisplayObject *display)
{
    if (PluginInfo *adapter = InstalledDisplayAdapter) {
        bool foreign = false;
        auto entry = AdapterEntry<int (*)(void *)>(adapter->display.ActivateDisplay, &foreign);
        if (!entry || foreign) return 0;
        return entry(display->windowHandle);
    }
    return OsActivateWindow(display);
}

ErrorCode ResizeDisplayWindow(DisplayObject *display, int keepPlacement)
{
    if (!keepPlacement) {
        ErrorCode code = SizeDisplayWindow(display);
        if (code) return code;
    }
    ApplyDefaultRegions(display);
    if (!InstalledDisplayAdapter) OsDisplayGeometryChanged(display);
    return 0;
}

void DisposeWindowShape(DisplayObject *display)
{
    DisposeMask(display->windowMask);
    DisposeAlphaChannel(display->windowAlpha);
    display->windowMask = nullptr;
    display->windowAlpha = nullptr;
}

ErrorCode SelectDisplayImpl(VmState *state, DisplayObject *display, int passive)
{
    if (display == CurrentDisplay) return 0;
    DisplayObject *current = CurrentDisplay;
    if (current && current->outputType != OUTPUT_DISPLAY && !current->doubleBuffered) {
        ErrorCode code = EndSelectOutput(state, 0);
        if (code) return code;
    }
    if (!passive && display->state == DISPSTATE_OPEN) {
        ErrorCode code = ActivateDisplayWindow(display);
        if (code) return code;
    }
    // The current output picture follows the current display (its double-buffer picture
    // while it double-buffers), as the display library reads it.
    CurrentDisplay = display;
    return 0;
}
