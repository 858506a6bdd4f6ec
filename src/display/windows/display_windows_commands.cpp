// Realising displays, the backfill window of full-screen displays, the first displays at
// start-up, what opening and closing a window ask of brushes, videos and the script, and the
// commands OpenDisplay, CloseDisplay and ChangeDisplayMode. These steps call script commands
// and redraw through the VM.
#include "display/windows/display_windows.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/attributes/display_attributes.h"
#include "display/display.h"
#include "display/display_commands.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/pointers.h"
#include "kernel/args/args.h"
#include "kernel/args/script_call.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/console.h"
#include "kernel/process/process.h"
#include "kernel/registry/attributes.h"
#include "libs/system/system_commands.h"
#include "media/media.h"
#include "media/video/video_display.h"
#include "objects/bgpic/bgpic.h"
#include "objects/image_objects.h"
#include "platform/app.h"
#include "platform/display_modes.h"
#include "platform/time_console.h"
#include "platform/window.h"
#include "vm/api.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Carries displays from a script's request to a visible window, with the screen mode and the
// backfill window that full screen needs. The three commands and the start-up routine check their
// input, store the choices in the display's modeOptions and flags, and pass control to
// RealizeDisplay. That function settles the mode, closes a live display, switches the screen, then
// opens the backfill window followed by the display itself. Backfill objects are created and freed
// through script commands, so those steps do nothing without a VM, and code that uses the VM stack
// records its top and restores it. At start-up, pending objects must be converted before the first
// window opens.
constexpr int NATIVE = -110000;
constexpr int QUESTION_ICON = 2;
constexpr int EVENT_SIZEWINDOW = 5;
constexpr int TABLE_TYPE = VM_TTABLE;

// The script's monitor option (1-based): 0 with *monitor set to the 0-based index.
ErrorCode CheckMonitorOption(DisplayObject *display, int given, int *monitor)
{
    // Monitor 1 is open to all applets, while higher numbers need the version check to pass. With
    // two monitors, 2 gives index 1 and 3 gives ERR_MONITORRANGE.
    if (given > 1 && !CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (given < 1 || given > CountMonitors(display)) return ERR_MONITORRANGE;
    *monitor = given - 1;
    return 0;
}

void MoveToMonitor(DisplayObject *display, int monitor)
{
    // Naming the monitor the display is already on keeps its position. A real move centres it,
    // since the old coordinates belong to the other monitor.
    if (monitor == display->monitor) return;
    display->monitor = monitor;
    display->x = DISPLAY_CENTRED;
    display->y = DISPLAY_CENTRED;
    display->xRelativeToMonitor = 1;
    display->yRelativeToMonitor = 1;
}

// Asks for the display mode (DISPMODE_ASK), then for the screen mode (DISPMODE_MODEREQUESTER).
ErrorCode AskDisplayMode(VmState *state, DisplayObject *display)
{
    BackfillOptions &mode = display->modeOptions;
    // The third answer does not finish the choice: it sets DISPMODE_MODEREQUESTER, so control
    // falls through to the list of screen modes below.
    if (mode.displayMode == DISPMODE_ASK) {
        int answer = 0;
        ErrorCode code =
            ShowSystemRequester(state, display, display->title, GetMessageString(MSG_SELECTDISPLAYMODE),
                                GetMessageString(MSG_DISPLAYMODEBUTTONS), QUESTION_ICON, 0, &answer);
        if (code) return code;
        switch (answer) {
        case 1:
            mode.displayMode = DISPMODE_FULLSCREEN;
            break;
        case 2:
            mode.displayMode = DISPMODE_WINDOWED;
            break;
        case 3:
            mode.displayMode = DISPMODE_MODEREQUESTER;
            break;
        default:
            return ERR_USERABORT;
        }
    }
    if (mode.displayMode != DISPMODE_MODEREQUESTER) return 0;
    DisplayModeRecord *modes = nullptr;
    int count = 0;
    ErrorCode code = GetDisplayModeList(display, &modes, &count);
    if (code) return code;
    // Entries separated by zero bytes, ended by an empty entry.
    std::vector<char> choices;
    int active = -1;
    for (int i = 0; i < count; i++) {
        char line[32];
        int length = std::snprintf(line, sizeof line, "%dx%d", modes[i].width, modes[i].height);
        // The extra byte copies the terminating zero as well: "800x600" has 7 characters and adds
        // 8 bytes.
        choices.insert(choices.end(), line, line + length + 1);
        // Preselects the first mode, in list order, that holds the display, which need not be the
        // smallest one. With no such mode it stays -1.
        if (active < 0 && modes[i].width >= display->width && modes[i].height >= display->height) active = i;
    }
    choices.push_back(0);
    int chosen = -1;
    code = ShowListRequester(state, display, display->title, GetMessageString(MSG_SELECTDISPLAYMODE),
                             choices.data(), active, 0, &chosen);
    // A choice outside the list counts as an abort, which also keeps the index into modes within
    // bounds.
    if (!code && (chosen < 0 || chosen >= count)) code = ERR_USERABORT;
    if (!code) {
        mode.screenWidth = modes[chosen].width;
        mode.screenHeight = modes[chosen].height;
        mode.displayMode = DISPMODE_FULLSCREEN;
    }
    // Reached on success and on failure alike, after the chosen size has been copied out of the
    // list.
    MemFree(modes);
    return code;
}

// The full-screen displays on monitors other than the first whose positions a screen mode
// change could shift: made relative to their monitor before, and global again after.
struct ShiftedDisplay {
    DisplayObject *display;
    // The monitor's origin before the mode change: taken off the position on detaching and added
    // back on reattaching.
    int x, y;
};

std::vector<ShiftedDisplay> DetachFromMonitors(DisplayObject *display)
{
    std::vector<ShiftedDisplay> shifted;
    for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d)) {
        if (d == display || !d->fullScreen || d->monitor == 0) continue;
        // The display's own backfill window is left out.
        if (display->backfillDisplayId.id || display->backfillDisplayId.handle) {
            DisplayObject *backfill = nullptr;
            if (!FindDisplay(display->backfillDisplayId, &backfill) && backfill == d) continue;
        }
        int x = 0, y = 0, width = 0, height = 0;
        // A display whose monitor cannot be queried keeps its global position and stays off the
        // list, so nothing is added to it later.
        if (GetDisplayMonitor(d, &x, &y, &width, &height)) continue;
        d->x -= x;
        d->y -= y;
        shifted.push_back({d, x, y});
    }
    return shifted;
}

