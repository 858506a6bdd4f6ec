// SafeBlt and the display blits on a real display window (under the test's video driver),
// read back from the window's store and compared with the bitmaps drawn.
#include "gfx/graphics/safeblt.h"

#include "display/double_buffer/double_buffer_support.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/planes/planes.h"
#include "safeblt_support.h"

#include <algorithm>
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
    ShowDrawnRect(source, 0, 0, display, 0, 0, 24, 24, 0);
    EXPECT_EQ(Store(display), before);
    ShowDrawnRect(source, 0, 0, display, 0, 0, 24, 24, 0x80);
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
    ShowDrawnRect(source, 0, 0, display, 0, 0, 24, 24, 1);
    RecordingDisplay = nullptr;
    EXPECT_EQ(Store(display), before);
    display->autoScale = display->scaledWidth = display->scaledHeight = 0;
    DisposeBitMap(source);
}

namespace
{

// What one drawing left behind: the window's store and dirty area, the background bitmap,
// the given destination and the output planes.
struct Drawn {
    std::vector<uint32_t> store, background, destination;
    std::vector<uint8_t> mask, alpha;
    int dirty[4];
    bool operator==(const Drawn &) const = default;
};

std::vector<uint8_t> PlaneCopy(BitMap *plane)
{
    if (!plane) return {};
    const uint8_t *bytes = PlaneBytes(plane);
    return {bytes, bytes + size_t(PlaneBpr(plane)) * plane->height};
}

} // namespace

// The column blit of a set of pieces that share their rows leaves every target as the
// pieces drawn one by one do, whichever way it takes.
TEST_F(SafeBltDisplayTest, ColumnsDrawWhatEachPieceAloneDraws)
{
    enum Extra { NONE, TO_BITMAP = 1, PLANES = 2, CLIP_BOX = 4, CLIP_SHAPE = 8, LAYERS = 16 };
    struct Case {
        const char *name;
        int flags, extra;
        std::vector<BitMapSpan> spans;
        int sy, height, offsetX, offsetY;
    };
    const std::vector<BitMapSpan> comb = {{0, 2}, {16, 2}, {32, 2}, {48, 2}, {20, 9}};
    const Case cases[] = {
        {"a comb into the background, shown", SAFEBLT_BACKGROUND, NONE, comb, 0, 40, 7, 4},
        {"pieces cut at every edge",
         SAFEBLT_BACKGROUND,
         NONE,
         {{-3, 5}, {0, 3}, {45, 10}, {60, 4}, {10, 0}},
         2,
         60,
         10,
         -5},
        {"pieces past the bottom and the right", SAFEBLT_BACKGROUND, NONE, comb, 30, 30, 30, 10},
        {"not shown", SAFEBLT_BACKGROUND | SAFEBLT_NOSHOW, NONE, comb, 5, 20, 0, 0},
        {"into a bitmap with the output planes", 0, TO_BITMAP | PLANES, comb, 1, 30, 3, 2},
        {"into the background with the output planes", SAFEBLT_BACKGROUND, PLANES, comb, 0, 40, 7, 4},
        {"a clip box", SAFEBLT_BACKGROUND, CLIP_BOX, comb, 0, 40, 0, 0},
        {"a clip box ignored", SAFEBLT_BACKGROUND | SAFEBLT_NOCLIP, CLIP_BOX, comb, 0, 40, 0, 0},
        {"a clip shape", SAFEBLT_BACKGROUND, CLIP_SHAPE, comb, 0, 40, 2, 1},
        {"straight to the window", 0, NONE, comb, 0, 40, 7, 4},
        {"layers on: the background only when forced", SAFEBLT_BACKGROUND | SAFEBLT_FORCEBACKGROUND, LAYERS,
         comb, 0, 40, 7, 4},
    };
    BitMap *source = NewPattern(50, 40, 3);
    BitMapPtr shape = blttest::Mask(30, 20, [](int x, int y) { return (x + y) % 3 != 0; });
    for (const Case &c : cases) {
        Drawn drawn[2], before{};
        for (int columns = 0; columns < 2; columns++) {
            DisplayObject *display = MakeDisplay(64, 48);
            display->backgroundBitMap = NewPattern(64, 48, 50);
            display->layersOn = (c.extra & LAYERS) ? 1 : 0;
            BitMap *destination = (c.extra & TO_BITMAP) ? NewPattern(64, 48, 60) : nullptr;
            if (c.extra & PLANES) {
                display->outputMask = NewMask(nullptr, 64, 48, 1, nullptr, 0);
                display->outputAlpha = NewAlphaChannel(64, 48, 1, nullptr, 0);
            }
            ClipRegion region{};
            region.x = 5, region.y = 3, region.width = 30, region.height = 20;
            region.mask = (c.extra & CLIP_SHAPE) ? shape.get() : nullptr;
            ClipRegion *clip = (c.extra & (CLIP_BOX | CLIP_SHAPE)) ? &region : nullptr;
            OsDisplayData *data = Data(display);
            const auto look = [&] {
                return Drawn{Store(display),
                             blttest::Pixels(display->backgroundBitMap),
                             destination ? blttest::Pixels(destination) : std::vector<uint32_t>{},
                             PlaneCopy(display->outputMask),
                             PlaneCopy(display->outputAlpha),
                             {data->dirtyX0, data->dirtyY0, data->dirtyX1, data->dirtyY1}};
            };
            if (!columns) before = look();
            if (columns) {
                SafeBltColumns(state, source, c.spans.data(), static_cast<int>(c.spans.size()), c.sy,
                               c.height, destination, c.offsetX, c.offsetY, 50, 40, 64, 48, c.flags, clip);
            } else {
                for (const BitMapSpan &span : c.spans)
                    SafeBlt(state, source, span.x, c.sy, destination, span.x + c.offsetX, c.sy + c.offsetY,
                            span.width, c.height, 50, 40, 64, 48, c.flags, nullptr, nullptr, clip);
            }
            drawn[columns] = look();
            DisposeMask(display->outputMask);
            DisposeAlphaChannel(display->outputAlpha);
            display->outputMask = display->outputAlpha = nullptr;
            DisposeBitMap(destination);
        }
        EXPECT_FALSE(drawn[0] == before) << c.name << ": nothing was drawn";
        EXPECT_EQ(drawn[1].store, drawn[0].store) << c.name;
        EXPECT_EQ(drawn[1].background, drawn[0].background) << c.name;
        EXPECT_EQ(drawn[1].destination, drawn[0].destination) << c.name;
        EXPECT_EQ(drawn[1].mask, drawn[0].mask) << c.name;
        EXPECT_EQ(drawn[1].alpha, drawn[0].alpha) << c.name;
        EXPECT_TRUE(std::equal(drawn[1].dirty, drawn[1].dirty + 4, drawn[0].dirty)) << c.name;
    }
    DisposeBitMap(source);
}
