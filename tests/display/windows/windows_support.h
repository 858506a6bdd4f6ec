// Display records made by hand for the opening and closing tests, a VM whose globals hold the
// few script commands realising calls by name, and a way to run a command as the VM would.
#pragma once

#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/console.h"
#include "libs/system/system_commands.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"
#include "player/player.h"
#include "vm/api.h"

#include <SDL2/SDL.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace vxtest
{

// Fixture that lets tests open and close displays without the real script commands. SetUp starts
// the VM, event queue, display list and platform layer, then registers stub commands as globals;
// TearDown undoes this in an order that keeps the VM alive until the last display is gone.
// Displays made by MakeDisplay join the global list, from which TearDown destroys any that a test
// leaves behind. Run passes a command through a protected call, using static slots to hand over
// the function and its return code.
class DisplayWindowsTest : public ::testing::Test
{
  public:
    static OsDisplayData *Data(DisplayObject *display)
    {
        return static_cast<OsDisplayData *>(display->windowHandle);
    }

    // A closed display as CreateDisplay leaves it, with a picture filled with colour; id 0
    // gives an automatic handle.
    static DisplayObject *MakeDisplay(VmState *vm, int id, int width, int height, uint32_t flags = 0,
                                      uint32_t colour = 0x336699)
    {
        // The braces zero the fields not set below.
        auto *display = new DisplayObject{};
        display->header.type = 21;
        display->header.id = id;
        // An automatic handle is the record's own address, which is unique while the display
        // lives; a numbered display has a null handle.
        display->header.handle = id ? nullptr : display;
        display->x = DISPLAY_CENTRED;
        display->y = DISPLAY_CENTRED;
        display->xRelativeToMonitor = display->yRelativeToMonitor = 1;
        display->width = width;
        display->height = height;
        display->flags = flags;
        display->scaleX = display->scaleY = display->scaleFactor = display->givenScaleFactor = 1.0;
        display->platformScaleFactor = 1.0;
        display->outputType = 21;
        std::strcpy(display->title, "VxWindows");
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        InitBackfillOptions(&display->modeOptions);
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        BitMap *picture = NewBitMap(width, height, 0, nullptr);
        EXPECT_NE(picture, nullptr);
        // The alpha byte is forced to opaque: the default 0x336699 is stored as 0xFF336699.
        FillBitMapRect(picture, 0, 0, width, height, 0xFF000000u | colour);
        // The counter is static, so pictures get fresh ids from 5001 upwards across all tests in
        // the process.
        static int pictureIds = 5000;
        BGPicRecord *bgpic = nullptr;
        EXPECT_EQ(NewBGPicRecord(ObjectId{++pictureIds, nullptr}, 0, width, height, width, nullptr, picture,
                                 nullptr, -1, nullptr, nullptr, nullptr, &bgpic),
                  0);
        display->bgpic = bgpic;
        display->ownBGPic = 1;
        // The platform data is attached before the display is linked, so code walking the list
        // finds it complete.
        EXPECT_EQ(OsCreateDisplayData(vm, display), 0);
        LinkDisplay(display);
        AddEventDisplay(display);
        return display;
    }

    // Takes a display apart in reverse: the window closes while its platform data still exists,
    // and the record leaves the list before it is deleted. The picture is released by id, read
    // from the record before that goes.
    static void DestroyDisplay(VmState *vm, DisplayObject *display)
    {
        if (display->state != DISPSTATE_CLOSED) OsCloseWindow(display);
        UnlinkDisplay(display);
        if (CurrentDisplay == display) CurrentDisplay = nullptr;
        OsFreeDisplayData(display);
        if (display->bgpic) FreeBGPicIfUnused(vm, ObjectId{display->bgpic->header.id, nullptr}, 0);
        DisposeBitMap(display->backgroundBitMap);
        DisposeBitMap(display->compositionBitMap);
        delete display;
    }

    static ObjectId IdOf(DisplayObject *display)
    {
        return ObjectId{display->header.id, display->header.handle};
    }

    // Runs the command with the arguments push pushes; the protected call's code.
    // A command's returned code comes back from VmCall; raised ones from the protected call.
    ErrorCode Run(CommandFunction command, const std::function<void(VmState *)> &push = {})
    {
        int top = lua_gettop(state);
        Command() = command;
        Returned() = 0;
        VmPushCClosure(state, Trampoline, 0);
        if (push) push(state);
        // The argument count is what push added above the trampoline: starting from an empty
        // stack, two arguments give a top of 3, and 3 - 0 - 1 = 2.
        ErrorCode code = lua_pcall(state, lua_gettop(state) - top - 1, 0, 0);
        // Restores the caller's stack height, which also drops the error message a failed call
        // leaves.
        lua_settop(state, top);
        return code ? code : Returned();
    }
    // Function-local statics hold the command and its code because Trampoline is a plain function
    // with no access to the fixture. There is one slot of each, so a Run nested in another would
    // overwrite them.
    static CommandFunction &Command()
    {
        static CommandFunction command = nullptr;
        return command;
    }
    static ErrorCode &Returned()
    {
        static ErrorCode code = 0;
        return code;
    }
    // Runs inside the protected call: the command is pushed on top, then moved to index 1 below
    // its arguments, as the call expects. Results are discarded and only the code is kept.
    static int Trampoline(VmState *s)
    {
        int arguments = lua_gettop(s);
        VmPushCClosure(s, Command(), 0);
        VmInsert(s, 1);
        Returned() = VmCall(s, arguments, 0);
        return 0;
    }

    // The back store pixel of a display's window (opaque ARGB).
    static uint32_t StorePixel(DisplayObject *display, int x, int y)
    {
        SDL_Surface *store = Data(display)->backStore;
        // Outside the store the result is 0, which no opaque pixel can equal.
        if (!store || x < 0 || y < 0 || x >= store->w || y >= store->h) return 0;
        // The pitch counts bytes, so the row is found on a byte pointer before the cast to 32-bit
        // pixels.
        return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(store->pixels) + y * store->pitch)[x];
    }

    static int BackfillDisplayCount()
    {
        int count = 0;
        // Sums the field over the linked displays, which equals a count as long as it holds 0 or
        // 1.
        for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d))
            count += d->backfillDisplay;
        return count;
    }

    // The script commands realising calls by name: a CreateDisplay that makes the backfill
    // record, and the three Free commands of the backfill objects.
    static int CreateDisplayStub(VmState *s)
    {
        // Defaults for keys the options table, argument 2, may leave out.
        int y = 0, monitor = 1, backfill = 0;
        GetTableIntField(s, 2, "y", &y, nullptr);
        GetTableIntField(s, 2, "monitor", &monitor, nullptr);
        GetTableIntField(s, 2, "__backfill", &backfill, nullptr);
        CreateCalls()++;
        DisplayObject *display = MakeDisplay(s, 0, 64, 48, DISPFLAG_BORDERLESS | DISPFLAG_FIXED);
        display->y = y;
        // Scripts count monitors from 1, the record from 0: the default 1 becomes 0.
        display->monitor = monitor - 1;
        display->backfillDisplay = backfill;
        // Id 0 gave the display an automatic handle, so this pointer is what the caller later
        // passes to freedisplay.
        lua_pushlightuserdata(s, display->header.handle);
        return 1;
    }
    static int FreeDisplayStub(VmState *s)
    {
        DisplayObject *display = nullptr;
        // An unknown id is ignored, so freeing a display that is already gone does nothing.
        if (FindDisplay(GetObjectIdArg(s, 1), &display)) return 0;
        if (display->state != DISPSTATE_CLOSED)
            CloseDisplayImpl(s, display, nullptr, CLOSEDISP_FREEBACKFILL | CLOSEDISP_NOFADE);
        DestroyDisplay(s, display);
        return 0;
    }
    static int FreeOtherStub(VmState *) { return 0; }
    static int &CreateCalls()
    {
        static int calls = 0;
        return calls;
    }

  protected:
    void SetUp() override
    {
        InstallKernelVmServices();
        state = VmOpen();
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(InitEventQueue(), 0);
        EventMaxAge = -1;
        ASSERT_EQ(InitDisplayList(), 0);
        ASSERT_EQ(OsCheckSystem(), 0);
        ASSERT_EQ(OsInitApplication(), 0);
        // The counter is static and would otherwise carry over from the previous test.
        CreateCalls() = 0;
        // The console setting is global; it is saved here and put back in TearDown.
        quiet_ = KernelConsoleFlags.quiet;
        KernelConsoleFlags.quiet = 1;
        SetGlobal("createdisplay", CreateDisplayStub);
        SetGlobal("freedisplay", FreeDisplayStub);
        SetGlobal("freebgpic", FreeOtherStub);
        SetGlobal("freebrush", FreeOtherStub);
    }

    void TearDown() override
    {
        // The global pointers are cleared first so that they do not outlive the displays destroyed
        // below.
        CurrentDisplay = nullptr;
        RecordingDisplay = nullptr;
        // The loop ends because DestroyDisplay unlinks the head of the list on each pass.
        while (FirstDisplay)
            DestroyDisplay(state, FirstDisplay);
        OsShutdown();
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
        KernelConsoleFlags.quiet = quiet_;
        // The VM closes only now, since DestroyDisplay above still needs the state.
        VmClose(state);
        VmSetHost(nullptr);
    }

    // Key and value go on the stack in that order, and lua_settable pops both, leaving the stack
    // as it was.
    void SetGlobal(const char *name, CommandFunction function)
    {
        lua_pushstring(state, name);
        VmPushCClosure(state, function, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }

    VmState *state = nullptr;
    int quiet_ = 0;
};

} // namespace vxtest
