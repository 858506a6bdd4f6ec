// Opening, closing and realising displays under the dummy video driver: windows, the
// full-screen backfill, mode changes, the first displays at start-up and the error paths of
// OpenDisplay, CloseDisplay and ChangeDisplayMode.
#include "windows_support.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/startup/player.h"

namespace
{

using vxtest::DisplayWindowsTest;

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
    display->flags = DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_FIXED | DISPFLAG_NOHIDE |
                     DISPFLAG_NOCLOSE | DISPFLAG_DISABLEBLANKER | DISPFLAG_ALWAYSONTOP | DISPFLAG_HIDDEN |
                     DISPFLAG_ACTIVE;
    display->autoScale = display->layerScale = display->layersOn = 1;
    display->doubleBuffered = display->hardwareDoubleBuffer = display->fullScreen = 1;
    EXPECT_EQ(DisplayStyleFlags(display), 0x1FFFu);
    display->flags = DISPFLAG_NOCLOSE;
    display->autoScale = display->layerScale = display->layersOn = 0;
    display->doubleBuffered = display->hardwareDoubleBuffer = display->fullScreen = 0;
    EXPECT_EQ(DisplayStyleFlags(display), 0x10u);
}

TEST_F(DisplayWindowsTest, OpenCloseAndReopenAWindow)
{
    DisplayObject *display = MakeDisplay(state, 1, 320, 200);
    display->x = 50;
    display->y = 60;
    display->flags = DISPFLAG_SIZEABLE;
    ASSERT_EQ(Run(OpenDisplayCommand, [&](VmState *s) { PushId(s, display); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    ASSERT_NE(Data(display)->window, nullptr);
    EXPECT_EQ(CurrentDisplay, display);
    EXPECT_EQ(display->x, 50);
    EXPECT_EQ(display->y, 60);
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
    EXPECT_EQ(display->sizeRegions[0].x, 310);
    EXPECT_EQ(display->sizeRegions[0].y, 190);
    EXPECT_NE(display->openTime.seconds + display->openTime.microseconds, 0);

    display->keyStates[5] = 1;
    display->mouseButtons[0] = 1;
    ASSERT_EQ(Run(CloseDisplayCommand, [&](VmState *s) { PushId(s, display); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
    EXPECT_EQ(Data(display)->window, nullptr);
    EXPECT_EQ(display->keyStates[5], 0);
    EXPECT_EQ(display->mouseButtons[0], 0);

    ASSERT_EQ(Run(OpenDisplayCommand, [&](VmState *s) { PushId(s, display); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    ASSERT_NE(Data(display)->window, nullptr);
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
    EXPECT_EQ(display->x, bounds.x + (bounds.w - 200) / 2);
    EXPECT_EQ(display->y, bounds.y + (bounds.h - 100) / 2);
}

TEST_F(DisplayWindowsTest, OpenFlagsSelectActivateAndNoSelect)
{
    DisplayObject *first = MakeDisplay(state, 1, 100, 80);
    DisplayObject *second = MakeDisplay(state, 2, 100, 80, DISPFLAG_ACTIVE);
    CurrentDisplay = first;
    // A number as second argument is the no-select flag.
    ASSERT_EQ(Run(OpenDisplayCommand,
                  [&](VmState *s) {
                      PushId(s, second);
                      lua_pushnumber(s, 1);
                  }),
              0);
    EXPECT_EQ(CurrentDisplay, first);
    EXPECT_EQ(second->activateOnOpen, 1);
    ASSERT_EQ(Run(CloseDisplayCommand, [&](VmState *s) { PushId(s, second); }), 0);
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
    ASSERT_EQ(Run(OpenDisplayCommand, [&](VmState *s) { PushId(s, second); }), 0);
    EXPECT_EQ(CurrentDisplay, second);
}

TEST_F(DisplayWindowsTest, OpenDisplayPositionOptionsAreRelativeToTheMonitor)
{
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
    ASSERT_EQ(Run(OpenDisplayCommand,
                  [&](VmState *s) {
                      PushId(s, display);
                      lua_newtable(s);
                      SetTableInt(s, "x", 30);
                      SetTableInt(s, "y", 40);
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
             SetTableInt(s, "monitor", 0);
         },
         ERR_MONITORRANGE},
        {"monitor beyond the list",
         {},
         [](VmState *s) {
             lua_pushnumber(s, 1);
             lua_newtable(s);
             SetTableInt(s, "monitor", 64);
         },
         ERR_MONITORRANGE},
        {"desktop with autoscale",
         [&] {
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
        if (c.prepare) c.prepare();
        EXPECT_EQ(Run(OpenDisplayCommand, c.push), c.code);
        RecordingDisplay = nullptr;
        display->modeOptions.desktop = 0;
        display->autoScale = 0;
    }
}

TEST_F(DisplayWindowsTest, MonitorAboveOneNeedsANewerApplet)
{
    MakeDisplay(state, 1, 100, 80);
    AppletRecord applet{};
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
    Player.currentApplet = saved;
}

TEST_F(DisplayWindowsTest, CloseDisplayErrors)
{
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    DisplayObject *other = MakeDisplay(state, 2, 100, 80);
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_WRONGUSAGE);
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 7); }), ERR_FINDDISPLAY);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    RecordingDisplay = other;
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_WRONGCMDRECVIDEO);
    RecordingDisplay = nullptr;
    display->hardwareDoubleBuffer = 1;
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_HWDBFREEDISP);
    display->hardwareDoubleBuffer = 0;
    CurrentDisplay = other;
    other->savedHardwareDoubleBuffer = 1;
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_HWDBFREEDISP);
    other->savedHardwareDoubleBuffer = 0;
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    EXPECT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
}

} // namespace
