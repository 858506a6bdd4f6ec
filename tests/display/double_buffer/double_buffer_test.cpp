// Double buffering on displays made by hand: the refusals of BeginDoubleBuffer, Flip and
// EndDoubleBuffer, that a flip shows exactly the back buffer (all of it, or only the
// collected rectangles), scaling, the hardware path through a display adapter, the front
// buffer's resize, the end that leaves the drawing on screen, the redraw after exposure, and
// GrabDesktop's area checks.
#include "display/adapter/installed_adapter.h"
#include "double_buffer_support.h"

#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/displays/displays.h"
#include "display/geometry/display_geometry.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"

#include <SDL2/SDL.h>

namespace
{

using dbtest::DoubleBufferTest;
using dbtest::Pattern;
using dbtest::PixelOf;
using libtest::Fields;
using libtest::nil;

// Runs the double-buffer commands by name on handmade displays, then checks the error codes, the
// display's fields and the pixels in the window's store and surface. BeginDoubleBuffer sends
// drawing to a back buffer, a flip shows the parts listed in dirtyRects, and EndDoubleBuffer shows
// the rest and frees the buffer. That buffer may lie in the window's own pixels, so tests that
// must tell drawn from flipped call KeepBackBufferApart before beginning. The hardware tests
// install an adapter instead, whose functions report through one shared log. A test may stop while
// still double buffering, since the fixture's TearDown frees the buffers.
void MarkAllDirty(DisplayObject *display)
{
    // A list filled to its capacity counts as the whole picture having changed, whatever the
    // entries hold. Call this after BeginDoubleBuffer, which replaces the list and sets its count
    // to 0.
    display->dirtyRects.count = display->dirtyRects.capacity;
}

TEST_F(DoubleBufferTest, FlipAndEndWithoutBeginAreRefused)
{
    MakeDisplay(64, 48);
    EXPECT_EQ(Call("Flip"), ERR_NODOUBLEBUFFER);
    EXPECT_EQ(Call("Flip", {0}), ERR_NODOUBLEBUFFER);
    EXPECT_EQ(Call("EndDoubleBuffer"), ERR_NODOUBLEBUFFER);
    // One argument is the limit, and the count is checked even though no double buffering is
    // active yet.
    EXPECT_EQ(Call("BeginDoubleBuffer", {0, 1}), ERR_TOOMANYARGS);
}

TEST_F(DoubleBufferTest, BeginIsRefusedByOutputAndPictureAndLeavesTheDisplayAsItWas)
{
    // Only the addresses matter: they make the pointers below non-null and must not be followed as
    // layers, sprites or bitmaps. They are static so that the lambdas can use them without a
    // capture, which a plain function pointer requires. TearDown clears these picture fields
    // before it frees the picture.
    static int layer, node;
    // One reason for refusal: set changes a fresh display in a single respect, and code is the
    // error that BeginDoubleBuffer must then give.
    struct Case {
        const char *what;
        void (*set)(DisplayObject *);
        ErrorCode code;
    };
    const Case cases[] = {
        {"selected picture", [](DisplayObject *d) { d->outputType = OUTPUT_BGPIC; }, ERR_SELECTBG},
        {"selected brush", [](DisplayObject *d) { d->outputType = OUTPUT_BRUSH; }, ERR_SELECTBRUSH},
        {"selected mask", [](DisplayObject *d) { d->outputType = OUTPUT_MASK; }, ERR_SELECTMASK},
        {"selected alpha", [](DisplayObject *d) { d->outputType = OUTPUT_ALPHA; }, ERR_SELECTALPHACHANNEL},
        {"layers on", [](DisplayObject *d) { d->layersOn = 1; }, ERR_LAYERSOFF},
        {"picture with layers", [](DisplayObject *d) { d->bgpic->layerHead = &layer; }, ERR_LAYERSOFF},
        {"refresh batch", [](DisplayObject *d) { d->refreshBatch = 1; }, ERR_BEGINREFRESH},
        {"sprites", [](DisplayObject *d) { d->bgpic->onScreen = &node; }, ERR_NOSPRITES},
        {"transparent colour", [](DisplayObject *d) { d->bgpic->transparentColor = 0; }, ERR_DBTRANSWIN},
        {"alpha channel",
         [](DisplayObject *d) { d->bgpic->displayAlpha = reinterpret_cast<BitMap *>(&layer); },
         ERR_DBTRANSWIN},
    };
    for (const Case &c : cases) {
        // The changes are not undone, so every case gets its own display. MakeDisplay also makes
        // it the current one, which is the display the command acts on.
        DisplayObject *display = MakeDisplay(32, 24);
        c.set(display);
        // Read after the change, because the first four cases alter the output type themselves and
        // a refusal must keep that altered value.
        int outputType = display->outputType;
        EXPECT_EQ(Call("BeginDoubleBuffer"), c.code) << c.what;
        EXPECT_EQ(display->doubleBuffered, 0) << c.what;
        EXPECT_EQ(display->outputType, outputType) << c.what;
        EXPECT_EQ(display->backBuffer, nullptr) << c.what;
        EXPECT_EQ(display->scratchBitMap, nullptr) << c.what;
    }
}

TEST_F(DoubleBufferTest, BeginSetsUpTheBuffersAndASecondBeginIsRefused)
{
    DisplayObject *display = MakeDisplay(80, 60);
    // An old list of 8 entries with 3 in use shows that beginning replaces what was there: the
    // capacity becomes DOUBLE_BUFFER_DIRTY_RECTS and the count 0. It comes from MemAlloc because
    // lists are released with MemFree.
    display->dirtyRects.entries = static_cast<DirtyRect *>(MemAlloc(sizeof(DirtyRect) * 8, 1));
    display->dirtyRects.capacity = 8;
    display->dirtyRects.count = 3;
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    EXPECT_EQ(display->doubleBuffered, 1);
    EXPECT_EQ(display->hardwareDoubleBuffer, 0);
    EXPECT_EQ(display->outputType, OUTPUT_BRUSH);
    ASSERT_NE(display->backBuffer, nullptr);
    EXPECT_EQ(display->outputBitMap, display->backBuffer);
    // An unscaled display keeps no front buffer of its own: the window's store is its front.
    EXPECT_EQ(display->scratchBitMap, nullptr);
    EXPECT_EQ(display->backBuffer->width, 80);
    EXPECT_EQ(display->backBuffer->height, 60);
    // The last pixel of the 80 by 60 buffer is at 79,59; its being black shows that the clearing
    // reaches the far corner.
    EXPECT_EQ(PixelOf(display->backBuffer, 79, 59), 0u);
    EXPECT_EQ(display->dirtyRects.capacity, DOUBLE_BUFFER_DIRTY_RECTS);
    EXPECT_EQ(display->dirtyRects.count, 0);
    // While double buffering, the display has a second picture record whose bitmap is the back
    // buffer itself, so the two pointers must stay equal.
    auto *picture = static_cast<BGPicRecord *>(display->doubleBufferBGPic);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->displayBitMap, display->backBuffer);
    EXPECT_EQ(picture->displayWidth, 80);

