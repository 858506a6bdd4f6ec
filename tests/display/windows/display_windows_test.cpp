// Opening, closing and realising displays under the dummy video driver: windows, the
// full-screen backfill, mode changes, the first displays at start-up and the error paths of
// OpenDisplay, CloseDisplay and ChangeDisplayMode.
#include "windows_support.h"

#include "common/error_codes.h"
#include "gfx/graphics/pointers.h"
#include "kernel/errors/error_slots.h"
#include "platform/pointers.h"
#include "platform/window_drawing.h"
#include "player/player.h"

namespace
{

using vxtest::DisplayWindowsTest;

// Pushes a display the way a script names it: by its handle if it has one, otherwise by its
// number. Tests can then use either kind without caring which.
void PushId(VmState *s, DisplayObject *display)
{
    if (display->header.handle)
        lua_pushlightuserdata(s, display->header.handle);
    else
        lua_pushnumber(s, display->header.id);
}

TEST_F(DisplayWindowsTest, StyleWordHasOneBitPerFlagAndState)
{
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    EXPECT_EQ(DisplayStyleFlags(display), 0u);
    // Everything that feeds the style word is switched on at once. The result must be the thirteen
    // low bits with nothing above them.
    display->flags = DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_FIXED | DISPFLAG_NOHIDE |
                     DISPFLAG_NOCLOSE | DISPFLAG_DISABLEBLANKER | DISPFLAG_ALWAYSONTOP | DISPFLAG_HIDDEN |
                     DISPFLAG_ACTIVE;
    display->autoScale = display->layerScale = display->layersOn = 1;
    display->doubleBuffered = display->hardwareDoubleBuffer = display->fullScreen = 1;
    EXPECT_EQ(DisplayStyleFlags(display), 0x1FFFu);
    display->flags = DISPFLAG_NOCLOSE;
    display->autoScale = display->layerScale = display->layersOn = 0;
    display->doubleBuffered = display->hardwareDoubleBuffer = display->fullScreen = 0;
    // With NOCLOSE as the only input left, just its own bit may remain, which shows that the
    // states cleared above leave nothing behind.
    EXPECT_EQ(DisplayStyleFlags(display), 0x10u);
}

TEST_F(DisplayWindowsTest, OpenCloseAndReopenAWindow)
{
    DisplayObject *display = MakeDisplay(state, 1, 320, 200);
    display->x = 50;
    display->y = 60;
    display->flags = DISPFLAG_SIZEABLE;
    // Goes through the script command, which also selects the display. RealizeDisplay, used
    // directly in other tests, takes the display object itself.
    ASSERT_EQ(Run(OpenDisplayCommand, [&](VmState *s) { PushId(s, display); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    ASSERT_NE(Data(display)->window, nullptr);
    EXPECT_EQ(CurrentDisplay, display);
    EXPECT_EQ(display->x, 50);
    EXPECT_EQ(display->y, 60);
    // After opening, x and y are absolute desktop coordinates, so the relative mark is gone.
    EXPECT_EQ(display->xRelativeToMonitor, 0);
    EXPECT_EQ(display->bordersKnown, 1);
    int w = 0, h = 0;
    SDL_GetWindowSize(Data(display)->window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // The default regions: a drag bar along the top and a size grip in the corner.
    EXPECT_EQ(display->dragRegionCount, 1);
    EXPECT_EQ(display->dragRegions[0].width, 320);
    EXPECT_EQ(display->dragRegions[0].height, 15);
    // The grip starts 10 pixels in from the lower right corner: 320 - 10 = 310 and 200 - 10 = 190.
    EXPECT_EQ(display->sizeRegions[0].x, 310);
    EXPECT_EQ(display->sizeRegions[0].y, 190);
    // The two parts are added, so the check also holds when just one of them is zero.
    EXPECT_NE(display->openTime.seconds + display->openTime.microseconds, 0);

    // Pretends that a key and a mouse button are held down. Closing must clear them, or they would
    // still count as pressed when the window opens again.
    display->keyStates[5] = 1;
    display->mouseButtons[0] = 1;
    ASSERT_EQ(Run(CloseDisplayCommand, [&](VmState *s) { PushId(s, display); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
    // Only the SDL window goes. The platform data stays with the display, which is why it can
    // still be asked here and can be opened again.
    EXPECT_EQ(Data(display)->window, nullptr);
    EXPECT_EQ(display->keyStates[5], 0);
    EXPECT_EQ(display->mouseButtons[0], 0);

    ASSERT_EQ(Run(OpenDisplayCommand, [&](VmState *s) { PushId(s, display); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    ASSERT_NE(Data(display)->window, nullptr);
    // The second window must have the display's size again, not a size of its own.
    SDL_GetWindowSize(Data(display)->window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
}

TEST_F(DisplayWindowsTest, CentredWindowIsResolvedAgainstTheMonitor)
{
    DisplayObject *display = MakeDisplay(state, 0, 200, 100);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    // No position was set, so the display is centred on the monitor. On a monitor 1024 wide that
    // starts at 0, x is (1024 - 200) / 2 = 412.
    EXPECT_EQ(display->x, bounds.x + (bounds.w - 200) / 2);
    EXPECT_EQ(display->y, bounds.y + (bounds.h - 100) / 2);
}

TEST_F(DisplayWindowsTest, OpenFlagsSelectActivateAndNoSelect)
{
    DisplayObject *first = MakeDisplay(state, 1, 100, 80);
    DisplayObject *second = MakeDisplay(state, 2, 100, 80, DISPFLAG_ACTIVE);
    // Another display is current beforehand, so a wrong selection would show.
    CurrentDisplay = first;
    // A number as second argument is the no-select flag.
    ASSERT_EQ(Run(OpenDisplayCommand,
                  [&](VmState *s) {
                      PushId(s, second);
                      lua_pushnumber(s, 1);
                  }),
              0);
    EXPECT_EQ(CurrentDisplay, first);
    // Activation follows the ACTIVE flag and is separate from selection: the window is activated
    // although the display was not selected.
    EXPECT_EQ(second->activateOnOpen, 1);
    ASSERT_EQ(Run(CloseDisplayCommand, [&](VmState *s) { PushId(s, second); }), 0);
    // Closing resets this, so the next open has to work it out again from the flags.
    EXPECT_EQ(second->activateOnOpen, 0);
    // A table with noselect, and a display without `active` opens without activation.
    second->flags = 0;
    ASSERT_EQ(Run(OpenDisplayCommand,
                  [&](VmState *s) {
                      PushId(s, second);
                      lua_newtable(s);
                      SetTableInt(s, "noselect", 1);
                  }),
              0);
    EXPECT_EQ(CurrentDisplay, first);
    EXPECT_EQ(second->activateOnOpen, 0);
    ASSERT_EQ(Run(CloseDisplayCommand, [&](VmState *s) { PushId(s, second); }), 0);
    // Without a second argument the open selects the display.
    ASSERT_EQ(Run(OpenDisplayCommand, [&](VmState *s) { PushId(s, second); }), 0);
    EXPECT_EQ(CurrentDisplay, second);
}

TEST_F(DisplayWindowsTest, OpenDisplayPositionOptionsAreRelativeToTheMonitor)
{
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    // Marks the stored position as absolute. The x and y options below are taken relative to the
    // monitor all the same.
    display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
    ASSERT_EQ(Run(OpenDisplayCommand,
                  [&](VmState *s) {
                      PushId(s, display);
                      lua_newtable(s);
                      SetTableInt(s, "x", 30);
                      SetTableInt(s, "y", 40);
                      // Scripts count monitors from 1, SDL from 0: monitor 1 here is SDL display 0
                      // below.
                      SetTableInt(s, "monitor", 1);
                  }),
              0);
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    EXPECT_EQ(display->x, bounds.x + 30);
    EXPECT_EQ(display->y, bounds.y + 40);
}

TEST_F(DisplayWindowsTest, OpenDisplayErrors)
{
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    // One row per error: an optional step that sets up the state, the arguments to push and the
    // code expected. All rows share one display and run from top to bottom.
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<void(VmState *)> push;
        ErrorCode code;
    } cases[] = {
        {"unknown number", {}, [](VmState *s) { lua_pushnumber(s, 9); }, ERR_FINDDISPLAY},
        {"unknown handle", {}, [](VmState *s) { lua_pushlightuserdata(s, &s); }, ERR_FINDARRAY},
        {"recording", [&] { RecordingDisplay = display; }, [](VmState *s) { lua_pushnumber(s, 1); },
         ERR_WRONGCMDRECVIDEO},
        {"monitor 0",
         {},
         [](VmState *s) {
             lua_pushnumber(s, 1);
             lua_newtable(s);
             // Just below the first valid number, as monitors count from 1.
             SetTableInt(s, "monitor", 0);
         },
         ERR_MONITORRANGE},
        {"monitor beyond the list",
         {},
         [](VmState *s) {
             lua_pushnumber(s, 1);
             lua_newtable(s);
             // The upper end of the check, which goes by the monitors that exist.
             SetTableInt(s, "monitor", 64);
         },
         ERR_MONITORRANGE},
        {"desktop with autoscale",
         [&] {
             // Each of the two settings is allowed by itself in other tests. Only together do they
             // give this error, and the loop resets both afterwards.
             display->modeOptions.desktop = 1;
             display->autoScale = 1;
         },
         [](VmState *s) { lua_pushnumber(s, 1); }, ERR_DDAUTOSCALE},
        {"already open", [&] { ASSERT_EQ(RealizeDisplay(state, display, 0), 0); },
         [](VmState *s) { lua_pushnumber(s, 1); }, ERR_WRONGUSAGE},
        {"minimised", [&] { display->state = DISPSTATE_MINIMIZED; }, [](VmState *s) { lua_pushnumber(s, 1); },
         ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without a setup step hold an empty function, and calling that would throw.
        if (c.prepare) c.prepare();
        EXPECT_EQ(Run(OpenDisplayCommand, c.push), c.code);
        // Undoes what a row prepared, except for the display's state. Rows that open or minimise
        // the display must therefore stay at the end.
        RecordingDisplay = nullptr;
        display->modeOptions.desktop = 0;
        display->autoScale = 0;
    }
}

TEST_F(DisplayWindowsTest, MonitorAboveOneNeedsANewerApplet)
{
    MakeDisplay(state, 1, 100, 80);
    AppletRecord applet{};
    // Marks the version below as one to go by. With major version 5, asking for monitor 2 is
    // refused with ERR_OLDAPPLET.
    applet.versionKnown = 1;
    applet.versionMajor = 5;
    AppletRecord *saved = Player.currentApplet;
    Player.currentApplet = &applet;
    EXPECT_EQ(Run(OpenDisplayCommand,
                  [](VmState *s) {
                      lua_pushnumber(s, 1);
                      lua_newtable(s);
                      SetTableInt(s, "monitor", 2);
                  }),
              ERR_OLDAPPLET);
    // Put back because `applet` is a local record and the player would otherwise keep a pointer to
    // it.
    Player.currentApplet = saved;
}

TEST_F(DisplayWindowsTest, CloseDisplayErrors)
{
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    DisplayObject *other = MakeDisplay(state, 2, 100, 80);
    // The display exists but has no open window, which is a different error from the unknown
    // number on the next line.
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_WRONGUSAGE);
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 7); }), ERR_FINDDISPLAY);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // The recording runs on the other display, yet closing this one is refused too.
    RecordingDisplay = other;
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_WRONGCMDRECVIDEO);
    RecordingDisplay = nullptr;
    display->hardwareDoubleBuffer = 1;
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_HWDBFREEDISP);
    display->hardwareDoubleBuffer = 0;
    // Hardware double buffering also blocks the close when it is only saved on the current
    // display, even though a different display is to be closed.
    CurrentDisplay = other;
    other->savedHardwareDoubleBuffer = 1;
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_HWDBFREEDISP);
    other->savedHardwareDoubleBuffer = 0;
    // None of the refused calls may have closed the display. With the obstacles gone the same call
    // succeeds.
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
}

} // namespace

namespace
{

using vxtest::DisplayWindowsTest;

void PushNumber(VmState *s, double n)
{
    lua_pushnumber(s, n);
}

// The area of the first monitor. The check is an EXPECT because GoogleTest's ASSERT macros cannot
// be used in a function that returns a value. If it fails, the zeroed rectangle is returned.
SDL_Rect MonitorBounds()
{
    SDL_Rect bounds{0, 0, 0, 0};
    EXPECT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    return bounds;
}

// Follows a full-screen display through its whole life: the flags and screen size it takes, the
// picture in the middle of the back store, the backfill display behind it, and what closing puts
// back.
TEST_F(DisplayWindowsTest, FullScreenCentresThePictureInABlackBackfill)
{
    DisplayObject *display = MakeDisplay(state, 1, 320, 200);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    ASSERT_EQ(Run(OpenDisplayCommand, [](VmState *s) { PushNumber(s, 1); }), 0);
    SDL_Rect monitor = MonitorBounds();
    EXPECT_EQ(display->fullScreen, 1);
    EXPECT_EQ(display->flags & (DISPFLAG_BORDERLESS | DISPFLAG_FIXED), DISPFLAG_BORDERLESS | DISPFLAG_FIXED);
    // No screen size was asked for, so the monitor's own size is taken.
    EXPECT_EQ(display->modeOptions.screenWidth, monitor.w);
    EXPECT_EQ(display->modeOptions.screenHeight, monitor.h);
    // No backfill style was given: black, with the title bar hidden.
    EXPECT_EQ(display->modeOptions.backfill.type, 1);
    EXPECT_EQ(display->modeOptions.backfill.color, 0);
    EXPECT_EQ(display->modeOptions.backfill.hideTitleBar, 1);

    OsDisplayData *data = Data(display);
    // Stops the test on null, as the next line reads through the pointer.
    ASSERT_NE(data->backStore, nullptr);
    int storeWidth = data->backStore->w, storeHeight = data->backStore->h;
    // No mode switch is needed for the monitor's own size: the window covers the monitor.
    EXPECT_EQ(data->switchMode, 0);
    EXPECT_EQ(storeWidth, monitor.w);
    EXPECT_EQ(storeHeight, monitor.h);
    // The picture is centred in the store. With a store of 1024x768 the offsets would be (1024 -
    // 320) / 2 = 352 and (768 - 200) / 2 = 284.
    EXPECT_EQ(data->offsetX, (storeWidth - 320) / 2);
    EXPECT_EQ(data->offsetY, (storeHeight - 200) / 2);
    // Drawing uses the display's own coordinates, so (0, 0) has to land at the offset. The colour
    // has no alpha part, and the store shows it fully opaque as 0xFFCC2211.
    ASSERT_EQ(OsWindowFillRect(display, 0, 0, 320, 200, 0xCC2211, 0), 0);
    EXPECT_EQ(StorePixel(display, data->offsetX, data->offsetY), 0xFFCC2211u);
    // The last pixel of the picture, at 319 and 199, guards against a fill that is one too short.
    EXPECT_EQ(StorePixel(display, data->offsetX + 319, data->offsetY + 199), 0xFFCC2211u);
    // There is a margin to look at only if the monitor is wider than the picture. Otherwise the
    // pixel to the left would lie outside the store.
    if (data->offsetX > 0) {
        EXPECT_EQ(StorePixel(display, data->offsetX - 1, data->offsetY), 0xFF000000u);
        EXPECT_EQ(StorePixel(display, 0, 0), 0xFF000000u);
        EXPECT_EQ(StorePixel(display, data->offsetX + 320, data->offsetY + 199), 0xFF000000u);
    }

    // The backfill display stands behind it and goes with it.
    EXPECT_EQ(CreateCalls(), 1);
    DisplayObject *backfill = nullptr;
    ASSERT_EQ(FindDisplay(display->backfillDisplayId, &backfill), 0);
    EXPECT_EQ(backfill->backfillDisplay, 1);
    EXPECT_EQ(backfill->parentDisplay, display);
    EXPECT_EQ(backfill->fullScreen, 1);
    EXPECT_EQ(backfill->state, DISPSTATE_OPEN);
    // The backfill opens without being activated, unlike a display that is meant to take input.
    EXPECT_EQ(backfill->activateOnOpen, 0);
    // Stored counting from 0, although scripts count from 1.
    EXPECT_EQ(backfill->monitor, 0);

    // Closing the one display has to take the backfill with it and clear the full-screen marks,
    // ready for another open.
    ASSERT_EQ(Run(CloseDisplayCommand, [](VmState *s) { PushNumber(s, 1); }), 0);
    EXPECT_EQ(display->fullScreen, 0);
    EXPECT_EQ(BackfillDisplayCount(), 0);
    EXPECT_EQ(display->backfillDisplayId.handle, nullptr);
    EXPECT_EQ(Data(display)->switchMode, 0);
}

TEST_F(DisplayWindowsTest, FullScreenKeepsAGivenBackfillColour)
{
    DisplayObject *display = MakeDisplay(state, 1, 200, 100);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    // The record is initialised first and then filled, because initialising it afterwards would
    // wipe the type and colour.
    InitBackfillRecord(&display->modeOptions.backfill);
    display->modeOptions.backfill.type = 1;
    display->modeOptions.backfill.color = 0x204080;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // The hidden title bar belongs to the default backfill only. A backfill given by the caller
    // keeps its own setting.
    EXPECT_EQ(display->modeOptions.backfill.hideTitleBar, 0);
    EXPECT_EQ(StorePixel(display, 0, 0), 0xFF204080u);
    // The mode follows `hideTitleBar`: 1 while it is off and 2 once it is set.
    EXPECT_EQ(FullScreenUIMode(display, &display->modeOptions.backfill), 1);
    display->modeOptions.backfill.hideTitleBar = 1;
    EXPECT_EQ(FullScreenUIMode(display, &display->modeOptions.backfill), 2);
}

TEST_F(DisplayWindowsTest, SecondFullScreenOnTheSameMonitorIsRefused)
{
    DisplayObject *first = MakeDisplay(state, 1, 200, 100);
    DisplayObject *second = MakeDisplay(state, 2, 200, 100);
    // Neither display names a monitor, so both end up wanting the same one.
    first->modeOptions.displayMode = second->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    ASSERT_EQ(RealizeDisplay(state, first, 0), 0);
    EXPECT_EQ(Run(OpenDisplayCommand, [](VmState *s) { PushNumber(s, 2); }), ERR_MONITORFULLSCREEN);
    EXPECT_EQ(GetErrorNumber(), 1);
    EXPECT_EQ(second->state, DISPSTATE_CLOSED);
    // The refusal must leave the second display untouched. The single backfill counted below
    // belongs to the first.
    EXPECT_EQ(second->fullScreen, 0);
    EXPECT_EQ(BackfillDisplayCount(), 1);
}

TEST_F(DisplayWindowsTest, ScreenSizeDropsBordersOnlyWhenThatMakesItFit)
{
    DisplayObject *display = MakeDisplay(state, 1, 300, 200);
    display->modeOptions.screenWidth = 320;
    display->modeOptions.screenHeight = 240;
    // The 320x240 screen holds the 300x200 display, so nothing has to change.
    SettleFullScreenSize(display, 1024, 768);
    EXPECT_EQ(display->modeOptions.screenWidth, 320);
    EXPECT_EQ(display->modeOptions.screenHeight, 240);
    // Smaller than the display: the missing side grows to what is needed.
    display->modeOptions.screenWidth = 0;
    display->modeOptions.screenHeight = 150;
    // Each side is settled by itself: the unset width 0 becomes the full 1024, while 150 is too
    // low for the display and is raised to 200.
    SettleFullScreenSize(display, 1024, 768);
    EXPECT_EQ(display->modeOptions.screenWidth, 1024);
    EXPECT_EQ(display->modeOptions.screenHeight, 200);
}

TEST_F(DisplayWindowsTest, ChangeDisplayModeGoesFullScreenAndBackToThePlacement)
{
    DisplayObject *display = MakeDisplay(state, 1, 300, 200, DISPFLAG_SIZEABLE);
    display->x = 50;
    display->y = 60;
    ASSERT_EQ(Run(OpenDisplayCommand, [](VmState *s) { PushNumber(s, 1); }), 0);
    // Kept so that an unchanged pointer can prove that the window was not closed and opened again.
    SDL_Window *window = Data(display)->window;
    // Windowed on a windowed display changes nothing.
    EXPECT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_WINDOWED); }), 0);
    EXPECT_EQ(Data(display)->window, window);

