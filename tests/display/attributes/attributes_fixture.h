// Displays made by hand for the attribute and geometry tests: a VM with the display
// commands of these tests as globals, the platform's windows under the dummy driver, and a
// fake display adapter that records the window operations and lists monitors and modes.
#pragma once

#include "display/adapter/installed_adapter.h"
#include "support/math_fixture.h"

#include "common/memory.h"
#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/events/event_queue.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/display_modes.h"
#include "platform/startup_hooks.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"

#include <cstring>
#include <string>
#include <vector>

namespace dtest
{

// What the fake adapter was asked, and what it answers.
struct FakeAdapter {
    // One line of text per window operation, in call order. The members are static because the
    // adapter's entry points are plain functions with no object to reach.
    static inline std::vector<std::string> calls;
    static inline std::vector<int32_t> monitors; // x, y, width, height per monitor
    static inline std::vector<int32_t> modes;    // width, height, word per mode
    // When not 0, GetMonitorInfo returns it at once and leaves the caller's pointer untouched.
    static inline int infoError = 0;
    // Counts the lists handed back, so a test can check that the caller released what it was
    // given.
    static inline int freed = 0;

    // Joins the name and the numbers with blanks, so a move to (10, 20) at 320 by 200 is logged as
    // "sizemove 10 20 320 200".
    static std::string Text(const char *name, std::initializer_list<intptr_t> values)
    {
        std::string out = name;
        for (intptr_t v : values)
            out += " " + std::to_string(v);
        return out;
    }
    static int SetDisplayTitle(void *, const char *title)
    {
        calls.push_back(std::string("title ") + title);
        return 0;
    }
    static int ShowHideDisplay(void *, int show, void *)
    {
        calls.push_back(Text("showhide", {show}));
        return 0;
    }
    // The last two arguments and the display are not logged, so the text does not tell which
    // display was moved.
    static int SizeMoveDisplay(void *, int x, int y, int w, int h, int, int)
    {
        calls.push_back(Text("sizemove", {x, y, w, h}));
        return 0;
    }
    static int ActivateDisplay(void *)
    {
        calls.push_back("activate");
        return 0;
    }
    // Kind 0 asks for monitors, any other kind for modes. An empty list is a success with a null
    // pointer, which the caller has to cope with.
    static int GetMonitorInfo(int kind, int, int32_t **info, void *)
    {
        if (infoError) return infoError;
        std::vector<int32_t> &list = kind == 0 ? monitors : modes;
        if (list.empty()) {
            *info = nullptr;
            return 0;
        }
        // Static so that the pointer stays valid after the return. Both kinds share it, so the
        // next call that returns a list overwrites the previous one.
        static std::vector<int32_t> out;
        out = list;
        // Zeros end the list. Four fill a whole monitor entry and are one more than a mode needs;
        // a single monitor thus gives eight numbers.
        out.insert(out.end(), {0, 0, 0, 0});
        *info = out.data();
        return 0;
    }
    // Nothing is released, since the list belongs to the static vector above.
    static void FreeMonitorInfo(int, int32_t *) { freed++; }

