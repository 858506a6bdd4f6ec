// A VM with the double-buffer commands, and displays made by hand with a picture and a
// window (under whatever video driver the test runs), linked into the display list and
// made current.
#pragma once

#include "support/math_fixture.h"
#include "support/window_store.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/events/event_queue.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"

#include <cstring>
#include <vector>

namespace dbtest
{

// Reads one pixel (RGB) of a colour bitmap.
inline uint32_t PixelOf(BitMap *bitmap, int x, int y)
{
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return 0xFFFFFFFFu;
    uint32_t value = ReadLockedPixelRGB(&lock, x, y) & 0xFFFFFF;
    UnlockBitMapPixels(&lock);
    return value;
}

// Writes a pattern that differs at every pixel (seeded so two frames differ too).
inline void Pattern(BitMap *bitmap, int width, int height, uint32_t seed)
{
    BitMapLock lock{};
    ASSERT_EQ(LockBitMapPixels(bitmap, 0, &lock), 1);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            static_cast<uint32_t *>(lock.pixels)[y * lock.rowLength + x] =
                0xFF000000u |
                ((static_cast<uint32_t>(x) * 0x010307u + static_cast<uint32_t>(y) * 0x070301u + seed) &
                 0xFFFFFF);
    UnlockBitMapPixels(&lock);
}

class DoubleBufferTest : public libtest::CommandTest
{
  public:
    static OsDisplayData *Data(DisplayObject *display)
    {
        return static_cast<OsDisplayData *>(display->windowHandle);
    }

    // Gives the window a store of its own, so that a back buffer cannot draw in the window's
    // pixels: the flips then copy, and what is drawn reaches the store only when flipped.
    static void KeepBackBufferApart(DisplayObject *display)
    {
        ASSERT_EQ(vxtest::DetachBackStore(display), 0);
    }

    // The RGB of the window's back store at display coordinates.
    static uint32_t StorePixel(DisplayObject *display, int x, int y)
    {
        return vxtest::StorePixel(display, x, y);
    }

    // The RGB of what reached the window (its surface) at display coordinates.
    static uint32_t ShownPixel(DisplayObject *display, int x, int y)
    {
        return vxtest::ShownPixel(display, x, y);
    }

    // Counts the pixels of the rectangle whose back store and shown pixels differ from the
    // bitmap's (at the same place), reporting the first few.
    static int Mismatches(DisplayObject *display, BitMap *bitmap, int x0, int y0, int width, int height)
    {
        int wrong = 0;
        for (int y = y0; y < y0 + height; y++)
            for (int x = x0; x < x0 + width; x++) {
                uint32_t want = PixelOf(bitmap, x, y);
                uint32_t store = StorePixel(display, x, y), shown = ShownPixel(display, x, y);
                if ((store != want || shown != want) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": store " << std::hex << store
                                  << ", shown " << shown << ", not " << want;
            }
        return wrong;
    }

  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        ASSERT_EQ(OsCheckSystem(), 0);
        ASSERT_EQ(OsInitApplication(), 0);
        ASSERT_EQ(InitDisplayList(), 0);
        InitDoubleBufferCommands(state);
    }
    void TearDown() override
    {
        CurrentDisplay = nullptr;
        for (DisplayObject *display : displays_) {
            UnlinkDisplay(display);
            DisposeBitMap(display->scratchBitMap);
            DisposeBitMap(display->backBuffer);
            DisposeBitMap(display->backgroundBitMap);
            DisposeBitMap(display->compositionBitMap);
            MemFree(display->doubleBufferBGPic);
            MemFree(display->dirtyRects.entries);
            OsFreeDisplayData(display);
            if (display->bgpic) {
                display->bgpic->layerHead = display->bgpic->onScreen = nullptr;
                display->bgpic->displayAlpha = display->bgpic->unscaledAlpha = display->bgpic->initialAlpha =
                    nullptr;
                FreeBGPicIfUnused(state, ObjectId{display->bgpic->header.id, display->bgpic->header.handle},
                                  0);
            }
            delete display;
        }
        // The pictures that the test made by command go too, so that a test after it in the
        // same process finds none of their numbers taken.
        FreeAllBGPics(state);
        OsShutdown();
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
        CommandTest::TearDown();
    }

    // A current display of the size whose picture is filled with the colour; opened in a
    // window when open is set.
    DisplayObject *MakeDisplay(int width, int height, bool open = true, uint32_t colour = 0x204060)
    {
        auto *display = new DisplayObject{};
        display->x = 10;
        display->y = 10;
        display->width = width;
        display->height = height;
        display->outputType = OUTPUT_DISPLAY;
        display->scaleX = display->scaleY = 1.0;
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        std::strcpy(display->title, "VxDoubleBuffer");
        BitMap *picture = NewBitMap(width, height, 0, nullptr);
        EXPECT_NE(picture, nullptr);
        FillBitMapRect(picture, 0, 0, width, height, 0xFF000000u | colour);
        static int handle;
        EXPECT_EQ(NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, width, height, width, nullptr,
                                 picture, nullptr, -1, nullptr, nullptr, nullptr, &display->bgpic),
                  0);
        EXPECT_EQ(OsCreateDisplayData(nullptr, display), 0);
        EXPECT_EQ(OsGetWindowBorders(display), 0);
        if (open) {
            EXPECT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        }
        LinkDisplay(display);
        CurrentDisplay = display;
        displays_.push_back(display);
        return display;
    }

    std::vector<DisplayObject *> displays_;
};

} // namespace dbtest
