// Decoded video frames that video threads leave in a display's list, drawn on the main thread.
#include "adapter_fixture.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "media/video/video_display.h"
#include "platform/threads.h"

namespace
{

using adaptertest::AdapterTest;

BitMap *Plain(uint32_t colour, int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * height, colour);
    BitMap *bitmap = nullptr;
    EXPECT_EQ(NewBitMapFromARGB(pixels.data(), -1, width, height, width, nullptr, 0, nullptr, &bitmap,
                                nullptr, nullptr),
              0);
    return bitmap;
}

// Appends a frame the way a video thread does, under the display's frame lock.
void Queue(DisplayObject *display, BitMap *bitmap, int x, int y, std::atomic<void *> *layer = nullptr)
{
    auto *frame = static_cast<PendingVideoFrame *>(MemAlloc(sizeof(PendingVideoFrame), 1));
    frame->bitmap = bitmap;
    frame->layer = layer;
    frame->x = x, frame->y = y;
    frame->width = bitmap->width, frame->height = bitmap->height;
    OsLockMutex(display->frameLock);
    PendingVideoFrame **link = &display->pendingFrames;
    while (*link)
        link = &(*link)->next;
    *link = frame;
    OsUnlockMutex(display->frameLock);
}

TEST_F(AdapterTest, PendingFramesAreDrawnClippedToThePictureAndFreed)
{
    DisplayObject *display = OpenWindowDisplay(1, 40, 30);
    display->frameLock = OsCreateMutex();
    ASSERT_NE(display->frameLock, nullptr);
    display->letterboxRight = 4;
    Queue(display, Plain(0xFF0000FF, 8, 8), 2, 2);
    // Partly left of the display and partly over the letterbox bar.
    Queue(display, Plain(0xFF00FF00, 10, 4), -3, 20);
    Queue(display, Plain(0xFFFF0000, 10, 4), 30, 10);
    int record = 0;
    std::atomic<void *> layer{&record};
    Queue(display, Plain(0xFFFFFFFF, 4, 4), 0, 0, &layer);
    DrawPendingVideoFrames(nullptr);
    EXPECT_EQ(display->pendingFrames, nullptr);
    EXPECT_EQ(StorePixel(display, 2, 2), 0x0000FFu);
    EXPECT_EQ(StorePixel(display, 9, 9), 0x0000FFu);
    EXPECT_EQ(StorePixel(display, 0, 20), 0x00FF00u);
    EXPECT_EQ(StorePixel(display, 6, 23), 0x00FF00u);
    EXPECT_NE(StorePixel(display, 7, 23), 0x00FF00u);
    EXPECT_EQ(StorePixel(display, 35, 10), 0xFF0000u);
    EXPECT_NE(StorePixel(display, 36, 10), 0xFF0000u) << "the letterbox bar stays clear";
    // A frame aimed at a layer is the layer engine's, never blitted.
    EXPECT_NE(StorePixel(display, 0, 0), 0xFFFFFFu);
    OsFreeMutex(display->frameLock);
    display->frameLock = nullptr;
}

TEST_F(AdapterTest, WithAnAdapterAFrameStaysWithItsVideo)
{
    InstallAdapter(0);
    DisplayObject *display = AdapterDisplay(1, 40, 30);
    display->frameLock = OsCreateMutex();
    Queue(display, Plain(0xFF0000FF, 8, 8), 2, 2);
    DrawPendingVideoFrames(nullptr);
    EXPECT_EQ(display->pendingFrames, nullptr);
    // The adapter shows videos itself: nothing is blitted.
    EXPECT_TRUE(Calls(TESTOP_BLIT).empty());
    OsFreeMutex(display->frameLock);
    display->frameLock = nullptr;
}

} // namespace
