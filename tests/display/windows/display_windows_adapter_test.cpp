// Opening and closing through a display adapter, the backfill objects, the placement that
// `rememberposition` keeps, restore sizes, fitted scaling and hardware displays.
#include "display/adapter/installed_adapter.h"
#include "windows_support.h"

#include "common/error_codes.h"
#include "platform/test_util.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"
#include "vm/auxlib.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace
{

using vxtest::DisplayWindowsTest;

// What the fake adapter was asked.
struct AdapterLog {
    // A copy of the text, so the log does not depend on how long the caller's pointer stays valid.
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t style = 0;
    // Tag number to value, from the latest open. Use count() to check that a tag was not sent,
    // because operator[] adds a missing one with the value 0.
    std::map<int, uintptr_t> tags;
    void *closed = nullptr;
    // Counts refused opens too, since FakeOpen raises it before it looks at `refuse`.
    int opens = 0;
    bool refuse = false;
};
// The adapter's entries are plain functions without a context argument, so what they record has to
// be global. SetUp resets it for each test.
AdapterLog Log;
// Only its address matters: it is the window handle that FakeOpen gives out and that the tests
// compare with.
int AdapterHandle;

// All four sides differ, so a mix-up of sides would show. The sums are 2 + 3 = 5 across and 20 + 4
// = 24 down.
int FakeBorders(uint32_t style, int *left, int *right, int *top, int *bottom)
{
    // For a borderless window the outputs are not written, so the zero borders a test then sees
    // come from the caller's side.
    if (style & DISPSTYLE_BORDERLESS) return 0;
    *left = 2;
    *right = 3;
    *top = 20;
    *bottom = 4;
    return 0;
}

// Records its arguments, then either refuses or hands out the address of AdapterHandle. On success
// it also writes 7 through the pointer carried in OPENDISPTAG_OUTPUT1, which the first test finds
// again in `adapterOutputs[0]`.
void *FakeOpen(const char *title, int x, int y, int width, int height, uint32_t style, vxTagItem *tags)
{
    Log.opens++;
    Log.title = title;
    Log.x = x;
    Log.y = y;
    Log.width = width;
    Log.height = height;
    Log.style = style;
    // Without this a tag from an earlier open would still be there and spoil the checks for absent
    // tags.
    Log.tags.clear();
    // The tag list has no length: an entry with tag 0 ends it.
    for (vxTagItem *t = tags; t->tag; t++)
        Log.tags[static_cast<int>(t->tag)] = t->value;
    // The refusal comes after the recording, so a test can still see what was asked for.
    if (Log.refuse) return nullptr;
    *reinterpret_cast<uint32_t *>(Log.tags[OPENDISPTAG_OUTPUT1]) = 7;
    return &AdapterHandle;
}

int FakeClose(void *handle)
{
    Log.closed = handle;
    return 0;
}

// Puts the three fake functions into a PluginInfo and lets displays open through it. The adapter
// is not installed in SetUp but by AdapterDisplay, so a test has to make its display there first.
class DisplayAdapterWindowsTest : public DisplayWindowsTest
{
  protected:
    void SetUp() override
    {
        DisplayWindowsTest::SetUp();
        Log = AdapterLog{};
        adapter_ = PluginInfo{};
        // The table stores a general function type. The fakes must keep exactly the signatures
        // that the display code calls them with, as the cast hides a mismatch from the compiler.
        adapter_.display.DetermineBorderSizes = reinterpret_cast<vxFunction>(FakeBorders);
        adapter_.display.OpenDisplay = reinterpret_cast<vxFunction>(FakeOpen);
        adapter_.display.CloseDisplay = reinterpret_cast<vxFunction>(FakeClose);
    }
    // Takes the fake handles away before the base class cleans up. They are addresses of an int
    // and no real windows, and the adapter that knows them is uninstalled by then.
    void TearDown() override
    {
        for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d)) {
            if (d->windowHandle == &AdapterHandle) d->windowHandle = nullptr;
            // Marked closed by hand, so no display is left open for an adapter that is about to
            // go.
            d->state = DISPSTATE_CLOSED;
        }
        SetInstalledDisplayAdapter(nullptr);
        DisplayWindowsTest::TearDown();
    }
    // A display as CreateDisplay makes it under an adapter: without a platform part.
    DisplayObject *AdapterDisplay(int id, int width, int height)
    {
        // The display is made while no adapter is installed and so gets a platform part. That part
        // is freed before the adapter goes in, which leaves the display as an adapter would have
        // it.
        DisplayObject *display = MakeDisplay(state, id, width, height);
        OsFreeDisplayData(display);
        SetInstalledDisplayAdapter(&adapter_);
        return display;
    }
    PluginInfo adapter_{};
};

