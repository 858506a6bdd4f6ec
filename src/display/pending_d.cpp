// Least stand-ins for the other display helpers' functions that the attributes and geometry
// code calls (cross_d.h), until their code is merged.
#include "display/cross_d.h"

#include "display/display_object.h"
#include "display/geometry/display_geometry.h"
#include "kernel/args/args.h"
#include "kernel/args/script_call.h"
#include "kernel/errors/error_codes.h"
#include "objects/bgpic.h"
#include "platform/os.h"
#include "vm/api.h"

#include <cstring>

namespace
{

// The boolean option keys and their display flags.
constexpr struct {
    const char *key;
    uint32_t flag;
} kFlagKeys[] = {
    {"borderless", 0x1},
    {"sizeable", 0x2},
    {"fixed", 0x4},
    {"nomodeswitch", 0x8},
    {"hidepointer", 0x10},
    {"nohide", 0x20},
    {"smoothscale", 0x80},
    {"active", 0x400},
    {"usequartz", 0x2000},
    {"noclose", 0x4000},
    {"keepproportions", 0x8000},
    {"fitscale", 0x10000},
    {"keepscreenon", 0x40000},
    {"hidefromtaskbar", 0x80000},
    {"alwaysontop", 0x400000},
    {"maximized", 0x10000000},
};

} // namespace

// Stands for the display option reader: the flag keys, picture, position, size, title, scale
// mode, scaled size and monitor.
ErrorCode ParseDisplayOptions(VmState *state, int table, DisplayObject *display, int, int *scaleSizeGiven,
                              int *orientationGiven)
{
    if (scaleSizeGiven) *scaleSizeGiven = 0;
    if (orientationGiven) *orientationGiven = 0;
    for (const auto &entry : kFlagKeys) {
        int value = 0;
        if (!GetTableIntField(state, table, entry.key, &value, nullptr)) continue;
        if (value)
            display->flags |= entry.flag;
        else
            display->flags &= ~entry.flag;
    }
    ObjectId pictureId{0, nullptr};
    if (GetTableObjectIdField(state, table, "bgpic", &pictureId, nullptr)) {
        BGPicRecord *picture = nullptr;
        ErrorCode code = GetBGPic(state, pictureId, &picture, 0);
        if (code) return code;
        display->bgpic = picture;
        display->width = picture->unscaledWidth;
        display->height = picture->unscaledHeight;
    }
    GetTableIntField(state, table, "x", &display->x, nullptr);
    GetTableIntField(state, table, "y", &display->y, nullptr);
    GetTableIntField(state, table, "width", &display->width, nullptr);
    GetTableIntField(state, table, "height", &display->height, nullptr);
    if (display->width < 1 || display->height < 1) return ERR_WRONGUSAGE;
    GetTableStringField(state, table, "title", display->title, sizeof display->title, nullptr);
    int present = 0;
    GetTableIntField(state, table, "scalewidth", &display->scaledWidth, &present);
    GetTableIntField(state, table, "scaleheight", &display->scaledHeight, &present);
    if (present && scaleSizeGiven) *scaleSizeGiven = 1;
    int mode = -1;
    if (GetTableIntField(state, table, "scalemode", &mode, nullptr)) {
        display->flags &= ~(0x40u | 0x100u);
        if (mode == 1)
            display->flags |= 0x40;
        else if (mode == 2)
            display->flags |= 0x100;
        else if (mode != 0)
            return ERR_WRONGUSAGE;
        if (mode == 0) {
            display->letterboxLeft = display->letterboxTop = 0;
            display->letterboxRight = display->letterboxBottom = 0;
            display->scaledWidth = display->scaledHeight = 0;
        }
    }
    int monitor = 0;
    if (GetTableIntField(state, table, "monitor", &monitor, nullptr)) {
        if (monitor < 1) return ERR_MONITORRANGE;
        display->monitor = monitor - 1;
    }
    if (display->monitor >= CountMonitors(display)) return ERR_MONITORRANGE;
    display->smoothScaling = (display->flags & 0x80) != 0;
    display->autoScale = (display->flags & 0x40) != 0;
    display->layerScale = (display->flags & 0x100) != 0;
    return 0;
}

// Stands for the scale-factor size rule.
void ScaleDisplaySize(DisplayObject *display, int *x, int *y, int doX, int doY)
{
    if (!display->scaleFactorOn) return;
    auto scale = [display](int *value) {
        if (*value > 0 && *value != 100000 && *value != 200000)
            *value = static_cast<int>(*value * display->scaleFactor);
    };
    if (doX && x) scale(x);
    if (doY && y) scale(y);
}