void ReattachToMonitors(const std::vector<ShiftedDisplay> &shifted)
{
    for (const ShiftedDisplay &s : shifted) {
        s.display->x += s.x;
        s.display->y += s.y;
        // A display that is not open has no window to move, so only its record is corrected.
        if (s.display->state == DISPSTATE_OPEN) OsMoveWindow(s.display);
    }
}

// Creates the backfill display of a full-screen display through the script's CreateDisplay.
ErrorCode CreateBackfillDisplay(VmState *state, DisplayObject *display, BackfillRecord *backfill)
{
    // Without a VM (a mode switch that the window system asked for outside a script) the
    // window alone covers the screen with the backfill colour.
    if (!state) return 0;
    // Filled by CreateDesktopBackfill and used as the top edge of the backfill window.
    int menuBar = 0;
    ErrorCode code = CreateDesktopBackfill(state, display, backfill, &menuBar);
    if (code) return code;
    int top = lua_gettop(state);
    lua_pushstring(state, "createdisplay");
    lua_gettable(state, VM_GLOBALSINDEX);
    // A nil in place of a number makes CreateDisplay return a handle, which is read from the
    // result below. The nil and the option table are the two arguments of the call.
    VmPushNil(state);
    lua_newtable(state);
    SetTableInt(state, "y", menuBar);
    SetTableInt(state, "borderless", 1);
    SetTableInt(state, "fixed", 1);
    if (display->backfillBGPicId.id || display->backfillBGPicId.handle)
        SetTableObjectId(state, "bgpic", display->backfillBGPicId);
    SetTableInt(state, "hidepointer", 1);
    SetTableInt(state, "monitor", display->monitor + 1);
    SetTableInt(state, "__backfill", 1);
    code = VmCall(state, 2, 1);
    // The handle must be fetched before lua_settop drops the result from the stack.
    void *handle = code ? nullptr : VmToUserdata(state, -1);
    lua_settop(state, top);
    if (code) return code;
    DisplayObject *created = nullptr;
    if (!handle || FindDisplay(ObjectId{0, handle}, &created)) return ERR_WINDOW;
    display->backfillDisplayId = ObjectId{0, handle};
    // The link back and the copied full-screen fields let the backfill open in the same way as its
    // owner. RealizeDisplay must therefore have set the owner's fullScreen before calling this.
    created->parentDisplay = display;
    created->backfillDisplay = 1;
    created->fullScreen = display->fullScreen;
    created->fakeFullScreen = display->fakeFullScreen;
    return 0;
}