TEST_F(DisplayAdapterWindowsTest, WindowOpensAndClosesThroughTheAdapter)
{
    DisplayObject *display = AdapterDisplay(1, 300, 200);
    // Only SIZEABLE ends up in the style word below. ACTIVE reaches the adapter as the
    // OPENDISPTAG_ACTIVATE tag instead.
    display->flags = DISPFLAG_SIZEABLE | DISPFLAG_ACTIVE;
    display->x = 10;
    display->y = 20;
    ASSERT_EQ(DetermineDisplayBorders(display), 0);
    EXPECT_EQ(display->leftBorder, 2);
    EXPECT_EQ(display->topBorder, 20);
    EXPECT_EQ(display->horizontalBorders, 5);
    EXPECT_EQ(display->verticalBorders, 24);
    EXPECT_EQ(display->bordersKnown, 1);

    // The lambda pushes the command's arguments, here the display number, and Run returns the
    // error code.
    ASSERT_EQ(Run(OpenDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), 0);
    EXPECT_EQ(display->windowHandle, &AdapterHandle);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    EXPECT_EQ(Log.title, "VxWindows");
    EXPECT_EQ(Log.width, 300);
    EXPECT_EQ(Log.height, 200);
    EXPECT_EQ(Log.style, DISPSTYLE_SIZEABLE);
    EXPECT_EQ(Log.tags[OPENDISPTAG_WIDTH], 300u);
    EXPECT_EQ(Log.tags[OPENDISPTAG_HEIGHT], 200u);
    EXPECT_EQ(Log.tags[OPENDISPTAG_ACTIVATE], 1u);
    EXPECT_EQ(Log.tags[OPENDISPTAG_MONITOR], 0u);
    // The screen size tags belong to full screen, as the next test shows, so a window must not
    // send them.
    EXPECT_EQ(Log.tags.count(OPENDISPTAG_SCREENWIDTH), 0u);
    EXPECT_EQ(display->adapterOutputs[0], 7);
    EXPECT_EQ(display->adapterOutputs[1], 0);

    ASSERT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), 0);
    EXPECT_EQ(Log.closed, &AdapterHandle);
    EXPECT_EQ(display->windowHandle, nullptr);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
}

TEST_F(DisplayAdapterWindowsTest, FullScreenUnderAnAdapterHasNoBackfill)
{
    DisplayObject *display = AdapterDisplay(1, 300, 200);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    EXPECT_EQ(display->fullScreen, 1);
    // Without an adapter a full-screen open creates a backfill display. Under an adapter neither
    // the create command nor a backfill display may appear.
    EXPECT_EQ(CreateCalls(), 0);
    EXPECT_EQ(BackfillDisplayCount(), 0);
    // The mask picks out the three style bits that full screen must set and leaves the others
    // open.
    EXPECT_EQ(Log.style & (DISPSTYLE_FULLSCREEN | DISPSTYLE_BORDERLESS | DISPSTYLE_FIXED),
              DISPSTYLE_FULLSCREEN | DISPSTYLE_BORDERLESS | DISPSTYLE_FIXED);
    EXPECT_EQ(Log.tags[OPENDISPTAG_SCREENWIDTH], static_cast<uintptr_t>(display->modeOptions.screenWidth));
    EXPECT_EQ(Log.tags[OPENDISPTAG_SCREENHEIGHT], static_cast<uintptr_t>(display->modeOptions.screenHeight));
    EXPECT_EQ(Log.tags.count(OPENDISPTAG_SCALEDWIDTH), 0u);
    EXPECT_EQ(Log.tags.count(OPENDISPTAG_SMOOTHSCALE), 1u);
    // With borders the screen must hold the window's frame too.
    EXPECT_GE(display->modeOptions.screenWidth, 300 + display->horizontalBorders);
}