    ASSERT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_FULLSCREEN); }), 0);
    EXPECT_EQ(display->fullScreen, 1);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    // The windowed placement is saved on the way into full screen. Going back to a window uses it
    // up, and the mark returns to 0.
    EXPECT_EQ(display->windowedSaved, 1);
    EXPECT_EQ(display->windowedX, 50);
    // Full screen swaps SIZEABLE for BORDERLESS and FIXED. The original flags must come back
    // later, so they cannot simply be overwritten.
    EXPECT_EQ(display->flags & (DISPFLAG_SIZEABLE | DISPFLAG_BORDERLESS | DISPFLAG_FIXED),
              DISPFLAG_BORDERLESS | DISPFLAG_FIXED);
    EXPECT_EQ(BackfillDisplayCount(), 1);
    EXPECT_EQ(display->activateOnOpen, 1);

    ASSERT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_WINDOWED); }), 0);
    EXPECT_EQ(display->fullScreen, 0);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    EXPECT_EQ(BackfillDisplayCount(), 0);
    EXPECT_EQ(display->windowedSaved, 0);
    EXPECT_EQ(display->flags & (DISPFLAG_SIZEABLE | DISPFLAG_BORDERLESS | DISPFLAG_FIXED), DISPFLAG_SIZEABLE);
    EXPECT_EQ(display->x, 50);
    EXPECT_EQ(display->y, 60);
    int x = 0, y = 0, w = 0, h = 0;
    // Asks SDL as well, because the display's fields could be right while the real window is
    // somewhere else.
    SDL_GetWindowPosition(Data(display)->window, &x, &y);
    SDL_GetWindowSize(Data(display)->window, &w, &h);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // Without a backfill around the picture, drawing has to start at the window's corner again.
    EXPECT_EQ(Data(display)->offsetX, 0);
}

