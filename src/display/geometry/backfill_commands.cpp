// The full-screen backfill picture: made by calling the brush and picture commands as a
// script would, so the objects are ordinary script objects that the display frees later.
#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "kernel/args/script_call.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "objects/output/output_selection.h"
#include "platform/bitmaps.h"
#include "vm/api.h"

namespace
{

// Builds the picture that covers the monitor behind a full-screen display. CreateDesktopBackfill
// measures the monitor and takes off the menu bar, gets a brush for the texture and picture types,
// makes the background picture and, for the picture type, draws the brush into it. Handles pass
// from TakeHandle into the display's backfill ids as soon as each object exists, so a later
// failure can hand the display to FreeBackfillObjects. An ErrorCode of 0 means success throughout.
enum : int { BACKFILL_COLOR = 1, BACKFILL_GRADIENT = 2, BACKFILL_TEXTURE = 3, BACKFILL_PICTURE = 4 };
// The linear gradient type of the picture commands.
constexpr int GRADIENT_LINEAR = 2;
// The platform's menu-bar height selector.
constexpr int ATTR_MENUBAR_HEIGHT = 17;

// Runs a command that creates an object with an automatic id: its handle, or the command's
// error (a command that gives no handle is 1000).
ErrorCode TakeHandle(VmState *state, int top, ErrorCode code, void **handle)
{
    *handle = code == 0 ? VmToUserdata(state, -1) : nullptr;
    // The handle is read before the stack is cut, because the cut drops the command's result.
    // Success and failure both leave the stack at the height the caller saved.
    lua_settop(state, top);
    if (code) return code;
    return *handle ? 0 : ERR_MEM;
}

// Loads the brush from brushFile when a name is set, else copies the script's brush. Either way
// the display gets a brush of its own, which can be scaled and freed without touching the
// script's.
ErrorCode MakeBrush(VmState *state, DisplayObject *display, BackfillRecord *record, int width, int height,
                    void **brush)
{
    int top = lua_gettop(state);
    ErrorCode code = 0;
    if (record->brushFile[0]) {
        // No progress line for the backfill's own file; the setting comes back however the
        // load ends.
        struct Quiet {
            VmState *state;
            // Holds the setting from before the load, so a player that was already quiet stays
            // quiet afterwards.
            int was;
            ~Quiet() { SetPlayerQuiet(state, was); }
        } quiet{state, KernelConsoleFlags.quiet};
        SetPlayerQuiet(state, 1);
        if (record->type == BACKFILL_PICTURE)
            code = CallScriptFunction(state, "LoadBrush", 1, 3, SCRIPTARG_NIL, SCRIPTARG_STRING,
                                      record->brushFile, SCRIPTARG_INT, record->transparentColor);
        else
            code = CallScriptFunction(state, "LoadBrush", 1, 2, SCRIPTARG_NIL, SCRIPTARG_STRING,
                                      record->brushFile);
    } else {
        code = CallScriptFunction(state, "CopyBrush", 1, 2, SCRIPTARG_INT, record->brush, SCRIPTARG_NIL);
    }
    code = TakeHandle(state, top, code, brush);
    if (code) return code;
    // Stored before the scaling: if ScaleBrush fails, the caller's cleanup already finds the brush
    // on the display.
    display->backfillBrushId = ObjectId{0, *brush};
    if (record->type == BACKFILL_PICTURE && record->scalePicture) {
        code = CallScriptFunction(state, "ScaleBrush", 0, 4, SCRIPTARG_POINTER, *brush, SCRIPTARG_INT, width,
                                  SCRIPTARG_INT, height, SCRIPTARG_INT, record->smoothScale);
        // ScaleBrush is called for no results, so this clears anything a failed call left on the
        // stack.
        lua_settop(state, top);
    }
    return code;
}

// The brush goes into the picture here just for a texture. The picture type gets its background
// colour or gradient, and the caller draws the brush over it.
ErrorCode MakePicture(VmState *state, BackfillRecord *record, void *brush, int width, int height,
                      void **bgpic)
{
    int top = lua_gettop(state);
    ErrorCode code = 0;
    // A colour of -1 means not set. A picture with colour 255 and end colour -1 gets a plain
    // background; with 255 and 128 it gets a gradient. The gradient type takes this path whatever
    // its colours are.
    bool gradient = record->type == BACKFILL_GRADIENT ||
                    (record->type == BACKFILL_PICTURE && record->color != -1 && record->endColor != -1);
    if (record->type == BACKFILL_TEXTURE) {
        code = CallScriptFunction(state, "CreateTexturedBGPic", 1, 4, SCRIPTARG_NIL, SCRIPTARG_POINTER, brush,
                                  SCRIPTARG_INT, width, SCRIPTARG_INT, height);
    } else if (gradient) {
        code = CallScriptFunction(state, "CreateGradientBGPic", 1, 6, SCRIPTARG_NIL, SCRIPTARG_INT,
                                  GRADIENT_LINEAR, SCRIPTARG_INT, record->color, SCRIPTARG_INT,
                                  record->endColor, SCRIPTARG_INT, width, SCRIPTARG_INT, height);
    } else {
        int colour = record->color == -1 ? 0 : record->color;
        code = CallScriptFunction(state, "CreateBGPic", 1, 4, SCRIPTARG_NIL, SCRIPTARG_INT, width,
                                  SCRIPTARG_INT, height, SCRIPTARG_INT, colour);
    }
    return TakeHandle(state, top, code, bgpic);
}

} // namespace

ErrorCode CreateDesktopBackfill(VmState *state, DisplayObject *display, BackfillRecord *record,
                                int *menuBarHeight)
{
    int mx = 0, my = 0, width = 0, height = 0;
    ErrorCode code = GetDisplayMonitor(display, &mx, &my, &width, &height);
    if (code) return code;
    // Monitor 0 alone gives up room for the menu bar. With a height of 1080 and a bar of 20 the
    // picture is 1060 high; hideTitleBar brings it back to 1080.
    int bar =
        display->monitor == 0 ? static_cast<int>(OsGetDisplayAttribute(display, ATTR_MENUBAR_HEIGHT)) : 0;
    if (record->hideTitleBar) bar = 0;
    height -= bar;
    *menuBarHeight = bar;
    // Without the picture commands the window's own backfill colour stands in for the picture.
    if (!ScriptFunctionExists(state, "CreateBGPic")) return 0;

    void *brush = nullptr;
    if (record->type == BACKFILL_TEXTURE || record->type == BACKFILL_PICTURE) {
        code = MakeBrush(state, display, record, width, height, &brush);
        // MakeBrush can fail after it has stored a brush, so the cleanup is needed here too.
        if (code) {
            FreeBackfillObjects(state, display);
            return code;
        }
    }
    void *bgpic = nullptr;
    code = MakePicture(state, record, brush, width, height, &bgpic);
    if (!code) {
        // Stored before the drawing, so that a failed draw releases the picture along with the
        // brush.
        display->backfillBGPicId = ObjectId{0, bgpic};
        if (record->type == BACKFILL_PICTURE)
            code = DrawBrushIntoBGPic(state, brush, bgpic, record->x, record->y);
    }
    if (code) FreeBackfillObjects(state, display);
    return code;
}