// With the fake borders a 300x200 display needs 305x224. The 300x200 screen fails only because of
// them, so the display turns borderless and the screen size stays.
TEST_F(DisplayAdapterWindowsTest, ScreenSizeDropsTheBordersWhenOnlyTheyDoNotFit)
{
    DisplayObject *display = AdapterDisplay(1, 300, 200);
    display->modeOptions.screenWidth = 300;
    display->modeOptions.screenHeight = 200;
    SettleFullScreenSize(display, 1024, 768);
    EXPECT_NE(display->flags & DISPFLAG_BORDERLESS, 0u);
    EXPECT_EQ(display->horizontalBorders, 0);
    EXPECT_EQ(display->verticalBorders, 0);
    EXPECT_EQ(display->modeOptions.screenWidth, 300);
    EXPECT_EQ(display->modeOptions.screenHeight, 200);
    // Too small even without borders: each axis that does not fit gets the needed size.
    display->flags = 0;
    // 290 is less than the bare 300, so dropping the borders would not help and they stay. The
    // width grows to 300 + 5 = 305, while 400 already covers 200 + 24 = 224.
    display->modeOptions.screenWidth = 290;
    display->modeOptions.screenHeight = 400;
    SettleFullScreenSize(display, 1024, 768);
    EXPECT_EQ(display->flags & DISPFLAG_BORDERLESS, 0u);
    EXPECT_EQ(display->modeOptions.screenWidth, 305);
    EXPECT_EQ(display->modeOptions.screenHeight, 400);
}

TEST_F(DisplayAdapterWindowsTest, AdapterErrors)
{
    DisplayObject *display = AdapterDisplay(1, 300, 200);
    Log.refuse = true;
    EXPECT_EQ(Run(OpenDisplayCommand, [](VmState *s) { lua_pushnumber(s, 1); }), ERR_WINDOW);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
    EXPECT_EQ(display->windowHandle, nullptr);
    Log.refuse = false;
    display->modeOptions.desktop = 1;
    // A desktop display is turned down before the adapter is asked, which the count of opens at
    // the end confirms.
    EXPECT_EQ(RealizeDisplay(state, display, 0), ERR_DISPLAYADAPTERSUPPORT);
    display->modeOptions.desktop = 0;
    // An adapter of the foreign calling kind is never called: no handle, no window.
    adapter_.callingKind = PLUGIN_CALL_FOREIGN;
    EXPECT_EQ(RealizeDisplay(state, display, 0), ERR_WINDOW);
    // Of the three attempts only the first, refused one got as far as FakeOpen.
    EXPECT_EQ(Log.opens, 1);
}

TEST_F(DisplayAdapterWindowsTest, HardwareDisplayNeedsARealisedDisplay)
{
    DisplayObject *display = AdapterDisplay(1, 300, 200);
    // Set to the display beforehand, so that the null below is proved to be written by the call.
    DisplayObject *out = display;
    ASSERT_EQ(GetHardwareDisplay(ObjectId{1, nullptr}, &out), 0);
    EXPECT_EQ(out, nullptr);
    // Video bitmaps, and hardware bitmaps bound to a display (adapter flag 0x2).
    adapter_.displayFlags = DISPADAPTER_VIDEOBITMAPS | 0x2;
    // With these flags the display must have its window: a closed one gives ERR_HWBMCLOSEDISP and
    // an unknown number ERR_FINDDISPLAY.
    EXPECT_EQ(GetHardwareDisplay(ObjectId{1, nullptr}, &out), ERR_HWBMCLOSEDISP);
    EXPECT_EQ(GetHardwareDisplay(ObjectId{4, nullptr}, &out), ERR_FINDDISPLAY);
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    EXPECT_EQ(GetHardwareDisplay(ObjectId{1, nullptr}, &out), 0);
    EXPECT_EQ(out, display);
    CurrentDisplay = display;
    out = nullptr;
    // Id 0 stands for the current display. `out` was cleared first so that the earlier answer
    // cannot pass for this one.
    EXPECT_EQ(GetHardwareDisplay(ObjectId{0, nullptr}, &out), 0);
    EXPECT_EQ(out, display);
}

// ---- Without an adapter ---------------------------------------------------------------------

std::vector<std::pair<std::string, int>> FreedObjects;
// Takes the place of the script command and notes the kind and id it was called with. The shared
// list keeps the order of the calls.
int RecordFreeBGPic(VmState *s)
{
    FreedObjects.push_back({"bgpic", GetObjectIdArg(s, 1).id});
    return 0;
}
int RecordFreeBrush(VmState *s)
{
    FreedObjects.push_back({"brush", GetObjectIdArg(s, 1).id});
    return 0;
}

