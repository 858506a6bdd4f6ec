// The parts of opening and realising that need no VM: the style word, borders, the screen
// size of full-screen displays, placement after a mode change, the default regions, and the
// opening and closing of a display's window.
#include "display/windows/display_windows.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/background/bgpic_record.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "gfx/graphics/pointers.h"
#include "platform/bitmaps.h"
#include "platform/display_modes.h"
#include "platform/time_console.h"
#include "platform/window.h"

// Turns a display record into an open window and back again. OpenDisplayWindow settles borders,
// regions and position in the record, hands a request to the display back end, then marks the
// record open; CloseDisplayImpl shuts the window and resets that state. The other functions
// prepare the record for these two, so flags and sizes must be settled before borders are
// measured, because the style word is worked out afresh from the record at each call. Work on
// brushes, videos, backfill objects and saved placement goes through WindowOpenCloseUpcalls, which
// must be filled before the first opening or closing.
uint32_t DisplayStyleFlags(const DisplayObject *display)
{
    // Record flags without a row here do not reach the style word; DISPFLAG_HIDEPOINTER, for
    // instance, is dealt with when the window opens.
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

// The result holds for the style at the time of the call, so a change to a flag such as
// DISPFLAG_BORDERLESS calls for measuring again. On an error bordersKnown keeps its old value.
ErrorCode DetermineDisplayBorders(DisplayObject *display)
{
    if (ErrorCode code = DisplayBack().borders(display, DisplayStyleFlags(display))) return code;
    display->bordersKnown = 1;
    return 0;
}

void SettleFullScreenSize(DisplayObject *display, int monitorWidth, int monitorHeight)
{
    BackfillOptions &mode = display->modeOptions;
    // The borders have to be measured first, since the needed size below is the display's size
    // plus its borders.
    DetermineDisplayBorders(display);
    if (mode.screenWidth <= 0) mode.screenWidth = monitorWidth;
    if (mode.screenHeight <= 0) mode.screenHeight = monitorHeight;
    int neededWidth = display->width + display->horizontalBorders;
    int neededHeight = display->height + display->verticalBorders;
    if (mode.screenWidth >= neededWidth && mode.screenHeight >= neededHeight) return;
    bool hasBorders = display->horizontalBorders > 0 || display->verticalBorders > 0;
    // With borders of 16 and 39, an 800x600 display needs 816x639 and misses an 800x600 screen,
    // yet fits once the borders go. The second measurement brings the border fields in line with
    // the new flag.
    if (hasBorders && mode.screenWidth >= display->width && mode.screenHeight >= display->height) {
        display->flags |= DISPFLAG_BORDERLESS;
        DetermineDisplayBorders(display);
        return;
    }
    // The screen grows and the display keeps its size: a borderless 1024x768 display with an
    // 800x600 mode ends with a 1024x768 mode.
    if (mode.screenWidth < neededWidth) mode.screenWidth = neededWidth;
    if (mode.screenHeight < neededHeight) mode.screenHeight = neededHeight;
}

int FullScreenUIMode(const DisplayObject *display, const BackfillRecord *backfill)
{
    bool needed = backfill != nullptr;
    // One display that needs the level is enough, so taking one display back to a window does not
    // drop it while another is still full screen.
    for (DisplayObject *d = FirstDisplay; d && !needed; d = NextDisplay(d))
        needed = d->fullScreen || d->fullScreenScale || d->backfillDisplay || d->modeOptions.desktop;
    if (!needed && display) needed = display->fullScreenScale || display->modeOptions.desktop;
    if (!needed) return 0;
    return backfill && backfill->hideTitleBar ? 2 : 1;
}

void PlaceAfterModeChange(DisplayObject *display, int wasFullScreen, int toFullScreen)
{
    bool restored = false;
    // Leaving full screen uses the saved placement, entering it saves one, and going from one
    // full-screen mode to another does neither and ends up centred.
    if (wasFullScreen && !toFullScreen) {
        if (display->windowedSaved) {
            display->x = display->windowedX;
            display->y = display->windowedY;
            display->flags = display->windowedFlags;
            // The saved placement serves once; the next change to full screen saves a new one.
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
        // Entering full screen removes DISPFLAG_SIZEABLE, which comes back through the saved
        // flags. Without a saved placement, only the borderless and fixed flags are taken off.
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
        // On a 640x480 display this box starts at 630,470 and reaches the bottom right corner.
        display->sizeRegions[0] =
            DisplayRegion{REGION_BOX, display->width - 10, display->height - 10, 10, 10};
        display->sizeRegionCount = 1;
    }
    // Clamping also covers the defaults: a display 6 pixels wide would give the size box a left
    // edge of -4.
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
        // Without the scale engine the monitor's size goes into the restore size, which
        // RealizeDisplay applies to the display before opening it; the scaled size is cleared so
        // that it does not count as scaling.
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
    // RealizeDisplay then treats the display as a window and leaves the screen mode alone;
    // fullScreenScale keeps the fact that it covers the monitor.
    display->modeOptions.displayMode = DISPMODE_WINDOWED;
}

ErrorCode GetHardwareDisplay(ObjectId id, DisplayObject **out)
{
    *out = nullptr;
    // This returns success with *out null, so callers must test the pointer as well as the code.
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

WindowOpenCloseUpcallRecord WindowOpenCloseUpcalls{};

ErrorCode OpenDisplayWindow(VmState *state, DisplayObject *display, int activate, int restoreBrushes)
{
    int monitorX = 0, monitorY = 0, monitorWidth = 0, monitorHeight = 0;
    ErrorCode code = GetDisplayMonitor(display, &monitorX, &monitorY, &monitorWidth, &monitorHeight);
    if (code) return code;
    code = DetermineDisplayBorders(display);
    if (code) return code;
    // The regions are rebuilt from the unscaled copies at each opening, so scaling does not build
    // up over several openings.
    if (DisplayScaleMode(display) && DisplayHasScaledSize(display)) {
        if (display->dragRegionsGiven)
            ScaleRegions(display, display->unscaledDragRegions, display->dragRegions,
                         display->dragRegionCount);
        if (display->sizeRegionsGiven)
            ScaleRegions(display, display->unscaledSizeRegions, display->sizeRegions,
                         display->sizeRegionCount);
    }
    // Read before the flags are cleared below. On a monitor whose origin is 1920, a relative x of
    // 100 becomes 2020; with the flag then cleared, a reopening on that monitor does not add 1920
    // again.
    bool addX = display->monitor == 0 || display->xRelativeToMonitor;
    bool addY = display->monitor == 0 || display->yRelativeToMonitor;
    display->xRelativeToMonitor = 0;
    display->yRelativeToMonitor = 0;
    display->x = ResolveDisplayX(display, monitorWidth) + (addX ? monitorX : 0);
    display->y = ResolveDisplayY(display, monitorHeight) + (addY ? monitorY : 0);
    ApplyDefaultRegions(display);

    const DisplayBackEnd &back = DisplayBack();
    DisplayWindowRequest request{
        activate, 0, 0, DisplayStyleFlags(display), display->windowMask, display->windowAlpha};
    GetBGPicSize(display->bgpic, &request.pictureWidth, &request.pictureHeight);
    // A mask set on the display itself goes before the one of its background picture; the same
    // holds for the alpha below.
    if (!request.mask && display->bgpic) request.mask = display->bgpic->displayMask;
    if (!request.alpha && display->bgpic) request.alpha = display->bgpic->displayAlpha;
    code = DisplayBack().openWindow(display, request);
    if (code) return code;
    // Videos drawn into the window system's window wait while it is closed.
    if (!back.drawsVideo) WindowOpenCloseUpcalls.resumeVideos(display);

    if (restoreBrushes) {
        code = WindowOpenCloseUpcalls.restoreHardwareBrushes(state, display);
        if (code) return code;
        // A temporary close ends the hardware double buffer, so it is started again here once the
        // window and the brushes are back.
        if (display->hardwareDoubleBuffer || display->savedHardwareDoubleBuffer) {
            code = BeginHardwareDoubleBuffer(display);
            if (code) return code;
        }
    }
    display->activateOnOpen = activate;
    display->state = DISPSTATE_OPEN;
    if (back.takesFileDrops && display->handlers[DISPHANDLER_ONDROPFILE].handler != -1)
        OsWatchFileDrops(display, 1);

    bool fullScreenLike = display->fullScreen || display->fullScreenScale || display->fakeFullScreen;
    // The flag hides the pointer only on displays that cover the screen, while hidePointer hides
    // it on a plain window too.
    if (((display->flags & DISPFLAG_HIDEPOINTER) && fullScreenLike) || display->hidePointer)
        SetPointerVisible(display, 0);
    else if (auto *custom = static_cast<PointerImage *>(display->customPointer))
        SetDisplayPointer(display, custom->platformPointer, custom->kind);
    else
        SetPointerVisible(display, 1);

    RedrawDisplay(state, display, 0);
    OsGetTime(&display->openTime);
    return 0;
}

ErrorCode CloseDisplayImpl(VmState *state, DisplayObject *display, DisplayObject *templateDisplay, int flags)
{
    // Only the window and the remember-position flag are taken from the template; the state
    // changes below go to display.
    DisplayObject *source = templateDisplay ? templateDisplay : display;
    ErrorCode code = 0;
    if (flags & CLOSEDISP_TEMPORARY) {
        // The double buffer ends before the brushes are saved, the reverse of the order in
        // OpenDisplayWindow.
        if (display->hardwareDoubleBuffer) {
            code = EndHardwareDoubleBuffer(display);
            if (code) return code;
        }
        code = WindowOpenCloseUpcalls.saveHardwareBrushes(state, display);
        if (code) return code;
    } else {
        WindowOpenCloseUpcalls.freeDisplayBrushes(state, display);
    }

    // The window system's full-screen displays fade and switch the mode back around the
    // window; an adapter does that itself.
    if (!DisplayBack().switchesModes) {
        code = DisplayBack().closeWindow(source);
        if (code) return code;
        display->windowHandle = nullptr;
    } else {
        // A backfill display carries a copy of its owner's fullScreen, so it is left out here:
        // closing it must not switch the mode back under its owner.
        bool fullScreen = display->fullScreen && !display->backfillDisplay;
        int fade = 0;
        if (fullScreen && !(flags & (CLOSEDISP_KEEPMODE | CLOSEDISP_NOFADE))) OsFadeOut(&fade, 1);
        WindowOpenCloseUpcalls.suspendVideos(display);
        DisplayBack().closeWindow(source);
        if (fullScreen && !(flags & CLOSEDISP_KEEPMODE)) {
            WindowOpenCloseUpcalls.freeBackfillObjects(state, display);
            // The platform keeps the switched mode with the display's own window record.
            OsRestoreDisplayMode(display);
            display->modeSwitchMonitor = 0;
            if (!(flags & CLOSEDISP_NOFADE)) OsFadeIn(fade, 1);
        } else if (flags & CLOSEDISP_FREEBACKFILL) {
            WindowOpenCloseUpcalls.freeBackfillObjects(state, display);
        }
    }

    // Placement is stored by number, so displays known by a handle are passed over. This must come
    // before fullScreen is cleared below, because WritePlacement reads it to tell a window from a
    // full-screen display.
    if ((source->flags & DISPFLAG_REMEMBERPOSITION) && !display->header.handle)
        WindowOpenCloseUpcalls.writePlacement(state, display);
    ResetDisplayInput(display);
    display->fullScreen = 0;
    display->state = DISPSTATE_CLOSED;
    display->activateOnOpen = 0;
    return 0;
}