TEST_F(DisplayWindowsTest, PlatformModeSwitchRealisesAndKeepsTheSize)
{
    DisplayObject *display = MakeDisplay(state, 1, 240, 160);
    display->x = 70;
    display->y = 80;
    display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // The pump's road: the mode is set, then the display is realised live.
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    // REALIZE_LIVE is for a display that is already open: its window is rebuilt for the new mode
    // without a close command from the script.
    ASSERT_EQ(RealizeDisplay(state, display, REALIZE_MONITORFROMWINDOW | REALIZE_LIVE), 0);
    EXPECT_EQ(display->fullScreen, 1);
    // These are the size of the picture and must not turn into the size of the screen.
    EXPECT_EQ(display->width, 240);
    EXPECT_EQ(display->height, 160);
    // Full screen again at the same screen size does nothing.
    SDL_Window *window = Data(display)->window;
    ASSERT_EQ(RealizeDisplay(state, display, REALIZE_LIVE), 0);
    // The same window pointer shows that the repeated request did not rebuild anything.
    EXPECT_EQ(Data(display)->window, window);
    display->modeOptions.displayMode = DISPMODE_WINDOWED;
    ASSERT_EQ(RealizeDisplay(state, display, REALIZE_MONITORFROMWINDOW | REALIZE_LIVE), 0);
    EXPECT_EQ(display->fullScreen, 0);
    EXPECT_EQ(display->x, 70);
    EXPECT_EQ(display->y, 80);
    EXPECT_EQ(display->width, 240);
    EXPECT_EQ(display->height, 160);
}

