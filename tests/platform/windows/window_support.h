// A display with a window for the window-shell tests, and the queued events it produced.
#pragma once

#include "display/display_object.h"
#include "kernel/events/event_queue.h"
#include "platform/app.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"
#include "vm/vm.h"

#include <SDL2/SDL.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vxtest
{

// Gives window tests a running platform layer and a way to compare the events it queues. The
// fixture starts the event queue before the platform layer, then builds displays that can be
// opened at once or later. PumpAll moves pending SDL events through the platform layer, and Take
// empties the shared queue into plain records that tests match by value. Displays belong to the
// fixture, which frees them before it shuts the layer and the queue down.
struct Posted {
    int kind, a, b, c;
    bool operator==(const Posted &o) const { return kind == o.kind && a == o.a && b == o.b && c == o.c; }
};

// GoogleTest prints a mismatch through this operator, which it finds because it shares the
// namespace of the record. The output has the form of the initialisers in the expected lists.
inline std::ostream &operator<<(std::ostream &out, const Posted &p)
{
    return out << "{" << p.kind << ", " << p.a << ", " << p.b << ", " << p.c << "}";
}

class WindowFixture : public ::testing::Test
{
  public:
    static OsDisplayData *Data(DisplayObject *display)
    {
        return static_cast<OsDisplayData *>(display->windowHandle);
    }

  protected:
    void SetUp() override
    {
        ASSERT_EQ(InitEventQueue(), 0);
        EventMaxAge = -1;
        ASSERT_EQ(OsCheckSystem(), 0);
        ASSERT_EQ(OsInitApplication(), 0);
    }
    void TearDown() override
    {
        // Displays go first, while the platform layer and the queue that know them are still up.
        for (DisplayObject *display : displays_) {
            OsFreeDisplayData(display);
            delete display;
        }
        OsShutdown();
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
        OsSetQuitOption(nullptr, 8, 1);
        OsSetQuitOption(nullptr, 9, 0);
        OsSetQuitOption(nullptr, 10, 0);
        ClearAbort();
    }

    static void ClearAbort()
    {
        // Without a host flag the VM's default flag is the one to reset.
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
    }

    DisplayObject *NewDisplay(int width, int height, uint32_t flags = 0, const char *title = "Veltrixon")
    {
        auto *display = new DisplayObject{};
        display->x = 40;
        display->y = 30;
        display->width = width;
        display->height = height;
        display->flags = flags;
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        // The copy stops one byte short, so the last byte stays as the initialisation left it.
        std::strncpy(display->title, title, sizeof display->title - 1);
        // ASSERT macros cannot be used in a function that returns a value. A failure here is
        // recorded, and the display is still registered and returned.
        EXPECT_EQ(OsCreateDisplayData(nullptr, display), 0);
        EXPECT_EQ(OsGetWindowBorders(display), 0);
        displays_.push_back(display);
        AddEventDisplay(display);
        return display;
    }

    DisplayObject *OpenDisplay(int width, int height, uint32_t flags = 0, const char *title = "Veltrixon")
    {
        DisplayObject *display = NewDisplay(width, height, flags, title);
        EXPECT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        return display;
    }

    static uint32_t WindowId(DisplayObject *display) { return Data(display)->windowId; }

    // Pumps until SDL's queue is empty; the last pump's result.
    int PumpAll(int *error = nullptr)
    {
        int code = 0;
        int result = 0;
        // The limit ends the loop even if each pass brings new events.
        for (int i = 0; i < 1000; i++) {
            SDL_PumpEvents();
            // Leaving here means the wait below is entered only with an event pending.
            if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) break;
            OsWaitForEvent(nullptr, nullptr);
            // Results of all passes are OR-ed together, while the error code is one variable
            // handed to every pass.
            result |= OsPumpEvents(nullptr, &code);
        }
        if (error) *error = code;
        return result;
    }

    // Takes every queued event of the display (all of them with none).
    std::vector<Posted> Take(DisplayObject *display = nullptr)
    {
        std::vector<Posted> out;
        LockEventQueue();
        QueuedEventRecord record;
        for (int n = 0; GetQueuedEvent(nullptr, n, &record, 0); n++)
            if (!display || record.display == display)
                out.push_back({record.kind, record.a, record.b, record.c});
        UnlockEventQueue();
        // The drop names no display even when a filter was given, so do not count on other
        // displays' events surviving a filtered call.
        DropEvents(nullptr, -1, 1);
        return out;
    }

    // Drops what the window system said on its own (shown, exposed, focus).
    void Settle()
    {
        PumpAll();
        Take();
    }

    std::vector<DisplayObject *> displays_;
};

} // namespace vxtest
