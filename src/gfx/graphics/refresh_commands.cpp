// The refresh brackets that hold back a scaled display's window updates, and the video
// dump's clock.
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_codes.h"
#include "objects/bgpic.h"
#include "vm/api.h"

namespace
{

// Output types of a display's selection, and the selection kind of an anim frame.
enum : int { OUTPUT_BGPIC = 1, OUTPUT_BRUSH = 3, OUTPUT_MASK = 28, OUTPUT_ALPHA = 30 };
constexpr int kSelectedAnim = 4;

ErrorCode CheckRefreshOutput(const DisplayObject *display)
{
    switch (display->outputType) {
    case OUTPUT_BGPIC:
        return ERR_SELECTBG;
    case OUTPUT_BRUSH: {
        if (display->doubleBuffered) return ERR_ENDDOUBLEBUFFER;
        BGPicRecord *selection = CurrentBGPic();
        if (selection && selection != display->bgpic && selection->selectedKind == kSelectedAnim)
            return ERR_SELECTANIM;
        return ERR_SELECTBRUSH;
    }
    case OUTPUT_MASK:
        return ERR_SELECTMASK;
    case OUTPUT_ALPHA:
        return ERR_SELECTALPHACHANNEL;
    default:
        return 0;
    }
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
    // No video dump can be running: the dump is not built.
    lua_pushnumber(state, -1);
    return 1;
}
