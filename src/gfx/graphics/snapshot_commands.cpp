// SaveSnapshot: the current display's picture, its window or its monitor saved as an image file.
#include "gfx/graphics/graphics_commands.h"

#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/codecs/save_options_commands.h"
#include "kernel/args/args.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_repaint.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

enum : int { SNAPWINDOW = 0, SNAPDISPLAY = 1, SNAPDESKTOP = 2 };

// The bitmap to save and its size; owned bitmaps are freed after saving.
struct Snapshot {
    BitMap *bitmap = nullptr;
    int width = 0, height = 0;
    int owned = 0;
};

ErrorCode TakeDisplay(VmState *state, DisplayObject *display, Snapshot &shot)
{
    if (display->hardwareDoubleBuffer) return ERR_WRONGUSAGE;
    BGPicRecord *bgpic = display->bgpic;
    if (!bgpic) return ERR_WRONGUSAGE;
    shot.width = bgpic->displayWidth;
    shot.height = bgpic->displayHeight;
    // What the script draws into right now is saved as it stands; without a back buffer
    // (a Select command on a single-buffered display) the picture itself is what shows.
    if ((display->doubleBuffered || display->outputType != OUTPUT_DISPLAY) && display->backBuffer) {
        shot.bitmap = display->backBuffer;
        return 0;
    }
    return RenderLayersToBitmap(state, bgpic, 0, 0, shot.width, shot.height, &shot.bitmap, &shot.owned);
}

ErrorCode TakeGrab(DisplayObject *display, int x, int y, int width, int height, Snapshot &shot)
{
    shot.width = width;
    shot.height = height;
    shot.owned = 1;
    return GrabDisplayPixels(display, x, y, width, height, &shot.bitmap);
}

} // namespace

int SaveSnapshotCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    const char *fileName = luaL_checklstring(state, 1, nullptr);
    int kind = lua_gettop(state) >= 2 ? VmCheckInt(state, 2) : SNAPWINDOW;
    int format = lua_gettop(state) >= 3 ? VmCheckInt(state, 3) : 0;
    int quality = 90, colours = 256, dither = 0;
    ReadSaveImageOptions(state, 4, &quality, &colours, &dither);
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_CLOSEDDISPLAY;

    Snapshot shot;
    ErrorCode error = 0;
    switch (kind) {
    case SNAPDISPLAY:
        error = TakeDisplay(state, display, shot);
        break;
    case SNAPDESKTOP: {
        int x = 0, y = 0, width = 0, height = 0;
        error = GetDisplayMonitor(display, &x, &y, &width, &height);
        if (!error) error = TakeGrab(display, x, y, width, height, shot);
        break;
    }
    case SNAPWINDOW: {
        if (display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
        // The window's outer rectangle: its position is the frame's, its size the picture's as shown.
        int width = display->scaledWidth ? display->scaledWidth : display->width;
        int height = display->scaledHeight ? display->scaledHeight : display->height;
        error = TakeGrab(display, display->x, display->y, width + display->horizontalBorders,
                         height + display->verticalBorders, shot);
        break;
    }
    default:
        return ERR_WRONGUSAGE;
    }
    if (!error)
        error = SaveBitMap(format, shot.bitmap, shot.width, shot.height, fileName, nullptr, -1, nullptr,
                           quality, colours, dither, IsAdapterVideoBitMap(shot.bitmap));
    if (shot.owned && shot.bitmap) DisposeBitMap(shot.bitmap);
    return error;
}