// Null stands both for a display without a backfill and for an id that no longer finds a display.
DisplayObject *BackfillDisplayOf(DisplayObject *display)
{
    if (!display->backfillDisplayId.id && !display->backfillDisplayId.handle) return nullptr;
    DisplayObject *backfill = nullptr;
    return FindDisplay(display->backfillDisplayId, &backfill) ? nullptr : backfill;
}

} // namespace

void WritePlacement(VmState *state, DisplayObject *display)
{
    if (!state) return;
    int top = lua_gettop(state);
    // On success the preferences table is left on top of the stack, where its index is taken
    // below.
    ErrorCode code = ReadPrefsFile(state, 0);
    if (code) {
        lua_settop(state, top);
        // Only a missing file starts afresh: one that cannot be read is not overwritten.
        if (code != ERR_READFILE) return;
        lua_newtable(state);
    }
    int prefs = lua_gettop(state);
    lua_pushstring(state, "__placement");
    lua_gettable(state, prefs);
    // An absent or wrongly typed entry is replaced by an empty table. Its copy is consumed by
    // lua_settable, so the new table itself stays on top, as the found one would.
    if (lua_type(state, -1) != TABLE_TYPE) {
        lua_settop(state, prefs);
        lua_newtable(state);
        lua_pushstring(state, "__placement");
        lua_pushvalue(state, -2);
        lua_settable(state, prefs);
    }
    int placements = lua_gettop(state);
    // This key and the table after it stay on the stack until the last lua_settable stores them as
    // one entry.
    lua_pushnumber(state, display->header.id);
    lua_newtable(state);
    // The entry is built anew each time, so a display closed in full screen leaves just active =
    // 0, and the position and size saved before are gone.
    bool window = !display->fullScreen;
    SetTableInt(state, "active", window ? 1 : 0);
    if (window) {
        SetTableInt(state, "x", display->x);
        SetTableInt(state, "y", display->y);
        SetTableInt(state, "width", display->width);
        SetTableInt(state, "height", display->height);
        SetTableNumber(state, "scalefactor", display->scaleFactor);
        // The letterbox bars are counted in: a scaled width of 1280 with bars of 160 on both sides
        // is stored as 1600.
        SetTableInt(state, "scalewidth",
                    display->scaledWidth + display->letterboxLeft + display->letterboxRight);
        SetTableInt(state, "scaleheight",
                    display->scaledHeight + display->letterboxTop + display->letterboxBottom);
        SetTableInt(state, "autoscale", display->autoScale);
        SetTableInt(state, "layerscale", display->layerScale);
        SetTableInt(state, "sizeable", (display->flags & DISPFLAG_SIZEABLE) ? 1 : 0);
        lua_pushstring(state, "osdata");
        if (display->placementData && display->placementLength > 0)
            lua_pushlstring(state, static_cast<const char *>(display->placementData),
                            static_cast<size_t>(display->placementLength));
        else
            lua_pushstring(state, "");
        lua_settable(state, -3);
        // Keeps the size for a reopening in the same run, when RealizeDisplay compares it with the
        // display's own size.
        display->restoreWidth = display->width;
        display->restoreHeight = display->height;
    }
    lua_settable(state, placements);
    WritePrefsFile(state, prefs);
    lua_settop(state, top);
}

void FreeBackfillObjects(VmState *state, DisplayObject *display)
{
    // The order matters: the display goes before the background picture it was created with.
    static const struct {
        ObjectId DisplayObject::*id;
        const char *command;
    } objects[] = {
        {&DisplayObject::backfillDisplayId, "FreeDisplay"},
        {&DisplayObject::backfillBGPicId, "FreeBGPic"},
        {&DisplayObject::backfillBrushId, "FreeBrush"},
    };
    if (!state) return;
    for (const auto &object : objects) {
        ObjectId id = display->*object.id;
        if (!id.id && !id.handle) continue;
        int top = lua_gettop(state);
        CallScriptFunction(state, object.command, 0, 1, SCRIPTARG_OBJECTID, &id);
        lua_settop(state, top);
        // Clearing the id makes a second call harmless, which counts because RealizeDisplay can
        // come here both after closing and on failure.
        display->*object.id = ObjectId{0, nullptr};
    }
}