TEST_F(DisplayWindowsTest, ModeSwitchOfTheWindowSystemWorksWithoutAVm)
{
    DisplayObject *display = MakeDisplay(state, 1, 240, 160);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    // The null VM stands for a mode switch that does not come from a script.
    ASSERT_EQ(RealizeDisplay(nullptr, display, REALIZE_MONITORFROMWINDOW | REALIZE_LIVE), 0);
    EXPECT_EQ(display->fullScreen, 1);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    // No create command can run without a VM, so there is no backfill display. The area around the
    // picture in the display's own back store must still be black.
    EXPECT_EQ(CreateCalls(), 0);
    EXPECT_EQ(StorePixel(display, 0, 0), 0xFF000000u);
    display->modeOptions.displayMode = DISPMODE_WINDOWED;
    ASSERT_EQ(RealizeDisplay(nullptr, display, REALIZE_MONITORFROMWINDOW | REALIZE_LIVE), 0);
    EXPECT_EQ(display->fullScreen, 0);
}

TEST_F(DisplayWindowsTest, FakeFullScreenIsABorderlessWindowOverABackfill)
{
    DisplayObject *display = MakeDisplay(state, 1, 240, 160, DISPFLAG_SIZEABLE);
    display->modeOptions.displayMode = DISPMODE_FAKEFULLSCREEN;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    EXPECT_EQ(display->fakeFullScreen, 1);
    // Fake full screen has a mark of its own and must not set the real one.
    EXPECT_EQ(display->fullScreen, 0);
    EXPECT_NE(display->flags & DISPFLAG_BORDERLESS, 0u);
    EXPECT_NE(display->flags & DISPFLAG_FIXED, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(Data(display)->window, &w, &h);
    // The window keeps the picture's size. Covering the rest of the monitor is left to the
    // backfill display behind it.
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    DisplayObject *backfill = nullptr;
    ASSERT_EQ(FindDisplay(display->backfillDisplayId, &backfill), 0);
    EXPECT_EQ(backfill->fakeFullScreen, 1);
    EXPECT_EQ(backfill->state, DISPSTATE_OPEN);
}

TEST_F(DisplayWindowsTest, PointerIsHiddenOnlyWhereTheFlagsSaySo)
{
    DisplayObject *window = MakeDisplay(state, 1, 100, 80, DISPFLAG_HIDEPOINTER);
    ASSERT_EQ(RealizeDisplay(state, window, 0), 0);
    // The HIDEPOINTER flag counts only in full screen, so a normal window with it still shows its
    // pointer.
    EXPECT_EQ(Data(window)->pointerHidden, 0);
    DisplayObject *full = MakeDisplay(state, 2, 100, 80, DISPFLAG_HIDEPOINTER);
    full->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    ASSERT_EQ(RealizeDisplay(state, full, 0), 0);
    EXPECT_EQ(Data(full)->pointerHidden, 1);
    DisplayObject *hiddenByScript = MakeDisplay(state, 3, 100, 80);
    // This field, unlike the flag, hides the pointer in a window too.
    hiddenByScript->hidePointer = 1;
    ASSERT_EQ(RealizeDisplay(state, hiddenByScript, 0), 0);
    EXPECT_EQ(Data(hiddenByScript)->pointerHidden, 1);
}

TEST_F(DisplayWindowsTest, AWindowOpensWithTheDisplaysOwnPointer)
{
    // The dummy driver makes no cursors: a pointer record without one stands in.
    OsPointer native{nullptr, 0};
    PointerImage image{};
    // Points to a local record, so both the display and its platform data have to let go of it
    // before the test ends.
    image.platformPointer = &native;
    image.kind = POINTERKIND_CUSTOM;
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    display->customPointer = &image;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    EXPECT_EQ(Data(display)->pointer, &native);
    EXPECT_EQ(Data(display)->pointerHidden, 0);
    // Takes out both pointers to the local records, so that later cleanup does not reach them.
    display->customPointer = nullptr;
    Data(display)->pointer = OsArrowCursor();
}

TEST_F(DisplayWindowsTest, ChangeDisplayModeErrors)
{
    DisplayObject *display = MakeDisplay(state, 1, 300, 200);
    EXPECT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_FULLSCREEN); }),
              ERR_CLOSEDDISPLAY);
    // A current display that is closed gives the same error as having no current display at all.
    CurrentDisplay = display;
    EXPECT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_FULLSCREEN); }),
              ERR_CLOSEDDISPLAY);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // Every row must fail and leave the display as it was, so the rows do not depend on one
    // another.
    struct Case {
        const char *name;
        std::function<void(VmState *)> push;
        ErrorCode code;
    } cases[] = {
        {"ask is no mode here", [](VmState *s) { PushNumber(s, DISPMODE_ASK); }, ERR_WRONGUSAGE},
        {"narrower than the display",
         [](VmState *s) {
             PushNumber(s, DISPMODE_FULLSCREEN);
             // One less than the display's width of 300, with a height that just fits, so the
             // width alone causes the error.
             PushNumber(s, 299);
             PushNumber(s, 200);
         },
         ERR_WRONGUSAGE},
        {"zero height",
         [](VmState *s) {
             PushNumber(s, DISPMODE_FULLSCREEN);
             PushNumber(s, 640);
             PushNumber(s, 0);
         },
         ERR_WRONGUSAGE},
        {"monitor 0",
         [](VmState *s) {
             PushNumber(s, DISPMODE_FULLSCREEN);
             // A size that fits, which leaves the monitor number as the only thing wrong.
             PushNumber(s, 640);
             PushNumber(s, 480);
             lua_newtable(s);
             SetTableInt(s, "monitor", 0);
         },
         ERR_MONITORRANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(ChangeDisplayModeCommand, c.push), c.code);
        // A refused change must not have closed the window on its way to the error.
        EXPECT_EQ(display->state, DISPSTATE_OPEN);
        EXPECT_EQ(display->fullScreen, 0);
    }
    RecordingDisplay = display;
    EXPECT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_FULLSCREEN); }),
              ERR_WRONGCMDRECVIDEO);
    RecordingDisplay = nullptr;
    // NATIVE takes the monitor's size.
    ASSERT_EQ(Run(ChangeDisplayModeCommand,
                  [](VmState *s) {
                      PushNumber(s, DISPMODE_FULLSCREEN);
                      // The script constant NATIVE as a number. It is passed for both sides and
                      // replaced by the monitor's width and height.
                      PushNumber(s, -110000);
                      PushNumber(s, -110000);
                  }),
              0);
    SDL_Rect monitor = MonitorBounds();
    EXPECT_EQ(display->modeOptions.screenWidth, monitor.w);
    EXPECT_EQ(display->modeOptions.screenHeight, monitor.h);
}