TEST_F(DisplayWindowsTest, BackfillObjectsAreFreedByTheirCommands)
{
    // The commands are replaced by name in the VM, so the test passes only if FreeBackfillObjects
    // goes through these globals.
    SetGlobal("freebgpic", RecordFreeBGPic);
    SetGlobal("freebrush", RecordFreeBrush);
    FreedObjects.clear();
    DisplayObject *display = MakeDisplay(state, 1, 100, 80);
    DisplayObject *backfill = MakeDisplay(state, 9, 100, 80);
    display->backfillDisplayId = ObjectId{9, nullptr};
    display->backfillBGPicId = ObjectId{41, nullptr};
    display->backfillBrushId = ObjectId{42, nullptr};
    FreeBackfillObjects(state, display);
    EXPECT_EQ(FreedObjects, (std::vector<std::pair<std::string, int>>{{"bgpic", 41}, {"brush", 42}}));
    DisplayObject *found = nullptr;
    // Display 9 has been freed by the call, so `backfill` now points to a dead object and must not
    // be used.
    EXPECT_EQ(FindDisplay(ObjectId{9, nullptr}, &found), ERR_FINDDISPLAY);
    (void)backfill;
    EXPECT_EQ(display->backfillDisplayId.id, 0);
    EXPECT_EQ(display->backfillBGPicId.id, 0);
    EXPECT_EQ(display->backfillBrushId.id, 0);
    FreedObjects.clear();
    // The ids were reset to 0, which makes a second call find nothing to free.
    FreeBackfillObjects(state, display);
    EXPECT_TRUE(FreedObjects.empty());
}

TEST_F(DisplayWindowsTest, FailedFullScreenOpenLeavesNoBackfillWindow)
{
    DisplayObject *display = MakeDisplay(state, 1, 200, 100);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    // Without its platform part the display's own window cannot open.
    OsFreeDisplayData(display);
    EXPECT_EQ(RealizeDisplay(state, display, 0), ERR_WINDOW);
    // The one create call is for the backfill, which is made before the display's own window is
    // tried. It therefore has to be taken down again when that window fails.
    EXPECT_EQ(CreateCalls(), 1);
    EXPECT_EQ(BackfillDisplayCount(), 0);
    EXPECT_EQ(display->backfillDisplayId.handle, nullptr);
    EXPECT_EQ(display->fullScreen, 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
}

TEST_F(DisplayWindowsTest, RestoreSizeIsAppliedAndReported)
{
    DisplayObject *display = MakeDisplay(state, 1, 200, 100);
    // Differs from the display's 200x100, so applying it is a real change of size and has to queue
    // an event.
    display->restoreWidth = 260;
    display->restoreHeight = 120;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // The lock is held for the whole walk, because the events are addressed by their position in
    // the queue.
    LockEventQueue();
    QueuedEventRecord record;
    bool sized = false;
    // The loop ends when there is no record at position n. The |= keeps a hit even if later
    // records do not match.
    for (int n = 0; GetQueuedEvent(nullptr, n, &record, 0); n++)
        sized |= record.display == display && record.kind == 5;
    UnlockEventQueue();
    EXPECT_TRUE(sized);
}

TEST_F(DisplayWindowsTest, FitScaleFillsTheMonitor)
{
    DisplayObject *display = MakeDisplay(state, 1, 320, 240, DISPFLAG_FITSCALE);
    // The flag alone does nothing: the second half of the test sets it without a scale mode and
    // keeps its position and size.
    display->autoScale = 1;
    display->x = 15;
    ASSERT_EQ(PrepareDisplayBuffers(state, display), 0);
    SDL_Rect monitor{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &monitor), 0);
    EXPECT_EQ(display->x, monitor.x);
    EXPECT_EQ(display->y, monitor.y);
    // The position now holds absolute desktop coordinates, so the relative mark has to go.
    EXPECT_EQ(display->xRelativeToMonitor, 0);
    EXPECT_EQ(display->scaledWidth, monitor.w);
    EXPECT_EQ(display->scaledHeight, monitor.h);
    // Without a scale mode nothing moves.
    DisplayObject *plain = MakeDisplay(state, 2, 320, 240, DISPFLAG_FITSCALE);
    plain->x = 15;
    ASSERT_EQ(PrepareDisplayBuffers(state, plain), 0);
    EXPECT_EQ(plain->x, 15);
    EXPECT_EQ(plain->scaledWidth, 0);
}