// Failures up to the fade return at once. After it the code is carried through the remaining
// steps, each of which runs only while no error is set, and the end of the function cleans up and
// fades back in.
ErrorCode RealizeDisplay(VmState *state, DisplayObject *display, int how)
{
    BackfillOptions &mode = display->modeOptions;
    const bool switchesModes = DisplayBack().switchesModes;
    if (mode.desktop) {
        if (!switchesModes) return ERR_DISPLAYADAPTERSUPPORT;
        if (DisplayScaleMode(display)) return ERR_DDAUTOSCALE;
        mode.displayMode = DISPMODE_WINDOWED;
        // Desktop mode replaces the flags outright and lets only these two of the script's choices
        // through.
        display->flags = 0x40042du | (display->flags & (DISPFLAG_DISABLEBLANKER | DISPFLAG_USEQUARTZ));
    }
    ErrorCode code = AskDisplayMode(state, display);
    if (code) return code;

    int monitorX = 0, monitorY = 0, monitorWidth = 0, monitorHeight = 0;
    // A scaled display that fits the monitor takes the monitor's size when the script gave no
    // complete screen size; otherwise SettleFullScreenSize would fill in only the missing side.
    if (DisplayScaleMode(display) && (display->flags & DISPFLAG_FITSCALE) &&
        mode.displayMode == DISPMODE_FULLSCREEN && (mode.screenWidth <= 0 || mode.screenHeight <= 0)) {
        code = GetDisplayMonitor(display, &monitorX, &monitorY, &monitorWidth, &monitorHeight);
        if (code) return code;
        mode.screenWidth = monitorWidth;
        mode.screenHeight = monitorHeight;
    }

    bool toFullScreen = mode.displayMode == DISPMODE_FULLSCREEN;
    if (mode.displayMode == DISPMODE_FAKEFULLSCREEN) {
        display->fakeFullScreen = 1;
        display->flags |= DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
    } else if (!(how & REALIZE_LIVE)) {
        // A live change keeps the mark, so a display in fake full screen does not lose it when its
        // mode changes.
        display->fakeFullScreen = 0;
    }
    if (toFullScreen) {
        // In a live change PlaceAfterModeChange sets these flags later, after it has saved the
        // windowed ones; setting them here would make it save the full-screen flags instead.
        if (!(how & REALIZE_LIVE)) display->flags |= DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
        code = GetDisplayMonitor(display, &monitorX, &monitorY, &monitorWidth, &monitorHeight);
        if (code) return code;
        SettleFullScreenSize(display, monitorWidth, monitorHeight);
    }

    BackfillRecord *backfill = nullptr;
    if (switchesModes && !mode.desktop && (toFullScreen || display->fakeFullScreen)) {
        // Type 0 means no backfill was chosen, so a plain one in colour 0 is put in.
        if (mode.backfill.type == 0) {
            InitBackfillRecord(&mode.backfill);
            mode.backfill.type = 1;
            mode.backfill.color = 0;
            mode.backfill.hideTitleBar = 1;
        }
        backfill = &mode.backfill;
    }

    // Has to be read now, since closing the display clears fullScreen.
    int wasFullScreen = display->fullScreen;
    if (how & REALIZE_LIVE) {
        // A live request that would change nothing ends here, before the screen fades or the
        // window closes.
        if (toFullScreen && display->fullScreen && monitorWidth == mode.screenWidth &&
            monitorHeight == mode.screenHeight)
            return 0;
        if (!toFullScreen && !display->fullScreen) return 0;
        // The window may have been dragged to another monitor since it opened, so the stored index
        // is refreshed before the display takes over a screen.
        if (toFullScreen && !display->fullScreen && (how & REALIZE_MONITORFROMWINDOW))
            display->monitor = FindMonitorIndex(display);
    }

    if (toFullScreen && switchesModes) {
        for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d)) {
            // One monitor holds one full-screen display. Backfill windows do not count, as they
            // share the monitor with their owner.
            if (d != display && !d->backfillDisplay && d->fullScreen && d->monitor == display->monitor) {
                SetErrorNumber(display->monitor + 1);
                return ERR_MONITORFULLSCREEN;
            }
        }
    }

    int fade = 0;
    bool faded = false;
    // There must be no early return from here to the end, or the screen would stay faded out.
    if (switchesModes && (toFullScreen || (how & REALIZE_LIVE))) {
        OsFadeOut(&fade, 1);
        faded = true;
    }
    bool switched = false;
    bool modeChange = switchesModes && (toFullScreen || (how & REALIZE_LIVE));
    std::vector<ShiftedDisplay> shifted;

    if (how & REALIZE_LIVE) {
        // When full screen moves to another monitor, the close also restores the mode of the
        // monitor being left. Otherwise the mode is kept, and the steps below switch or restore it
        // once.
        code = CloseDisplayImpl(state, display, nullptr,
                                (how & REALIZE_KEEPFULLSCREEN) ? CLOSEDISP_TEMPORARY
                                                               : CLOSEDISP_TEMPORARY | CLOSEDISP_KEEPMODE);
        if (!code) {
            FreeBackfillObjects(state, display);
            // The close has cleared the field, so it is set again for a change from one screen
            // mode to another on the same monitor.
            if (toFullScreen && wasFullScreen && !(how & REALIZE_KEEPFULLSCREEN)) display->fullScreen = 1;
            if (how & REALIZE_KEEPFULLSCREEN) display->modeSwitchMonitor = 0;
        }
    }
    if (!code) {
        if (modeChange) shifted = DetachFromMonitors(display);
        // Worked out after the close, so the old state of this display no longer counts towards
        // the level.
        OsSetFullScreenMode(FullScreenUIMode(display, backfill));
        if (!toFullScreen) {
            if (modeChange) OsRestoreDisplayMode(display);
            display->fullScreen = 0;
        } else {
            // A screen of the monitor's own size needs no switch: the window covers it as it is.
            if (modeChange && (mode.screenWidth != monitorWidth || mode.screenHeight != monitorHeight)) {
                code = OsSwitchDisplayMode(display, mode.screenWidth, mode.screenHeight);
                // Remembered so that a later failure undoes the mode switch only if this call made
                // it.
                switched = !code;
            }
            if (!code) display->fullScreen = 1;
        }
    }
    // Runs once the screen mode is set and before any window opens, so that display buffers are
    // ready for the first drawing.
    if (!code && (how & REALIZE_STARTUP))
        code = ConvertPendingObjects(state, GetCmdLineRecord(state), display, backfill);
    // Comes after fullScreen is settled, because the backfill display copies it.
    if (!code && backfill) code = CreateBackfillDisplay(state, display, backfill);
    if (!code && (how & REALIZE_LIVE)) PlaceAfterModeChange(display, wasFullScreen, toFullScreen);
    DisplayObject *backfillDisplay = code ? nullptr : BackfillDisplayOf(display);
    // The backfill opens first and without activation, so the display's own window comes after it.
    if (backfillDisplay) code = OpenDisplayWindow(state, backfillDisplay, 0, 1);
    // Brings back a remembered size on a plain window: a 640x480 display with a restore size of
    // 800x600 is resized before opening, and the script is told through a size event. Scaled and
    // full-screen displays skip this.
    if (!code && !display->fullScreen && !DisplayScaleMode(display) && display->restoreWidth > 0 &&
        display->restoreHeight > 0 &&
        (display->restoreWidth != display->width || display->restoreHeight != display->height)) {
        code = ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, display->restoreWidth,
                                 display->restoreHeight, display->smoothScaling, 0, 0, 0);
        if (!code) PostEvent(display, EVENT_SIZEWINDOW, display->width, display->height, 0, nullptr);
    }
    if (!code) code = OpenDisplayWindow(state, display, display->activateOnOpen, 1);
    if (!code) {
        ReattachToMonitors(shifted);
    } else {
        // No backfill window stays behind a display that did not open.
        if (backfillDisplay && backfillDisplay->state != DISPSTATE_CLOSED)
            CloseDisplayImpl(state, backfillDisplay, nullptr, CLOSEDISP_NOFADE);
        FreeBackfillObjects(state, display);
        if (switched) OsRestoreDisplayMode(display);
        // The field is cleared only when the display is closed, so that it keeps matching a window
        // that did open.
        if (display->state == DISPSTATE_CLOSED) display->fullScreen = 0;
    }
    if (faded) OsFadeIn(fade, 1);
    return code;
}

