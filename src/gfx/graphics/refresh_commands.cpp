// The refresh brackets that hold back a scaled display's window updates, and the video
// dump's clock.
#include "common/error_codes.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/args/args.h"
#include "objects/bgpic/bgpic.h"
#include "vm/api.h"

namespace
{

ErrorCode CheckRefreshOutput(const DisplayObject *display)
{
    if (display->outputType == OUTPUT_BGPIC) return ERR_SELECTBG;
    return OutputSelectionRefusal(display);
}

} // namespace

int BeginRefreshCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    int force = lua_gettop(state) >= 1 ? VmCheckInt(state, 1) : 0;
    DisplayObject *display = CurrentDisplay;
    if (!display) return 0;
    // Only a window that redraws more than the drawing itself gains from holding back.
    bool scaled = DisplayScaleMode(display) && DisplayHasScaledSize(display);
    if (!scaled && !display->satellites && !force) return 0;
    if (ErrorCode error = CheckRefreshOutput(display)) return error;
    if (display->refreshBatch) return ERR_WRONGUSAGE;
    display->refreshBatch = 1;
    return 0;
}

int EndRefreshCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    DisplayObject *display = CurrentDisplay;
    if (!display) return 0;
    display->refreshBatch = 0;
    RedrawDisplay(state, display, 0);
    return 0;
}

int DumpVideoTimeCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // No video dump can be running: this build cannot record the display.
    lua_pushnumber(state, -1);
    return 1;
}
