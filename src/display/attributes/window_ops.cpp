// The window operations of a display, through the display back end in use; resizing with the default
// drag and size regions; and the selection of the current display.
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/attributes/display_attributes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "objects/output/output_selection.h"
#include "platform/window.h"

ErrorCode SetWindowTitle(DisplayObject *display)
{
    return DisplayBack().setTitle(display);
}

ErrorCode ShowHideWindow(DisplayObject *display, int hide)
{
    return DisplayBack().showHide(display, hide);
}

ErrorCode MoveDisplayWindow(DisplayObject *display)
{
    return DisplayBack().move(display);
}

ErrorCode SizeDisplayWindow(DisplayObject *display)
{
    return DisplayBack().size(display);
}

ErrorCode ActivateDisplayWindow(DisplayObject *display)
{
    return DisplayBack().activate(display);
}

ErrorCode ResizeDisplayWindow(DisplayObject *display, int keepPlacement)
{
    if (!keepPlacement) {
        ErrorCode code = SizeDisplayWindow(display);
        if (code) return code;
    }
    ApplyDefaultRegions(display);
    DisplayBack().geometryChanged(display);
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
