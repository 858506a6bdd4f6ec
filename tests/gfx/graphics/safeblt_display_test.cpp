// SafeBlt and the display blits on a real display window (under the test's video driver),
// read back from the window's store and compared with the bitmaps drawn.
#include "gfx/graphics/safeblt.h"

#include "display/double_buffer/double_buffer_support.h"
#include "gfx/planes/planes.h"

#include <vector>

namespace
{

class SafeBltDisplayTest : public dbtest::DoubleBufferTest
{
  protected:
    void TearDown() override
    {
        CurrentBlitDrawState = {MASKVISIBLE, -1, 0};
        DoubleBufferTest::TearDown();
    }

    // Each pixel of the window's store over the rectangle is the bitmap's at (x - ox, y - oy)
    // inside `drawn`, else what `before` held.
    void ExpectStore(DisplayObject *display, BitMap *bitmap, int ox, int oy, bool (*drawn)(int, int),
                     const std::vector<uint32_t> &before)
    {
        int wrong = 0;
        for (int y = 0; y < display->height; y++)
            for (int x = 0; x < display->width; x++) {
                uint32_t want =
                    drawn(x, y) ? dbtest::PixelOf(bitmap, x - ox, y - oy) : before[y * display->width + x];
                uint32_t got = StorePixel(display, x, y);
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    std::vector<uint32_t> Store(DisplayObject *display)
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < display->height; y++)
            for (int x = 0; x < display->width; x++)
                out.push_back(StorePixel(display, x, y));
        return out;
    }
};

BitMap *NewPattern(int width, int height, uint32_t seed)
{
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    dbtest::Pattern(bitmap, width, height, seed);
    return bitmap;
}

} // namespace

// Without a destination the image goes to the window, clipped to the picture; a mask or
// an alpha channel is honoured on the way.
TEST_F(SafeBltDisplayTest, StraightToTheWindow)
{
    DisplayObject *display = MakeDisplay(64, 48);
    BitMap *source = NewPattern(40, 40, 3);
    BitMap *mask = NewMask(nullptr, 40, 40, 1, nullptr, 0);
    auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
    const int bpr = static_cast<int>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
            if (x % 2 == 0) SetMaskBit(bits + y * bpr, x);

    auto before = Store(display);
    SafeBlt(state, source, 0, 0, nullptr, 40, 30, 40, 40, 40, 40, 64, 48, 0, nullptr, nullptr, nullptr);
    ExpectStore(
        display, source, 40, 30, [](int x, int y) { return x >= 40 && y >= 30; }, before);

    // Through the mask, over the display's picture (the window's blit has no mask).
    before = Store(display);
    SafeBlt(state, source, 0, 0, nullptr, 0, 0, 20, 20, 40, 40, 64, 48, 0, mask, nullptr, nullptr);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            before[y * 64 + x] = x % 2 == 0 ? dbtest::PixelOf(source, x, y) : 0x204060;
    EXPECT_EQ(Store(display), before);
    DisposeMask(mask);
    DisposeBitMap(source);
}

// Flag 4 draws into the background bitmap and shows it; with 0x20 the window is left alone.
TEST_F(SafeBltDisplayTest, IntoTheBackgroundBitMap)
{
    DisplayObject *display = MakeDisplay(32, 32);
    display->backgroundBitMap = NewPattern(32, 32, 50);
    BitMap *source = NewPattern(16, 16, 9);

    auto before = Store(display);
    SafeBlt(state, source, 0, 0, nullptr, 4, 4, 16, 16, 16, 16, 32, 32, SAFEBLT_BACKGROUND | SAFEBLT_NOSHOW,
            nullptr, nullptr, nullptr);
    EXPECT_EQ(Store(display), before) << "0x20: the window is not updated";
    EXPECT_EQ(dbtest::PixelOf(display->backgroundBitMap, 5, 5), dbtest::PixelOf(source, 1, 1));

    SafeBlt(state, source, 0, 0, nullptr, 10, 10, 16, 16, 16, 16, 32, 32, SAFEBLT_BACKGROUND, nullptr,
            nullptr, nullptr);
    ExpectStore(
        display, display->backgroundBitMap, 0, 0,
        [](int x, int y) { return x >= 10 && y >= 10 && x < 26 && y < 26; }, before);
    EXPECT_EQ(dbtest::PixelOf(display->backgroundBitMap, 12, 12), dbtest::PixelOf(source, 2, 2));
    DisposeBitMap(source);
}