    EXPECT_EQ(Call("BeginDoubleBuffer"), ERR_ENDDOUBLEBUFFER);
    EXPECT_EQ(display->doubleBuffered, 1);
}

TEST_F(DoubleBufferTest, AFullFlipPresentsExactlyTheBackBuffer)
{
    DisplayObject *display = MakeDisplay(120, 90);
    KeepBackBufferApart(display);
    // Puts the picture's colour 0x204060 in the store, so that the check after the empty flip has
    // a known old frame to find.
    RedrawDisplay(state, display, 0);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    Pattern(display->backBuffer, 120, 90, 0x123456);
    // Nothing collected: the window still shows the picture.
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(StorePixel(display, 5, 5), 0x204060u);

    MarkAllDirty(display);
    // Without an argument this flip takes the default, unlike the flip with 0 above; both have to
    // present the back buffer in the same way.
    ASSERT_EQ(Call("Flip"), 0);
    EXPECT_EQ(Mismatches(display, display->backBuffer, 0, 0, 120, 90), 0);
    EXPECT_EQ(display->dirtyRects.count, 0);
}

TEST_F(DoubleBufferTest, ADirtyFlipCopiesOnlyTheChangedRectangles)
{
    DisplayObject *display = MakeDisplay(120, 90);
    KeepBackBufferApart(display);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    Pattern(display->backBuffer, 120, 90, 0x111111);
    MarkAllDirty(display);
    ASSERT_EQ(Call("Flip", {0}), 0);
    // Keeps the first frame, since the next pattern overwrites the back buffer and the pixels
    // outside the rectangles must still match the old one.
    BitMap *first = NewBitMap(120, 90, 0, nullptr);
    ASSERT_NE(first, nullptr);
    CopyBitMapRect(display->backBuffer, 0, 0, first, 0, 0, 120, 90);

    // A new frame everywhere, but only three rectangles reported: two that touch (copied as
    // their bounding box) and one reaching past the picture.
    Pattern(display->backBuffer, 120, 90, 0x775533);
    // The first covers x 10 to 29 and y 10 to 24, the second x 30 to 34 and y 12 to 16. Their box
    // is x 10 to 34 and y 10 to 24, so pixel 32,20 is copied although neither rectangle holds it.
    // The third is cut to x 100 to 119 and y 70 to 89.
    PushDirtyRect(&display->dirtyRects, 10, 10, 20, 15, 0);
    PushDirtyRect(&display->dirtyRects, 30, 12, 5, 5, 0);
    PushDirtyRect(&display->dirtyRects, 100, 70, 40, 40, 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    // The expected area, with exclusive upper bounds: the joined box, or the corner rectangle,
    // whose right and lower ends are the picture's own edges.
    auto changed = [](int x, int y) {
        return (x >= 10 && x < 35 && y >= 10 && y < 25) || (x >= 100 && y >= 70);
    };
    int wrong = 0;
    for (int y = 0; y < 90; y++)
        for (int x = 0; x < 120; x++) {
            uint32_t want = PixelOf(changed(x, y) ? display->backBuffer : first, x, y);
            if ((StorePixel(display, x, y) != want || ShownPixel(display, x, y) != want) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(display->dirtyRects.count, 0);
    DisposeBitMap(first);
}

TEST_F(DoubleBufferTest, AScaledDisplayShowsTheBackBufferAtItsScaledSize)
{
    DisplayObject *display = MakeDisplay(100, 80);
    // The scaled size has to be set before beginning, because it decides whether a front buffer is
    // made. That buffer has the scaled size of 50 by 40, while the back buffer keeps the full 100
    // by 80.
    display->scaledWidth = 50;
    display->scaledHeight = 40;
    RedrawDisplay(state, display, 0);
    EXPECT_EQ(StorePixel(display, 49, 39), 0x204060u);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    EXPECT_EQ(display->scratchBitMap->width, 50);
    EXPECT_EQ(display->backBuffer->width, 100);
    FillBitMapRect(display->backBuffer, 0, 0, 50, 80, 0xFFFF0000u);
    FillBitMapRect(display->backBuffer, 50, 0, 50, 80, 0xFF0000FFu);
    // Scaling ignores the rectangles: the whole picture is scaled and shown.
    ASSERT_EQ(Call("Flip", {0}), 0);
    // Two columns of the back buffer become one on screen, so the colour edge at column 50 lands
    // at 25: column 24 is still red and column 25 is blue.
    EXPECT_EQ(StorePixel(display, 0, 0), 0xFF0000u);
    EXPECT_EQ(StorePixel(display, 24, 39), 0xFF0000u);
    EXPECT_EQ(StorePixel(display, 25, 0), 0x0000FFu);
    EXPECT_EQ(ShownPixel(display, 49, 39), 0x0000FFu);
}

TEST_F(DoubleBufferTest, EndLeavesWhatWasDrawnOnScreenAndRestoresNormalOutput)
{
    DisplayObject *display = MakeDisplay(64, 48);
    // With a background bitmap present, ending has a second place to leave the frame: the window
    // and this bitmap must both hold it afterwards.
    display->backgroundBitMap = NewBitMap(64, 48, 0, nullptr);
    ASSERT_NE(display->backgroundBitMap, nullptr);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    Pattern(display->backBuffer, 64, 48, 0x2468AC);
    // EndDoubleBuffer frees the back buffer, so the frame is copied first to have something to
    // compare with.
    BitMap *drawn = NewBitMap(64, 48, 0, nullptr);
    CopyBitMapRect(display->backBuffer, 0, 0, drawn, 0, 0, 64, 48);
    // Never flipped, yet shown once double buffering ends.
    ASSERT_EQ(Call("EndDoubleBuffer"), 0);
    EXPECT_EQ(Mismatches(display, drawn, 0, 0, 64, 48), 0);
    int wrong = 0;
    // Samples 7 rows of 13 columns, 91 pixels in all, instead of reading every pixel.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5)
            wrong += PixelOf(display->backgroundBitMap, x, y) != PixelOf(drawn, x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(display->doubleBuffered, 0);
    EXPECT_EQ(display->outputType, OUTPUT_DISPLAY);
    EXPECT_EQ(display->outputBitMap, nullptr);
    EXPECT_EQ(display->backBuffer, nullptr);
    EXPECT_EQ(display->scratchBitMap, nullptr);
    EXPECT_EQ(Call("Flip"), ERR_NODOUBLEBUFFER);
    // The pseudo picture stays for the next time.
    void *picture = display->doubleBufferBGPic;
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    EXPECT_EQ(display->doubleBufferBGPic, picture);
    DisposeBitMap(drawn);
}

TEST_F(DoubleBufferTest, EndFirstEndsASelectionThatSuspendedDoubleBuffering)
{
    DisplayObject *display = MakeDisplay(32, 32);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    // Set by hand in place of a real selection. Ending must clear this flag as well as
    // doubleBuffered and still succeed.
    display->doubleBufferSuspended = 1;
    ASSERT_EQ(Call("EndDoubleBuffer"), 0);
    EXPECT_EQ(display->doubleBufferSuspended, 0);
    EXPECT_EQ(display->doubleBuffered, 0);
}

TEST_F(DoubleBufferTest, ResizeReplacesTheFrontBufferOnly)
{
    DisplayObject *display = MakeDisplay(40, 30);
    KeepBackBufferApart(display);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    BitMap *back = display->backBuffer;
    // Beginning made no front buffer for this unscaled display, so this call creates one; the size
    // given is that of the front buffer, not of the back buffer.
    ASSERT_EQ(ResizeBackBuffer(display, 80, 50), 0);
    EXPECT_EQ(display->scratchBitMap->width, 80);
    EXPECT_EQ(display->scratchBitMap->height, 50);
    EXPECT_EQ(PixelOf(display->scratchBitMap, 79, 49), 0u);
    EXPECT_EQ(display->backBuffer, back);
    // A width of 0 fails with ERR_MEM, and the earlier 80 by 50 buffer must survive the failure.
    EXPECT_EQ(ResizeBackBuffer(display, 0, 50), ERR_MEM);
    EXPECT_EQ(display->scratchBitMap->width, 80);
    // Under hardware double buffering a resize reports success and leaves the front buffer alone,
    // which is why the width is still 80.
    display->hardwareDoubleBuffer = 1;
    EXPECT_EQ(ResizeBackBuffer(display, 10, 10), 0);
    EXPECT_EQ(display->scratchBitMap->width, 80);
    display->hardwareDoubleBuffer = 0;
}

TEST_F(DoubleBufferTest, RedrawShowsTheFrontBufferOrThePicture)
{
    DisplayObject *display = MakeDisplay(48, 36);
    KeepBackBufferApart(display);
    FillBitMapRect(display->bgpic->displayBitMap, 0, 0, 48, 36, 0xFF336699u);
    // Blackens the store first, so that the colour found afterwards can only have come from the
    // redraw.
    SDL_FillRect(Data(display)->backStore, nullptr, 0);
    RedrawDisplay(state, display, 0);
    EXPECT_EQ(StorePixel(display, 47, 35), 0x336699u);
    EXPECT_EQ(ShownPixel(display, 0, 0), 0x336699u);

    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    Pattern(display->backBuffer, 48, 36, 0x010101);
    MarkAllDirty(display);
    ASSERT_EQ(Call("Flip", {0}), 0);
    // The flipped frame is saved because the back buffer is about to be filled with white; a
    // redraw that wrongly took its pixels from there would show white.
    BitMap *shown = NewBitMap(48, 36, 0, nullptr);
    CopyBitMapRect(display->backBuffer, 0, 0, shown, 0, 0, 48, 36);
    // Drawn but not flipped: a redraw repeats the last flipped frame, which the window keeps.
    FillBitMapRect(display->backBuffer, 0, 0, 48, 36, 0xFFFFFFFFu);
    RedrawDisplay(state, display, 0);
    EXPECT_EQ(Mismatches(display, shown, 0, 0, 48, 36), 0);
    // So does a window that closes and opens again (a mode switch).
    OsCloseWindow(display);
    ASSERT_EQ(OsOpenWindow(display, 0, nullptr, nullptr), 0);
    RedrawDisplay(state, display, 0);
    EXPECT_EQ(Mismatches(display, shown, 0, 0, 48, 36), 0);
    DisposeBitMap(shown);
}

TEST_F(DoubleBufferTest, AFlipCopiesTheChangedPartOnceStraightIntoTheWindow)
{
    DisplayObject *display = MakeDisplay(64, 48);
    KeepBackBufferApart(display);
    RedrawDisplay(state, display, 0);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    EXPECT_EQ(display->scratchBitMap, nullptr);
    Pattern(display->backBuffer, 64, 48, 0x0A0B0C);
    // Covers x 8 to 23 and y 4 to 11. The checks below take its first and last pixel, then 24,11
    // and 8,12, the nearest ones outside on the right and below.
    PushDirtyRect(&display->dirtyRects, 8, 4, 16, 8, 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(StorePixel(display, 8, 4), PixelOf(display->backBuffer, 8, 4));
    EXPECT_EQ(StorePixel(display, 23, 11), PixelOf(display->backBuffer, 23, 11));
    EXPECT_EQ(StorePixel(display, 24, 11), 0x204060u) << "outside the rectangle the old frame stays";
    EXPECT_EQ(StorePixel(display, 8, 12), 0x204060u);
}

TEST_F(DoubleBufferTest, TheBackBufferDrawsInTheWindowsOwnPixelsWhileItCan)
{
    DisplayObject *display = MakeDisplay(64, 48);
    RedrawDisplay(state, display, 0);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    OsDisplayData *data = Data(display);
    // The rest of the test depends on this direct mode, which is why the display's store is not
    // detached here as it is in other tests.
    ASSERT_EQ(data->directStore, 1);
    EXPECT_EQ(data->backStore, SDL_GetWindowSurface(data->window));
    // The back buffer's pixels are the window's: nothing is copied to show them.
    BitMapLock lock{};
    ASSERT_EQ(LockBitMapPixels(display->backBuffer, BMLOCK_READ, &lock), 1);
    // The display's top left pixel lies offsetY rows and offsetX pixels of 4 bytes into the
    // surface. With a pitch of 256, an offset of 2,1 would give 256 + 8 = 264 bytes.
    EXPECT_EQ(lock.pixels, static_cast<uint8_t *>(data->backStore->pixels) +
                               data->offsetY * data->backStore->pitch + data->offsetX * 4);
    UnlockBitMapPixels(&lock);
    EXPECT_EQ(StorePixel(display, 5, 5), 0u) << "the back buffer starts black";
    Pattern(display->backBuffer, 64, 48, 0x0A0B0C);
    EXPECT_EQ(StorePixel(display, 9, 9), PixelOf(display->backBuffer, 9, 9));
    PushDirtyRect(&display->dirtyRects, 8, 4, 16, 8, 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(display->dirtyRects.count, 0);
    // A start at or past the end means an empty range, so no part of the store still waits to be
    // shown.
    EXPECT_GE(data->dirtyX0, data->dirtyX1) << "the flipped part was shown";

    // A resized window takes its pixels into a new surface; the back buffer keeps its own
    // from then on, and flips copy again.
    BitMap *drawn = NewBitMap(64, 48, 0, nullptr);
    CopyBitMapRect(display->backBuffer, 0, 0, drawn, 0, 0, 64, 48);
    display->width = 80;
    display->height = 60;
    // The old 64 by 48 frame must come through the resize, in the store and on screen, without
    // another flip.
    ASSERT_EQ(OsSetWindowBounds(display), 0);
    EXPECT_EQ(Mismatches(display, drawn, 0, 0, 64, 48), 0);
    ASSERT_EQ(LockBitMapPixels(display->backBuffer, BMLOCK_READ, &lock), 1);
    // The store takes up h times pitch bytes from its first pixel; a back buffer that starts
    // outside that range no longer draws in the window.
    EXPECT_FALSE(lock.pixels >= data->backStore->pixels &&
                 lock.pixels < static_cast<uint8_t *>(data->backStore->pixels) +
                                   data->backStore->h * data->backStore->pitch);
    UnlockBitMapPixels(&lock);
    EXPECT_EQ(PixelOf(display->backBuffer, 9, 9), PixelOf(drawn, 9, 9));
    FillBitMapRect(display->backBuffer, 0, 0, 64, 48, 0xFFFF0000u);
    EXPECT_EQ(StorePixel(display, 9, 9), PixelOf(drawn, 9, 9)) << "not shown before the flip";
    display->dirtyRects.count = display->dirtyRects.capacity;
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(StorePixel(display, 9, 9), 0xFF0000u);
    ASSERT_EQ(Call("EndDoubleBuffer"), 0);
    EXPECT_EQ(StorePixel(display, 63, 47), 0xFF0000u);
    DisposeBitMap(drawn);
}

// A display adapter that double-buffers in hardware and records what it is asked.
struct AdapterLog {
    // The calls in the order they came, including those that were answered with an error.
    std::vector<std::string> calls;
    std::vector<uintptr_t> flipSync;
    // What the adapter functions return; a test sets an error code here to make the next call
    // fail.
    int result = 0;
};
// Global because the adapter functions are plain functions and have no access to the fixture.
AdapterLog Log;

// A missing handle is logged under a different text, so comparing the list of calls also proves
// that a handle was passed.
int AdapterBegin(void *handle, int)
{
    Log.calls.push_back(handle ? "begin" : "begin without handle");
    return Log.result;
}
int AdapterEnd(void *, int)
{
    Log.calls.push_back("end");
    return Log.result;
}
int AdapterFlip(void *, vxTagItem *tags)
{
    Log.calls.push_back("flip");
    // The tag list ends at a tag of 0 and may be null. Only the value under tag 1 is kept, so a
    // flip without that tag adds to calls but not to flipSync.
    for (; tags && tags->tag; tags++)
        if (tags->tag == 1) Log.flipSync.push_back(tags->value);
    return Log.result;
}

class HardwareDoubleBufferTest : public DoubleBufferTest
{
  protected:
    void SetUp() override
    {
        DoubleBufferTest::SetUp();
        // The log outlives each test, so calls and a failing result left by an earlier one are
        // cleared here.
        Log = AdapterLog{};
        adapter_.displayFlags = 0x40;
        adapter_.display.BeginDoubleBuffer = reinterpret_cast<vxFunction>(AdapterBegin);
        adapter_.display.EndDoubleBuffer = reinterpret_cast<vxFunction>(AdapterEnd);
        adapter_.display.Flip = reinterpret_cast<vxFunction>(AdapterFlip);
        SetInstalledDisplayAdapter(&adapter_);
    }
    void TearDown() override
    {
        // The adapter is a member of this fixture and only its address was handed over, so it is
        // taken out before the object goes away. This comes first, so the displays are freed with
        // no adapter installed.
        SetInstalledDisplayAdapter(nullptr);
        DoubleBufferTest::TearDown();
    }
    PluginInfo adapter_{};
};

TEST_F(HardwareDoubleBufferTest, TheAdapterFlipsItsOwnBuffers)
{
    DisplayObject *display = MakeDisplay(64, 48);
    ASSERT_EQ(Call("BeginDoubleBuffer", {1}), 0);
    EXPECT_EQ(display->hardwareDoubleBuffer, 1);
    // The adapter has its own buffers, so neither software buffer is made.
    EXPECT_EQ(display->backBuffer, nullptr);
    EXPECT_EQ(display->scratchBitMap, nullptr);
    ASSERT_EQ(Call("Flip"), 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    // The adapter's error comes back as the command's own result. Double buffering stays on after
    // it, so the end below still works.
    Log.result = ERR_WRONGUSAGE;
    EXPECT_EQ(Call("Flip"), ERR_WRONGUSAGE);
    Log.result = 0;
    ASSERT_EQ(Call("EndDoubleBuffer"), 0);
    EXPECT_EQ(display->hardwareDoubleBuffer, 0);
    EXPECT_EQ(Log.calls, (std::vector<std::string>{"begin", "flip", "flip", "flip", "end"}));
    // Flip without an argument hands the adapter 1 and Flip with 0 hands it 0. The third value
    // belongs to the failed flip, which is logged before the error is returned.
    EXPECT_EQ(Log.flipSync, (std::vector<uintptr_t>{1, 0, 1}));
}

TEST_F(HardwareDoubleBufferTest, HardwareIsRefusedWithSatellitesOrWithoutAWindowAndOnAdapterErrors)
{
    DisplayObject *display = MakeDisplay(64, 48);
    static int satellite;
    // Only a non-null pointer is wanted; it leads to an int, so it is cleared again before
    // anything could walk the satellites.
    display->satellites = reinterpret_cast<DisplaySatellite *>(&satellite);
    EXPECT_EQ(Call("BeginDoubleBuffer", {1}), ERR_SATELLITE);
    display->satellites = nullptr;
    // The handle is kept and put back, since TearDown needs it to free the display's window data.
    void *handle = display->windowHandle;
    display->windowHandle = nullptr;
    EXPECT_EQ(Call("BeginDoubleBuffer", {1}), ERR_CLOSEDDISPLAY);
    display->windowHandle = handle;
    Log.result = ERR_MEM;
    EXPECT_EQ(Call("BeginDoubleBuffer", {1}), ERR_MEM);
    EXPECT_EQ(display->doubleBuffered, 0);
    // A single call shows that the first two refusals came before the adapter was asked; only the
    // third, its own ERR_MEM, reached it.
    EXPECT_EQ(Log.calls, std::vector<std::string>{"begin"});
    // Without the request the software buffers are used even under such an adapter.
    Log.result = 0;
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    EXPECT_EQ(display->hardwareDoubleBuffer, 0);
    EXPECT_NE(display->backBuffer, nullptr);
}

TEST_F(DoubleBufferTest, GrabDesktopChecksItsArea)
{
    // The window is never opened: the area and monitor checks do not need one.
    DisplayObject *display = MakeDisplay(32, 32, false);
    EXPECT_EQ(Call("GrabDesktop", {nil, Fields({{"x", -1}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GrabDesktop", {nil, Fields({{"y", -5}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GrabDesktop", {nil, Fields({{"width", 0}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GrabDesktop", {nil, Fields({{"x", 100000}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GrabDesktop", {nil, 5}), argcode::TABEXPECTED);
    // Relies on the machine having no monitor of this number.
    display->monitor = 40;
    EXPECT_EQ(Call("GrabDesktop", {nil}), ERR_GETMONITORINFO);
    display->monitor = 0;

    // The order is x, y, width, height, and present tells which were given. The height is marked
    // absent, so its 0 means to use what is left of the monitor, whereas the explicit width of 0
    // above is an error.
    int given[4] = {10, 20, 5000, 0};
    int present[4] = {1, 1, 1, 0};
    int x, y, width, height, mx, my, mw, mh;
    ASSERT_EQ(GetDisplayMonitor(display, &mx, &my, &mw, &mh), 0);
    ASSERT_EQ(ResolveGrabArea(display, given, present, &x, &y, &width, &height), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // On a monitor starting at 0 and 1920 wide, the 5000 asked for becomes 1910. The monitor's
    // right edge must lie below 5010 for the cut to happen.
    EXPECT_EQ(width, mx + mw - 10); // cut at the monitor's right edge
    EXPECT_EQ(height, mh - 20);
}

} // namespace

namespace
{

TEST_F(DoubleBufferTest, AFullCopyShowsTheBackgroundBesideASmallerBackBuffer)
{
    DisplayObject *display = MakeDisplay(60, 40);
    BGPicRecord *bgpic = display->bgpic;
    // Set before beginning, so that the back buffer is made 40 by 30 while the display stays 60 by
    // 40.
    bgpic->displayWidth = 40;
    bgpic->displayHeight = 30;
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    FillBitMapRect(display->backBuffer, 0, 0, 40, 30, 0xFFFF0000u);
    display->dirtyRects.count = display->dirtyRects.capacity;
    ASSERT_EQ(Call("Flip", {0}), 0);
    // The picture grew while double buffering: its background shows right of and below the
    // back buffer when the whole display is repainted.
    bgpic->displayWidth = 60;
    bgpic->displayHeight = 40;
    display->backgroundBitMap = NewBitMap(60, 40, 0, nullptr);
    FillBitMapRect(display->backgroundBitMap, 0, 0, 60, 40, 0xFF00FF00u);
    RedrawDisplay(state, display, 0);
    // The back buffer's last pixel is still red; the three points after it lie to the right, in
    // the far corner and just below, and must show the green background.
    EXPECT_EQ(StorePixel(display, 39, 29), 0xFF0000u);
    EXPECT_EQ(StorePixel(display, 40, 0), 0x00FF00u);
    EXPECT_EQ(StorePixel(display, 59, 39), 0x00FF00u);
    EXPECT_EQ(StorePixel(display, 0, 30), 0x00FF00u);
}

} // namespace

namespace
{

// The front buffer, the back buffer and the display's background differ in size once the
// picture changed: every copy stays inside the smaller of each pair.
TEST_F(DoubleBufferTest, CopiesStayInsideBuffersOfDifferentSizes)
{
    // Three sizes meet here: a back buffer of 40 by 30, a background of 16 by 12 and, after the
    // resize, a front buffer of 20 by 10.
    DisplayObject *display = MakeDisplay(40, 30);
    display->backgroundBitMap = NewBitMap(16, 12, 0, nullptr);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    Pattern(display->backBuffer, 40, 30, 0x445566);
    ASSERT_EQ(ResizeBackBuffer(display, 20, 10), 0);
    display->dirtyRects.count = display->dirtyRects.capacity;
    ASSERT_EQ(Call("Flip", {0}), 0);
    // Pixel 19,9 is the last one the front buffer has, so the full flip must fill it completely
    // and go no further.
    EXPECT_EQ(PixelOf(display->scratchBitMap, 19, 9), PixelOf(display->backBuffer, 19, 9));
    EXPECT_EQ(StorePixel(display, 19, 9), PixelOf(display->backBuffer, 19, 9));
    // Reaches to x 34 and y 24, but the front buffer holds only x 5 to 19 and y 5 to 9 of it.
    PushDirtyRect(&display->dirtyRects, 5, 5, 30, 20, 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    RedrawDisplay(state, display, 0);
    // Read before ending, which frees the back buffer. Row 11 lies below the front buffer's 10
    // rows, so the match at the background's last pixel shows that ending copies from the back
    // buffer.
    uint32_t corner = PixelOf(display->backBuffer, 15, 11);
    ASSERT_EQ(Call("EndDoubleBuffer"), 0);
    EXPECT_EQ(PixelOf(display->backgroundBitMap, 15, 11), corner);
}

} // namespace
