// The parts of opening and realising that need no VM: the style word, borders, the screen
// size of full-screen displays, placement after a mode change and the default regions.
#include "display/windows/display_windows.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "platform/bitmaps.h"
#include "platform/window.h"

uint32_t DisplayStyleFlags(const DisplayObject *display)
{
    static const struct {
        uint32_t flag, style;
    } table[] = {
        {DISPFLAG_BORDERLESS, DISPSTYLE_BORDERLESS},
        {DISPFLAG_SIZEABLE, DISPSTYLE_SIZEABLE},
        {DISPFLAG_FIXED, DISPSTYLE_FIXED},
        {DISPFLAG_NOHIDE, DISPSTYLE_NOHIDE},
        {DISPFLAG_NOCLOSE, DISPSTYLE_NOCLOSE},
        {DISPFLAG_DISABLEBLANKER, DISPSTYLE_DISABLEBLANKER},
        {DISPFLAG_ALWAYSONTOP, DISPSTYLE_ALWAYSONTOP},
    };
    uint32_t style = 0;
    for (const auto &entry : table)
        if (display->flags & entry.flag) style |= entry.style;
    if (display->autoScale) style |= DISPSTYLE_AUTOSCALE;
    if (display->layerScale) style |= DISPSTYLE_LAYERSCALE;
    if (display->layersOn) style |= DISPSTYLE_LAYERS;
    if (display->doubleBuffered) style |= DISPSTYLE_DOUBLEBUFFER;
    if (display->hardwareDoubleBuffer) style |= DISPSTYLE_HARDWAREDOUBLEBUFFER;
    if (display->fullScreen) style |= DISPSTYLE_FULLSCREEN;
    return style;
}

ErrorCode DetermineDisplayBorders(DisplayObject *display)
{
    if (ErrorCode code = DisplayBack().borders(display, DisplayStyleFlags(display))) return code;
    display->bordersKnown = 1;
    return 0;
}

void SettleFullScreenSize(DisplayObject *display, int monitorWidth, int monitorHeight)
{
    BackfillOptions &mode = display->modeOptions;
    DetermineDisplayBorders(display);
    if (mode.screenWidth <= 0) mode.screenWidth = monitorWidth;
    if (mode.screenHeight <= 0) mode.screenHeight = monitorHeight;
    int neededWidth = display->width + display->horizontalBorders;
    int neededHeight = display->height + display->verticalBorders;
    if (mode.screenWidth >= neededWidth && mode.screenHeight >= neededHeight) return;
    bool hasBorders = display->horizontalBorders > 0 || display->verticalBorders > 0;
    if (hasBorders && mode.screenWidth >= display->width && mode.screenHeight >= display->height) {
        display->flags |= DISPFLAG_BORDERLESS;
        DetermineDisplayBorders(display);
        return;
    }
    if (mode.screenWidth < neededWidth) mode.screenWidth = neededWidth;
    if (mode.screenHeight < neededHeight) mode.screenHeight = neededHeight;
}

int FullScreenUIMode(const DisplayObject *display, const BackfillRecord *backfill)
{
    bool needed = backfill != nullptr;
    for (DisplayObject *d = FirstDisplay; d && !needed; d = NextDisplay(d))
        needed = d->fullScreen || d->fullScreenScale || d->backfillDisplay || d->modeOptions.desktop;
    if (!needed && display) needed = display->fullScreenScale || display->modeOptions.desktop;
    if (!needed) return 0;
    return backfill && backfill->hideTitleBar ? 2 : 1;
}

void PlaceAfterModeChange(DisplayObject *display, int wasFullScreen, int toFullScreen)
{
    bool restored = false;
    if (wasFullScreen && !toFullScreen) {
        if (display->windowedSaved) {
            display->x = display->windowedX;
            display->y = display->windowedY;
            display->flags = display->windowedFlags;
            display->windowedSaved = 0;
            restored = true;
        }
    } else if (!wasFullScreen && toFullScreen) {
        display->windowedX = display->x;
        display->windowedY = display->y;
        display->windowedFlags = display->flags;
        display->windowedSaved = 1;
    }
    if (!restored) {
        display->x = DISPLAY_CENTRED;
        display->y = DISPLAY_CENTRED;
        display->xRelativeToMonitor = 1;
        display->yRelativeToMonitor = 1;
        if (toFullScreen)
            display->flags = (display->flags & ~DISPFLAG_SIZEABLE) | DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
        else
            display->flags &= ~(DISPFLAG_BORDERLESS | DISPFLAG_FIXED);
    }
    display->activateOnOpen = 1;
}

void ApplyDefaultRegions(DisplayObject *display)
{
    if (!display->dragRegionsGiven) {
        display->dragRegions[0] = DisplayRegion{REGION_BOX, 0, 0, display->width, 15};
        display->dragRegionCount = 1;
    }
    if (!display->sizeRegionsGiven) {
        display->sizeRegions[0] =
            DisplayRegion{REGION_BOX, display->width - 10, display->height - 10, 10, 10};
        display->sizeRegionCount = 1;
    }
    ClampRegions(display, display->dragRegions, display->dragRegionCount);
    ClampRegions(display, display->sizeRegions, display->sizeRegionCount);
}

void ApplyFullScreenScale(DisplayObject *display)
{
    if (display->modeOptions.displayMode != DISPMODE_FULLSCREENSCALE) return;
    int x = 0, y = 0, width = 0, height = 0;
    GetDisplayMonitor(display, &x, &y, &width, &height);
    display->scaledWidth = width;
    display->scaledHeight = height;
    if (!display->autoScale && !display->layerScale) {
        if (display->flags & DISPFLAG_NOSCALEENGINE) {
            display->restoreWidth = width;
            display->restoreHeight = height;
            display->scaledWidth = 0;
            display->scaledHeight = 0;
        } else {
            display->autoScale = 1;
            display->flags |= DISPFLAG_AUTOSCALE;
        }
    }
    display->flags |= DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
    display->modeOptions.backfill.hideTitleBar = 1;
    display->fullScreenScale = 1;
    display->modeOptions.displayMode = DISPMODE_WINDOWED;
}

ErrorCode GetHardwareDisplay(ObjectId id, DisplayObject **out)
{
    *out = nullptr;
    if (!(OsHardwareBitmapFlags(32) & 0x20)) return 0;
    DisplayObject *display = CurrentDisplay;
    if (id.id || id.handle) {
        ErrorCode code = FindDisplay(id, &display);
        if (code) return code;
    }
    if (!display || !display->windowHandle) return ERR_HWBMCLOSEDISP;
    *out = display;
    return 0;
}