TEST_F(DisplayWindowsTest, OtherScreenSizesSwitchTheModeUntilTheWindowGoes)
{
    DisplayObject *display = MakeDisplay(state, 1, 300, 200);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    CurrentDisplay = display;
    SDL_Rect monitor = MonitorBounds();
    // Picks a width that is certain to differ from the monitor's, so that a mode switch is needed
    // whatever the monitor is.
    int width = monitor.w == 640 ? 800 : 640;
    ASSERT_EQ(Run(ChangeDisplayModeCommand,
                  [&](VmState *s) {
                      PushNumber(s, DISPMODE_FULLSCREEN);
                      PushNumber(s, width);
                      PushNumber(s, 480);
                  }),
              0);
    EXPECT_EQ(display->fullScreen, 1);
    EXPECT_EQ(Data(display)->switchMode, 1);
    ASSERT_EQ(Run(ChangeDisplayModeCommand, [](VmState *s) { PushNumber(s, DISPMODE_WINDOWED); }), 0);
    // The mark must go together with the full-screen window, or the display would still count as
    // having switched the mode.
    EXPECT_EQ(Data(display)->switchMode, 0);
    EXPECT_EQ(display->fullScreen, 0);
}

TEST_F(DisplayWindowsTest, FullScreenScaleBecomesAMonitorSizedWindow)
{
    DisplayObject *display = MakeDisplay(state, 1, 320, 240, DISPFLAG_SIZEABLE);
    display->modeOptions.displayMode = DISPMODE_FULLSCREENSCALE;
    // Called directly on a closed display: it only rewrites the settings, and no window is needed.
    ApplyFullScreenScale(display);
    SDL_Rect monitor = MonitorBounds();
    // The mode is turned into a windowed one, and `fullScreenScale` remembers where it came from.
    EXPECT_EQ(display->modeOptions.displayMode, DISPMODE_WINDOWED);
    EXPECT_EQ(display->fullScreenScale, 1);
    EXPECT_EQ(display->autoScale, 1);
    EXPECT_EQ(display->scaledWidth, monitor.w);
    EXPECT_EQ(display->scaledHeight, monitor.h);
    EXPECT_EQ(display->modeOptions.backfill.hideTitleBar, 1);
    EXPECT_NE(display->flags & DISPFLAG_BORDERLESS, 0u);

    // A display that may not use the scale engine cannot be stretched. The monitor's size goes
    // into its restore size instead, and the scaled size stays 0.
    DisplayObject *plain = MakeDisplay(state, 2, 320, 240, DISPFLAG_NOSCALEENGINE);
    plain->modeOptions.displayMode = DISPMODE_FULLSCREENSCALE;
    ApplyFullScreenScale(plain);
    EXPECT_EQ(plain->autoScale, 0);
    EXPECT_EQ(plain->scaledWidth, 0);
    EXPECT_EQ(plain->restoreWidth, monitor.w);
    EXPECT_EQ(plain->restoreHeight, monitor.h);

    // Other modes are left alone.
    DisplayObject *window = MakeDisplay(state, 3, 320, 240);
    ApplyFullScreenScale(window);
    EXPECT_EQ(window->fullScreenScale, 0);
    EXPECT_EQ(window->scaledWidth, 0);
}