TEST_F(DisplayWindowsTest, AskingForTheModeNeedsARequester)
{
    DisplayObject *display = MakeDisplay(state, 1, 200, 100);
    display->modeOptions.displayMode = DISPMODE_ASK;
    // The exact code is left open. What counts is that the open fails and the display stays
    // closed.
    EXPECT_NE(RealizeDisplay(state, display, 0), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
    display->modeOptions.displayMode = DISPMODE_MODEREQUESTER;
    EXPECT_NE(RealizeDisplay(state, display, 0), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
}

TEST_F(DisplayWindowsTest, RememberedPlacementIsWrittenUnderTheDisplayNumber)
{
    vxtest::TempFolder folder;
    // Sends the preferences into a temporary folder, so the test neither reads nor changes the
    // user's own files.
    vxtest::ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
    AppletRecord applet{};
    std::strcpy(applet.headerStrings[5], "vx.windows.test");
    VmRegistrySetPointer(state, "applet", &applet);
    DisplayObject *display = MakeDisplay(state, 3, 220, 110, DISPFLAG_REMEMBERPOSITION | DISPFLAG_SIZEABLE);
    display->x = 40;
    display->y = 50;
    display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // The placement is written when the display closes, and the closing also keeps the size as the
    // restore size.
    ASSERT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 3); }), 0);
    EXPECT_EQ(display->restoreWidth, 220);
    EXPECT_EQ(display->restoreHeight, 110);

    int top = lua_gettop(state);
    // Leaves the preferences table on top of the VM stack, where the lookups below expect it.
    // `top` is kept so that everything can be dropped afterwards.
    ASSERT_EQ(ReadPrefsFile(state, 0), 0);
    lua_pushstring(state, "__placement");
    lua_gettable(state, -2);
    ASSERT_EQ(lua_type(state, -1), VM_TTABLE);
    // The placements are keyed by display number, so this display's entry is at 3 inside
    // `__placement`.
    lua_pushnumber(state, 3);
    lua_gettable(state, -2);
    ASSERT_EQ(lua_type(state, -1), VM_TTABLE);
    int entry = lua_gettop(state);
    // Reads one number from the entry. The value is taken before the stack is cut back to `entry`,
    // so each call leaves the stack as it found it.
    auto field = [&](const char *key) {
        lua_pushstring(state, key);
        lua_gettable(state, entry);
        double value = lua_tonumber(state, -1);
        lua_settop(state, entry);
        return value;
    };
    EXPECT_EQ(field("active"), 1);
    EXPECT_EQ(field("x"), 40);
    EXPECT_EQ(field("y"), 50);
    EXPECT_EQ(field("width"), 220);
    EXPECT_EQ(field("height"), 110);
    EXPECT_EQ(field("sizeable"), 1);
    EXPECT_EQ(field("scalefactor"), 1);
    lua_settop(state, top);

    // A preferences file that cannot be read is left as it is.
    std::string file;
    // Finds the file by walking the folder, so the test does not depend on its name or subfolder.
    for (const auto &item : std::filesystem::recursive_directory_iterator(folder.path()))
        if (item.is_regular_file()) file = item.path();
    ASSERT_FALSE(file.empty());
    {
        // The inner block closes the stream, so the text is on disk before the display opens
        // again.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "not a preferences file";
    }
    ASSERT_EQ(RealizeDisplay(state, display, 0), 0);
    // An unreadable file is no error for the display: opening and closing both still return 0.
    ASSERT_EQ(Run(CloseDisplayCommand, [](VmState *s) { lua_pushnumber(s, 3); }), 0);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "not a preferences file");

    // A display with an automatic handle keeps no placement.
    DisplayObject *automatic = MakeDisplay(state, 0, 100, 80, DISPFLAG_REMEMBERPOSITION);
    ASSERT_EQ(RealizeDisplay(state, automatic, 0), 0);
    ASSERT_EQ(CloseDisplayImpl(state, automatic, nullptr, CLOSEDISP_FREEBACKFILL), 0);
    // Still 0, whereas display 3 got its 220 on closing.
    EXPECT_EQ(automatic->restoreWidth, 0);
    // The registry holds a pointer to the local `applet`, so it is cleared before that record goes
    // out of scope.
    VmRegistrySetPointer(state, "applet", nullptr);
}

} // namespace