// A refresh batch holds display blits back unless 0x80 asks for them.
TEST_F(SafeBltDisplayTest, RefreshBatchHoldsBlitsBack)
{
    DisplayObject *display = MakeDisplay(24, 24);
    BitMap *source = NewPattern(24, 24, 77);
    display->refreshBatch = 1;
    auto before = Store(display);
    BltBitMapToDisplay(source, 0, 0, display, 0, 0, 24, 24, 0);
    EXPECT_EQ(Store(display), before);
    BltBitMapToDisplay(source, 0, 0, display, 0, 0, 24, 24, 0x80);
    ExpectStore(
        display, source, 0, 0, [](int, int) { return true; }, before);
    display->refreshBatch = 0;
    DisposeBitMap(source);
}

// The back-buffer blit and the erasing form both bring the picture back to the window.
TEST_F(SafeBltDisplayTest, PictureComesBack)
{
    DisplayObject *display = MakeDisplay(40, 30);
    BitMap *picture = display->bgpic->displayBitMap;
    dbtest::Pattern(picture, 40, 30, 1234);
    BitMap *source = NewPattern(40, 30, 5);
    SafeBlt(state, source, 0, 0, nullptr, 0, 0, 40, 30, 40, 30, 40, 30, 0, nullptr, nullptr, nullptr);

    auto before = Store(display);
    BltBackBufferToDisplay(state, 30, 20, display, 30, 20, 20, 20);
    ExpectStore(
        display, picture, 0, 0, [](int x, int y) { return x >= 30 && y >= 20; }, before);

    before = Store(display);
    SafeBlt(state, nullptr, 0, 0, nullptr, -2, 3, 10, 5, 0, 0, 40, 30, 0, nullptr, nullptr, nullptr);
    ExpectStore(
        display, picture, 0, 0, [](int x, int y) { return x < 8 && y >= 3 && y < 8; }, before);
    DisposeBitMap(source);
}

// Flag 8 on a display with layers repaints the area from the layers and shows it instead
// of drawing the source.
TEST_F(SafeBltDisplayTest, LayersRepaintInsteadOfDrawing)
{
    DisplayObject *display = MakeDisplay(32, 32);
    display->layersOn = 1;
    display->backgroundBitMap = NewPattern(32, 32, 60);
    display->compositionBitMap = NewPattern(32, 32, 61);
    BitMap *source = NewPattern(16, 16, 9);
    auto before = Store(display);
    SafeBlt(state, source, 0, 0, nullptr, 8, 8, 16, 16, 16, 16, 32, 32, SAFEBLT_REDRAW, nullptr, nullptr,
            nullptr);
    // The layers' stand-in paints the display's background into the composition bitmap.
    ExpectStore(
        display, display->backgroundBitMap, 0, 0,
        [](int x, int y) { return x >= 8 && y >= 8 && x < 24 && y < 24; }, before);
    DisposeBitMap(source);
}

// While the display's output is recorded, a scaled display blit is not drawn.
TEST_F(SafeBltDisplayTest, RecordingHoldsScaledBlitsBack)
{
    DisplayObject *display = MakeDisplay(24, 24);
    BitMap *source = NewPattern(24, 24, 77);
    display->autoScale = 1;
    display->scaledWidth = display->scaledHeight = 48;
    RecordingDisplay = display;
    auto before = Store(display);
    BltBitMapToDisplay(source, 0, 0, display, 0, 0, 24, 24, 1);
    RecordingDisplay = nullptr;
    EXPECT_EQ(Store(display), before);
    display->autoScale = display->scaledWidth = display->scaledHeight = 0;
    DisposeBitMap(source);
}
