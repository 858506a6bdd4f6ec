// The commands of display size, position, monitors and modes.
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/adapter/display_routing.h"
#include "display/attributes/display_attributes.h"
#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "gfx/transform/matrix.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "objects/bgpic/bgpic.h"
#include "platform/display_modes.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Carries out the script commands that resize or move the current display and that list monitors
// and display modes. The commands check their arguments, resolve special values against the
// picture or the monitor, and leave the real work to the geometry functions. Resizing and moving
// return 0 or an error code; the two list commands return 1 with a table on the VM stack, or an
// error code.
constexpr int NATIVE = -110000;

// A coordinate of a position table: KEEPPOSITION keeps, a missing one centres.
int PositionField(VmState *state, int table, const char *key)
{
    int value = DISPLAY_CENTRED;
    GetTableIntField(state, table, key, &value, nullptr);
    return value;
}

} // namespace

int ChangeDisplaySizeCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    ErrorCode code = 0;
    DisplayObject *display = FindCurrentDisplay(&code);
    if (!display) return code;
    // The new size is worked out from the picture's unscaled size, so a display without a picture
    // cannot be resized here.
    if (!display->bgpic) return ERR_WRONGUSAGE;
    // ResolveDisplayX and ResolveDisplayY add the borders to the window size, so they have to be
    // known before the window is placed.
    if (!display->bordersKnown) {
        code = DetermineDisplayBorders(display);
        if (code) return code;
    }
    BGPicRecord *bgpic = display->bgpic;
    // The base is the unscaled picture, not the present size: 50% of a picture 640 wide asks for
    // 320, however large the display is now.
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 1, bgpic->unscaledWidth, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, bgpic->unscaledHeight, 1, nullptr));
    int x = DISPLAY_CENTRED;
    int y = DISPLAY_CENTRED;
    int smooth = display->smoothScaling;
    // The third argument is either a table with x, y and smooth or a bare smooth value. Without it
    // the display is centred and keeps its own smooth setting.
    if (lua_gettop(state) >= 3) {
        if (lua_type(state, 3) == VM_TTABLE) {
            x = PositionField(state, 3, "x");
            y = PositionField(state, 3, "y");
            GetTableIntField(state, 3, "smooth", &smooth, nullptr);
        } else {
            smooth = VmCheckInt(state, 3);
        }
    }
    // Each side can ask for the monitor's size by itself. This has to come before KeepAspectSize,
    // which would otherwise get -110000 as a length. The monitor is looked up just when needed, so
    // a failed lookup cannot stop an ordinary resize.
    if (width == NATIVE || height == NATIVE) {
        int mx = 0, my = 0, mw = 0, mh = 0;
        code = GetDisplayMonitor(display, &mx, &my, &mw, &mh);
        if (code) return code;
        if (width == NATIVE) width = mw;
        if (height == NATIVE) height = mh;
    }
    code = KeepAspectSize(bgpic->unscaledWidth, bgpic->unscaledHeight, &width, &height);
    if (code) return code;
    int flags = display->scaleFactorOn ? APPLYBG_SCALE_FACTOR : APPLYBG_SCRIPT_SIZE;
    if (display->state != DISPSTATE_OPEN) flags |= APPLYBG_NOT_OPEN;
    code = ApplyDisplayBGPic(state, display, x, y, width, height, smooth ? 1 : 0, 0, 0, flags);
    // Cleared after a success, so a failed resize leaves the flag as it was.
    if (!code) display->windowedSaved = 0;
    return code;
}

int MoveDisplayCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int x = GetOptIntArg(state, 1, nullptr);
    int y = GetOptIntArg(state, 2, nullptr);
    ErrorCode code = 0;
    DisplayObject *display = FindCurrentDisplay(&code);
    if (!display) return code;
    ScaleDisplaySize(display, &x, &y, 1, 1);
    int mx = 0, my = 0, mw = 0, mh = 0;
    code = GetDisplayMonitor(display, &mx, &my, &mw, &mh);
    if (code) return code;
    display->windowedSaved = 0;
    PlaceDisplayOnMonitor(display, x, y, mx, my, mw, mh);
    // A display that is not open just keeps the new position; an open one has its window moved as
    // well.
    if (display->state == DISPSTATE_OPEN) return MoveDisplayWindow(display);
    return 0;
}

int GetDisplayModesCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    int monitor = lua_gettop(state) >= 1 ? VmCheckInt(state, 1) : 1;
    // Without a current display the main monitor's modes are asked for through a blank record.
    DisplayObject *display = CurrentDisplay;
    DisplayObject *blank = nullptr;
    if (!display) {
        blank = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 1));
        if (!blank) return ERR_MEM;
        display = blank;
    }
    ErrorCode code = 0;
    DisplayModeRecord *modes = nullptr;
    int count = 0;
    // CountMonitors gives 0 when the list cannot be had, so every number is then out of range.
    if (monitor < 1 || monitor > CountMonitors(display)) {
        code = ERR_MONITORRANGE;
    } else {
        // GetDisplayModeList reads the monitor from the display, so the field is borrowed for the
        // call and put back whether or not it succeeds. Scripts count from 1: monitor 2 is stored
        // as 1.
        int saved = display->monitor;
        display->monitor = monitor - 1;
        code = GetDisplayModeList(display, &modes, &count);
        display->monitor = saved;
    }
    // This is null when a current display was used, so that display is not freed here.
    MemFree(blank);
    if (code) return code;
    lua_newtable(state);
    for (int i = 0; i < count; i++) {
        lua_newtable(state);
        SetTableInt(state, "width", modes[i].width);
        SetTableInt(state, "height", modes[i].height);
        // The new entry is on top of the stack and the result table below it, hence -2. Indices
        // start at 0.
        VmRawSetIndex(state, -2, i);
    }
    MemFree(modes);
    return 1;
}

int GetMonitorsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    OsMonitorNode *list = GetMonitorList(CurrentDisplay);
    if (!list) return ERR_MEM;
    lua_newtable(state);
    int index = 0;
    for (OsMonitorNode *node = list; node; node = node->next) {
        lua_newtable(state);
        SetTableInt(state, "x", node->x);
        SetTableInt(state, "y", node->y);
        SetTableInt(state, "width", node->width);
        SetTableInt(state, "height", node->height);
        // Entries follow the monitor order from 0, so entry 1 is the monitor that
        // GetDisplayModesCommand calls 2.
        VmRawSetIndex(state, -2, index++);
    }
    FreeMonitorList(list);
    return 1;
}