int RealizeSwitchedDisplay(VmState *state, DisplayObject *display)
{
    // REALIZE_MONITORFROMWINDOW matters here because the window has moved and the stored monitor
    // index may be out of date.
    return RealizeDisplay(state, display, REALIZE_MONITORFROMWINDOW | REALIZE_LIVE);
}

ErrorCode PrepareDisplayBuffers(VmState *state, DisplayObject *display)
{
    ErrorCode code = AllocDisplayBuffers(display, display->bgpic);
    // Without scaling the plain buffers are all that is needed.
    if (code || !DisplayScaleMode(display)) return code;
    int width = display->scaledWidth, height = display->scaledHeight;
    if (display->flags & DISPFLAG_FITSCALE) {
        int x = 0, y = 0, monitorWidth = 0, monitorHeight = 0;
        code = GetDisplayMonitor(display, &x, &y, &monitorWidth, &monitorHeight);
        if (code) return code;
        code = DetermineDisplayBorders(display);
        if (code) return code;
        // These are global coordinates of the monitor's origin, so the relative marks are cleared;
        // otherwise the origin would be added again on opening.
        display->x = x;
        display->y = y;
        display->xRelativeToMonitor = 0;
        display->yRelativeToMonitor = 0;
        // The window including its borders should fill the monitor: 1920x1080 with borders of 16
        // and 39 leaves 1904x1041 for the contents.
        width = monitorWidth - display->horizontalBorders;
        height = monitorHeight - display->verticalBorders;
        ComputeScaledSize(display, display->bgpic, width, height);
        // When proportions are kept, the whole available size is passed on below; otherwise it is
        // the size ComputeScaledSize left in the record.
        if (!(display->flags & DISPFLAG_KEEPPROPORTIONS)) {
            width = display->scaledWidth;
            height = display->scaledHeight;
        }
    } else {
        width = display->scaledWidth;
        height = display->scaledHeight;
    }
    // No scaled size has been set, so the buffers stay as allocated.
    if (display->scaledWidth <= 0 || display->scaledHeight <= 0) return 0;
    return ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, width, height,
                             display->smoothScaling, 0, 0, 0);
}