    static inline PluginInfo info{};
    // Builds the plug-in record afresh and installs it once its functions are filled in. The log,
    // the counter and the error are reset, but the monitors and modes are kept, so a test may fill
    // them before or after this call.
    static PluginInfo *Install(int callingKind = PLUGIN_CALL_NATIVE)
    {
        info = PluginInfo{};
        info.callingKind = static_cast<uint32_t>(callingKind);
        info.displayFlags = 0x400;
        info.display.SetDisplayTitle = reinterpret_cast<vxFunction>(SetDisplayTitle);
        info.display.ShowHideDisplay = reinterpret_cast<vxFunction>(ShowHideDisplay);
        info.display.SizeMoveDisplay = reinterpret_cast<vxFunction>(SizeMoveDisplay);
        info.display.ActivateDisplay = reinterpret_cast<vxFunction>(ActivateDisplay);
        info.display.GetMonitorInfo = reinterpret_cast<vxFunction>(GetMonitorInfo);
        info.display.FreeMonitorInfo = reinterpret_cast<vxFunction>(FreeMonitorInfo);
        calls.clear();
        freed = 0;
        infoError = 0;
        SetInstalledDisplayAdapter(&info);
        return &info;
    }
};

// Brings up the event queue, the platform and the display list around each test, and owns the
// displays made through MakeDisplay. Tests change their displays freely; TearDown takes them
// apart.
class DisplayTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        EventMaxAge = -1;
        ASSERT_EQ(OsCheckSystem(), 0);
        ASSERT_EQ(OsInitApplication(), 0);
        ASSERT_EQ(InitDisplayList(), 0);
        const struct {
            const char *name;
            int (*function)(VmState *);
        } commands[] = {
            {"settitle", SetTitleCommand},
            {"showdisplay", ShowDisplayCommand},
            {"hidedisplay", HideDisplayCommand},
            {"activatedisplay", ActivateDisplayCommand},
            {"selectdisplay", SelectDisplayCommand},
            {"setdisplayattributes", SetDisplayAttributesCommand},
            {"changedisplaysize", ChangeDisplaySizeCommand},
            {"movedisplay", MoveDisplayCommand},
            {"getdisplaymodes", GetDisplayModesCommand},
            {"getmonitors", GetMonitorsCommand},
        };
        // Each round sets one global function. lua_settable pops both the name and the closure, so
        // the stack ends as it began.
        for (const auto &command : commands) {
            lua_pushstring(state, command.name);
            VmPushCClosure(state, command.function, 0);
            lua_settable(state, VM_GLOBALSINDEX);
        }
        // The lists are static and Install leaves them alone, so without this a test would see
        // those of the test before it.
        FakeAdapter::monitors.clear();
        FakeAdapter::modes.clear();
    }
    void TearDown() override
    {
        // The adapter goes first, so that taking the displays apart cannot reach the fake. The
        // global display pointers follow, before what they point to is deleted.
        SetInstalledDisplayAdapter(nullptr);
        CurrentDisplay = nullptr;
        RecordingDisplay = nullptr;
        for (DisplayObject *display : displays_) {
            UnlinkDisplay(display);
            OsFreeDisplayData(display);
            // Uses the picture the display shows now, which need not be the one it was made with.
            FreeBGPicIfUnused(state, ObjectId{display->bgpic->header.id, nullptr}, 0);
            OsFreeMutex(display->frameLock);
            DisposeBitMap(display->backgroundBitMap);
            DisposeBitMap(display->compositionBitMap);
            delete display;
        }
        // The platform and the queue go down in the reverse of their start. The base class comes
        // last because the loop above still needs its VM state.
        OsShutdown();
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
        CommandTest::TearDown();
    }

    // A closed display of that number and size showing a picture of its own, linked and
    // made current when it is the first.
    DisplayObject *MakeDisplay(int id, int width, int height, uint32_t flags = 0, int pictureWidth = 0,
                               int pictureHeight = 0)
    {
        // The braces zero the whole record, so what follows sets the fields that need some other
        // value.
        auto *display = new DisplayObject{};
        display->header.type = 21;
        display->header.id = id;
        display->x = display->y = DISPLAY_CENTRED;
        display->width = width;
        display->height = height;
        display->flags = flags;
        display->xRelativeToMonitor = display->yRelativeToMonitor = 1;
        display->scaleX = display->scaleY = 1.0;
        display->scaleFactor = display->givenScaleFactor = display->platformScaleFactor = 1.0;
        display->outputType = 21;
        std::strcpy(display->title, "Veltrixon");
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        // 0 means the same size as the display, each side on its own: a 320 by 200 display with a
        // picture width of 640 gets a picture of 640 by 200.
        int pw = pictureWidth ? pictureWidth : width;
        int ph = pictureHeight ? pictureHeight : height;
        BitMap *bitmap = NewBitMap(pw, ph, 0, nullptr);
        // These checks are EXPECT because GoogleTest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_NE(bitmap, nullptr);
        FillBitMapRect(bitmap, 0, 0, pw, ph, 0xFF336699u);
        BGPicRecord *bgpic = nullptr;
        // The picture takes number 1000 + id, so display 1 shows picture 1001. The fixture keeps
        // no pointer to the bitmap and later frees the picture alone.
        EXPECT_EQ(NewBGPicRecord(ObjectId{1000 + id, nullptr}, 0, pw, ph, pw, nullptr, bitmap, nullptr, -1,
                                 nullptr, nullptr, nullptr, &bgpic),
                  0);
        display->bgpic = bgpic;
        display->ownBGPic = 1;
        display->frameLock = OsCreateMutex();
        EXPECT_EQ(OsCreateDisplayData(state, display), 0);
        LinkDisplay(display);
        // From here on TearDown frees the display, so a test must not delete it itself.
        displays_.push_back(display);
        if (!CurrentDisplay) CurrentDisplay = display;
        return display;
    }

    DisplayObject *OpenDisplay(int id, int width, int height, uint32_t flags = 0)
    {
        DisplayObject *display = MakeDisplay(id, width, height, flags);
        EXPECT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        EXPECT_EQ(display->state, DISPSTATE_OPEN);
        return display;
    }

    // The main monitor's rectangle as the platform reports it.
    OsMonitorNode MainMonitor()
    {
        OsMonitorNode *list = OsListMonitors(nullptr);
        EXPECT_NE(list, nullptr);
        // Takes the first node as the main monitor and copies it before the list is freed. The
        // copy's next pointer is stale afterwards, so callers may use just the rectangle. Without
        // a list the result is all zero.
        OsMonitorNode main = list ? *list : OsMonitorNode{};
        while (list) {
            // Read before the node is freed, since it lies inside that node.
            OsMonitorNode *next = list->next;
            MemFree(list);
            list = next;
        }
        return main;
    }

    std::vector<DisplayObject *> displays_;
};

} // namespace dtest