TEST_F(DisplayWindowsTest, DesktopDisplayTakesItsFixedFlags)
{
    DisplayObject *display =
        MakeDisplay(state, 1, 100, 80, DISPFLAG_SIZEABLE | uint32_t{DISPFLAG_DISABLEBLANKER});
    display->modeOptions.desktop = 1;
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // The display's own flags are replaced by a fixed set. Of those given here, DISABLEBLANKER is
    // carried over separately.
    EXPECT_EQ(display->flags, 0x40042du | DISPFLAG_DISABLEBLANKER);
    // The full-screen request is overruled: a desktop display is always realised as a window and
    // gets no backfill.
    EXPECT_EQ(display->modeOptions.displayMode, DISPMODE_WINDOWED);
    EXPECT_EQ(display->fullScreen, 0);
    EXPECT_EQ(BackfillDisplayCount(), 0);
}

TEST_F(DisplayWindowsTest, InitialDisplaysOpenAllButHiddenOnesAndSelectTheActive)
{
    DisplayObject *first = MakeDisplay(state, 1, 200, 100);
    // Made before the other active display and flagged active too, so the test shows that a hidden
    // display cannot win the selection.
    DisplayObject *hidden = MakeDisplay(state, 2, 200, 100, DISPFLAG_HIDDEN | DISPFLAG_ACTIVE);
    DisplayObject *active = MakeDisplay(state, 3, 200, 100, DISPFLAG_ACTIVE);
    CmdLineRecord cmdline{};
    cmdline.quiet = 1;
    ASSERT_EQ(OpenInitialDisplays(state, nullptr, &cmdline), 0);
    EXPECT_EQ(first->state, DISPSTATE_OPEN);
    EXPECT_EQ(active->state, DISPSTATE_OPEN);
    EXPECT_EQ(hidden->state, DISPSTATE_CLOSED);
    // Both visible displays open, but only the one flagged ACTIVE is activated.
    EXPECT_EQ(first->activateOnOpen, 0);
    EXPECT_EQ(active->activateOnOpen, 1);
    EXPECT_EQ(CurrentDisplay, active);
    ASSERT_NE(Data(first)->window, nullptr);
    ASSERT_NE(Data(active)->window, nullptr);
    EXPECT_EQ(Data(hidden)->window, nullptr);
    // The hidden one opens on request.
    ASSERT_EQ(Run(OpenDisplayCommand, [](VmState *s) { PushNumber(s, 2); }), 0);
    EXPECT_EQ(hidden->state, DISPSTATE_OPEN);
}

TEST_F(DisplayWindowsTest, InitialDisplaysWithoutActiveSelectDisplayOne)
{
    // Display 2 is made first on purpose, so that display 1 can be selected only for its number
    // and not for being the first one made.
    DisplayObject *second = MakeDisplay(state, 2, 200, 100);
    DisplayObject *first = MakeDisplay(state, 1, 200, 100);
    CmdLineRecord cmdline{};
    ASSERT_EQ(OpenInitialDisplays(state, nullptr, &cmdline), 0);
    EXPECT_EQ(second->state, DISPSTATE_OPEN);
    EXPECT_EQ(first->state, DISPSTATE_OPEN);
    EXPECT_EQ(CurrentDisplay, first);
}

} // namespace