ErrorCode ConvertPendingObjects(VmState *state, CmdLineRecord *cmdline, DisplayObject *display,
                                BackfillRecord *)
{
    // The steps run in this order and stop at the first error, before the console is closed.
    ErrorCode code = CreatePendingBrushBitmaps(state);
    if (!code) code = CreatePendingBGPicBitmaps(state);
    if (!code) code = ConvertPreloadedAnims();
    if (!code) code = CreatePendingSpriteBitmaps(state);
    if (code) return code;
    PrintDone();
    bool quiet = KernelConsoleFlags.quiet || (cmdline && cmdline->quiet);
    if (!quiet) {
        ConsoleWrite(GetMessageString(MSG_ANDACTION));
        ConsoleWrite("\n");
    }
    OsCloseConsole(0);
    SetSystemAttrs(state, SYSATTR_QUIET, 1, 0);

    // The desktop has to be grabbed now, before a window of the program covers it.
    if (display && display->modeOptions.desktop) {
        int x = 0, y = 0, width = 0, height = 0;
        code = GetDisplayMonitor(display, &x, &y, &width, &height);
        if (code) return code;
        if (DesktopGrabBitMap) DisposeBitMap(DesktopGrabBitMap);
        // Cleared right after disposal, so a failed grab does not leave a pointer to the freed
        // bitmap.
        DesktopGrabBitMap = nullptr;
        code = GrabDisplayPixels(display, x, y, width, height, &DesktopGrabBitMap);
        if (code) return code;
        BitMap *target = display->bgpic ? display->bgpic->displayBitMap : nullptr;
        if (target) {
            // The copy is cut to the smaller of the two: a 1920x1080 grab onto a 1280x720 picture
            // copies 1280x720 pixels.
            int copyWidth = width < target->width ? width : target->width;
            int copyHeight = height < target->height ? height : target->height;
            CopyBitMapRect(DesktopGrabBitMap, 0, 0, target, 0, 0, copyWidth, copyHeight);
        }
    }
    // Prepares every display in the list, hidden ones too, since the conversion runs once and
    // hidden displays may be opened later.
    for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d)) {
        code = PrepareDisplayBuffers(state, d);
        if (code) return code;
    }
    return 0;
}