// Stands for the text margin reset.
void ResetTextMargins(DisplayObject *display, BGPicRecord *bgpic)
{
    display->textX = display->textY = 0;
    display->leftMargin = 0;
    display->rightMargin = bgpic ? bgpic->unscaledWidth - 1 : 0;
}

// Stands for the fill settings copy.
void GetDisplayFillSettings(DisplayObject *display, BGPicFillSettings *out)
{
    out->fillStyle = display->fillStyle;
    out->fillColor = display->fillColor;
    out->gradient = display->gradient;
    out->textureBrush = display->textureBrush;
    out->textureX = display->textureX;
    out->textureY = display->textureY;
}

// Stands for the picture fill: the picture keeps its pixels.
ErrorCode FillWithSettings(BGPicFillSettings *, BitMap *, int, int, int)
{
    return 0;
}

// Stands for the border query: the platform's borders.
ErrorCode DetermineDisplayBorders(DisplayObject *display)
{
    ErrorCode code = OsGetWindowBorders(display);
    if (!code) display->bordersKnown = 1;
    return code;
}

// Stands for opening the window: the platform opens it at the display's place.
ErrorCode OpenDisplayWindow(VmState *, DisplayObject *display, int activate, int)
{
    BitMap *mask = display->windowMask ? display->windowMask
                   : display->bgpic    ? display->bgpic->displayMask
                                       : nullptr;
    BitMap *alpha = display->windowAlpha ? display->windowAlpha
                    : display->bgpic     ? display->bgpic->displayAlpha
                                         : nullptr;
    ErrorCode code = OsOpenWindow(display, activate, mask, alpha);
    if (code) return code;
    display->activateOnOpen = activate;
    display->state = DISPSTATE_OPEN;
    return 0;
}

// Stands for closing the window: the platform closes it.
ErrorCode CloseDisplayImpl(VmState *, DisplayObject *display, DisplayObject *, int)
{
    OsCloseWindow(display);
    display->fullScreen = 0;
    display->state = DISPSTATE_CLOSED;
    display->activateOnOpen = 0;
    return 0;
}

// Stands for the backfill clean-up: each object there is freed by its script command.
void FreeBackfillObjects(VmState *state, DisplayObject *display)
{
    const struct {
        ObjectId *id;
        const char *command;
    } objects[] = {{&display->backfillDisplayId, "FreeDisplay"},
                   {&display->backfillBGPicId, "FreeBGPic"},
                   {&display->backfillBrushId, "FreeBrush"}};
    for (const auto &object : objects) {
        if (!object.id->id && !object.id->handle) continue;
        int top = lua_gettop(state);
        CallScriptFunction(state, object.command, 0, 1, SCRIPTARG_OBJECTID, object.id);
        lua_settop(state, top);
        *object.id = ObjectId{0, nullptr};
    }
}

// Stands for the routed blit: the platform's window blit.
ErrorCode BlitToDisplay(BitMap *source, int sourceX, int sourceY, DisplayObject *display, int x, int y,
                        int width, int height, int scaledWidth, int scaledHeight, int flags, BitMap *,
                        BitMap *, void *)
{
    return OsBlitToWindow(source, sourceX, sourceY, display, x, y, width, height, scaledWidth, scaledHeight,
                          flags & ~0x1f0);
}

// Stands for the letterbox bars: each non-zero bar is filled black through the platform.
void ClearDisplayBorders(DisplayObject *display)
{
    int left = display->letterboxLeft, top = display->letterboxTop;
    int right = display->letterboxRight, bottom = display->letterboxBottom;
    int width = display->width, height = display->height;
    if (left) OsWindowFillRect(display, -left, -top, left, height, 0, 0x20);
    if (top) OsWindowFillRect(display, -left, -top, width, top, 0, 0x20);
    if (right) OsWindowFillRect(display, width - left - right, -top, right, height, 0, 0x20);
    if (bottom) OsWindowFillRect(display, -left, height - top - bottom, width, bottom, 0, 0x20);
}

// Stands for the satellite notification: no satellite can attach yet.
void NotifyDisplaySatellites(DisplayObject *, int, void *) {}

// Stands for ending double buffering: the flag goes.
ErrorCode EndDoubleBufferImpl(VmState *, DisplayObject *display)
{
    display->doubleBuffered = 0;
    return 0;
}

// Stands for the back-buffer copy: without a back buffer there is nothing to copy.
ErrorCode CopyBackBuffer(DisplayObject *, int, int)
{
    return 0;
}

// Stands for the scratch bitmap of double buffering: none is kept.
ErrorCode ResizeBackBuffer(DisplayObject *, int, int)
{
    return 0;
}
