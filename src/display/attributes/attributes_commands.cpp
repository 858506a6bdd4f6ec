// The commands that change a live display: title, minimise and restore, activation,
// selection, and attributes from an option table (read here, applied by the attribute engine).
#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "display/attributes/display_attributes.h"
#include "display/background/bgpic_record.h"
#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/display_options.h"
#include "display/displays/displays.h"
#include "display/geometry/display_geometry.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>

namespace
{

// Reads the option table at stack index table into options for the display. Options that
// switch off the scaling of a scaled display first take the display back to its unscaled size
// (unscaled set), and the table is read again from there; else the display is left alone.
ErrorCode ReadDisplayAttributes(VmState *state, int table, DisplayObject *display, DisplayOptions *options,
                                int *unscaled)
{
    *unscaled = 0;
    StartDisplayUpdate(display, options);
    ErrorCode code = ParseDisplayOptions(state, table, display, 0, options, nullptr, nullptr);
    // Scaling switched off: the display first goes back to its unscaled size, then the table
    // is read again from there.
    if (!code && DisplayScaleMode(display) && DisplayHasScaledSize(display) && !OptionsScaleMode(*options) &&
        display->bgpic) {
        const bool open = display->state == DISPSTATE_OPEN;
        display->scaleFactorOn = 0;
        display->scaleFactor = display->givenScaleFactor = 1.0;
        code = ApplyDisplayBGPic(state, display, 0, 0, display->bgpic->unscaledWidth,
                                 display->bgpic->unscaledHeight, display->smoothScaling, 0, 0,
                                 open ? 0 : APPLYBG_NOT_OPEN);
        display->autoScale = display->layerScale = 0;
        display->flags &= ~(DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE);
        display->scaleX = display->scaleY = 1.0;
        display->letterboxLeft = display->letterboxTop = display->letterboxRight = display->letterboxBottom =
            0;
        display->scaledWidth = display->scaledHeight = 0;
        if (!code) {
            StartDisplayUpdate(display, options);
            code = ParseDisplayOptions(state, table, display, 0, options, nullptr, nullptr);
        }
        *unscaled = 1;
    }
    return code;
}

} // namespace

int SetTitleCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    size_t length = 0;
    const char *title = luaL_checklstring(state, 1, &length);
    ErrorCode code = 0;
    DisplayObject *display = FindCurrentDisplay(&code);
    if (!display) return code;
    if (length > sizeof display->title - 1) {
        length = sizeof display->title - 1;
        // A cut never splits a UTF-8 sequence.
        while (Utf8Mode && length > 0 && (static_cast<unsigned char>(title[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(display->title, title, length);
    display->title[length] = 0;
    if (display->state != DISPSTATE_CLOSED) return SetWindowTitle(display);
    return 0;
}

int ShowDisplayCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    ErrorCode code = 0;
    DisplayObject *display = FindCurrentDisplay(&code);
    if (!display) return code;
    if (display->state != DISPSTATE_MINIMIZED) return ERR_WRONGUSAGE;
    code = ShowHideWindow(display, 0);
    if (code) return code;
    display->state = DISPSTATE_OPEN;
    display->activateOnOpen = 1;
    return 0;
}

int HideDisplayCommand(VmState *state)
{
    // One argument is allowed and not read.
    CheckArgs(state, 0, 1, 0, 0);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    ErrorCode code = 0;
    DisplayObject *display = FindCurrentDisplay(&code);
    if (!display) return code;
    if (display->state != DISPSTATE_OPEN) return ERR_WRONGUSAGE;
    code = ShowHideWindow(display, 1);
    if (code) return code;
    display->state = DISPSTATE_MINIMIZED;
    display->activateOnOpen = 0;
    return 0;
}

int ActivateDisplayCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    DisplayObject *display = nullptr;
    ErrorCode code = FindDisplay(GetObjectIdArg(state, 1), &display);
    if (code) return code;
    if (display->state != DISPSTATE_OPEN) return ERR_CLOSEDDISPLAY;
    return ActivateDisplayWindow(display);
}

int SelectDisplayCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    DisplayObject *display = nullptr;
    ErrorCode code = FindDisplay(GetObjectIdArg(state, 1), &display);
    if (code) return code;
    int passive = lua_gettop(state) >= 2 ? VmCheckInt(state, 2) : 0;
    return SelectDisplayImpl(state, display, passive);
}

int SetDisplayAttributesCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    luaL_checktable(state, 1);
    ErrorCode code = 0;
    DisplayObject *display = FindCurrentDisplay(&code);
    if (!display) return code;
    display->windowedSaved = 0;
    DisplayOptions options;
    int unscaled = 0;
    if (ErrorCode error = ReadDisplayAttributes(state, 1, display, &options, &unscaled)) return error;
    return ApplyDisplayAttributes(state, display, options, 0, unscaled);
}