ErrorCode OpenInitialDisplays(VmState *state, AppletRecord *, CmdLineRecord *cmdline)
{
    if (!Player.linked && !OsConfirmStart()) return ERR_USERABORT;
    // The window system starts only when a window is about to open.
    bool opening = false;
    // Uses the same test as the opening loop below, so the application is not started for a
    // program whose displays are all hidden.
    for (DisplayObject *d = FirstDisplay; d && !opening; d = NextDisplay(d))
        opening = d->state == DISPSTATE_CLOSED && !(d->flags & DISPFLAG_HIDDEN) && !d->backfillDisplay;
    ErrorCode code = OsPrepareDisplays();
    if (!code && DisplayBack().startsApplication && opening) code = OsInitApplication();
    if (code) return code;
    PrintProgress(GetMessageString(MSG_PREPARINGDISPLAY), "", 1);

    int realised = 0;
    for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d)) {
        if (d->state != DISPSTATE_CLOSED || (d->flags & DISPFLAG_HIDDEN) || d->backfillDisplay) continue;
        d->activateOnOpen = (d->flags & DISPFLAG_ACTIVE) ? 1 : 0;
        // Only the first display carries REALIZE_STARTUP, because that one conversion serves all
        // displays and must not be repeated.
        code = RealizeDisplay(state, d, realised ? 0 : REALIZE_STARTUP);
        if (code) return code;
        realised++;
    }
    // With no display to open, RealizeDisplay has not run the conversion, yet pending objects
    // still need it.
    if (!realised) {
        code = ConvertPendingObjects(state, cmdline, FirstDisplay, nullptr);
        if (code) return code;
    }

    DisplayObject *current = nullptr;
    // The first visible display flagged active becomes current, in list order. Without one the
    // choice falls to display 1, if it exists.
    for (DisplayObject *d = FirstDisplay; d && !current; d = NextDisplay(d))
        if (!(d->flags & DISPFLAG_HIDDEN) && (d->flags & DISPFLAG_ACTIVE) && !d->backfillDisplay) current = d;
    if (current) {
        code = SelectDisplayImpl(state, current, 0);
    } else if (!FindDisplay(ObjectId{1, nullptr}, &current)) {
        code = SelectDisplayImpl(state, current, 1);
    }
    if (code) return code;
    return CreatePendingBrushBitmaps(state);
}

// ---- Script commands -----------------------------------------------------------------------------

int OpenDisplayCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    DisplayObject *display = nullptr;
    ErrorCode code = FindDisplay(GetObjectIdArg(state, 1), &display);
    if (code) return code;
    // A minimized display still has its window, so it counts as open.
    if (display->state == DISPSTATE_OPEN || display->state == DISPSTATE_MINIMIZED) return ERR_WRONGUSAGE;
    int noSelect = 0;
    if (lua_gettop(state) >= 2) {
        if (lua_type(state, 2) == TABLE_TYPE) {
            GetTableIntField(state, 2, "noselect", &noSelect, nullptr);
            int given = 0;
            // The monitor is read before x and y: a move to another monitor centres the display,
            // and positions given in the same table must then win over that.
            if (GetTableIntField(state, 2, "monitor", &given, nullptr)) {
                int monitor = 0;
                code = CheckMonitorOption(display, given, &monitor);
                if (code) return code;
                MoveToMonitor(display, monitor);
            }
            code = ReadDisplayModeOptions(state, 2, display);
            if (code) return code;
            if (GetTableIntField(state, 2, "x", &display->x, nullptr)) display->xRelativeToMonitor = 1;
            if (GetTableIntField(state, 2, "y", &display->y, nullptr)) display->yRelativeToMonitor = 1;
        } else {
            // A plain number as second argument is taken as the noselect value itself.
            noSelect = GetOptIntArg(state, 2, nullptr);
        }
    }
    display->activateOnOpen = (display->flags & DISPFLAG_ACTIVE) ? 1 : 0;
    // Must run before RealizeDisplay, because it replaces DISPMODE_FULLSCREENSCALE with a windowed
    // mode and sets the size and flags that go with it.
    ApplyFullScreenScale(display);
    code = RealizeDisplay(state, display, 0);
    if (code) return code;
    if (!noSelect) return SelectDisplayImpl(state, display, 1);
    return 0;
}

int CloseDisplayCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    DisplayObject *display = nullptr;
    ErrorCode code = FindDisplay(GetObjectIdArg(state, 1), &display);
    if (code) return code;
    if (display->state == DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    if (IsVideoOnBitmap(display, 0, 0)) return ERR_VIDATTACHED;
    // Hardware double buffering has to be ended first, whether it runs on this display or is saved
    // on the current one.
    if (display->hardwareDoubleBuffer || (CurrentDisplay && CurrentDisplay->savedHardwareDoubleBuffer))
        return ERR_HWDBFREEDISP;
    // Without CLOSEDISP_TEMPORARY the brushes are freed. CLOSEDISP_FREEBACKFILL is needed for a
    // display in fake full screen, which has a backfill but does not take the full-screen path of
    // the close.
    return CloseDisplayImpl(state, display, nullptr, CLOSEDISP_FREEBACKFILL);
}

int ChangeDisplayModeCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    DisplayObject *display = CurrentDisplay;
    if (!display || display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    int requested = GetOptIntArg(state, 1, nullptr);
    if (requested != DISPMODE_WINDOWED && requested != DISPMODE_FULLSCREEN) return ERR_WRONGUSAGE;
    // Asking for a window when the display is already one succeeds without touching it.
    if (requested == DISPMODE_WINDOWED && !display->fullScreen) return 0;
    int top = lua_gettop(state);
    int how = REALIZE_LIVE;
    int monitor = display->monitor;
    // Only the monitor is read at this point, because the native size worked out below depends on
    // it.
    if (top >= 4 && lua_type(state, 4) == TABLE_TYPE) {
        int given = 0;
        if (GetTableIntField(state, 4, "monitor", &given, nullptr)) {
            ErrorCode code = CheckMonitorOption(display, given, &monitor);
            if (code) return code;
        }
    }
    int width = display->width, height = display->height;
    if (requested == DISPMODE_FULLSCREEN) {
        if (top >= 2) width = GetOptIntArg(state, 2, nullptr);
        if (top >= 3) height = GetOptIntArg(state, 3, nullptr);
        if (width == NATIVE || height == NATIVE) {
            // The target monitor is put into the record just for the query and taken out again
            // before the error check, so a failure leaves the display where it was.
            int keep = display->monitor;
            display->monitor = monitor;
            int x = 0, y = 0, monitorWidth = 0, monitorHeight = 0;
            ErrorCode code = GetDisplayMonitor(display, &x, &y, &monitorWidth, &monitorHeight);
            display->monitor = keep;
            if (code) return code;
            if (width == NATIVE) width = monitorWidth;
            if (height == NATIVE) height = monitorHeight;
        }
        // The screen may not be smaller than the display: a 640x480 display is refused a 320x240
        // mode.
        if (width < 1 || height < 1 || width < display->width || height < display->height)
            return ERR_WRONGUSAGE;
    }
    // Read after the size checks, so a refused size leaves the stored backfill options as they
    // were.
    if (top >= 4 && lua_type(state, 4) == TABLE_TYPE) {
        ErrorCode code = ReadBackfillOptions(state, 4, &display->modeOptions.backfill);
        if (code) return code;
    }
    if (monitor != display->monitor) {
        if (display->fullScreen) {
            // Notes the monitor being left, counted from 1 so that 0 can mean none. It must be
            // stored before MoveToMonitor overwrites the index.
            display->modeSwitchMonitor = display->monitor + 1;
            how |= REALIZE_KEEPFULLSCREEN;
        }
        MoveToMonitor(display, monitor);
    }
    // A change back to a window leaves the stored screen size alone.
    if (requested == DISPMODE_FULLSCREEN) {
        display->modeOptions.screenWidth = width;
        display->modeOptions.screenHeight = height;
    }
    display->modeOptions.displayMode = requested;
    return RealizeDisplay(state, display, how);
}
