// SafeBlt into bitmaps and output planes, compared with the blit engine's own functions
// applied to the rectangle worked out by hand.
#include "gfx/graphics/safeblt.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics/clip_regions.h"
#include "objects/bgpic/bgpic.h"
#include "objects/sprite/on_screen.h"
#include "safeblt_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace blttest;

class SafeBltTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fallback_ = DisplayObject{};
        fallback_.outputType = OUTPUT_BRUSH;
        FallbackDisplay = &fallback_;
        CurrentDisplay = nullptr;
        CurrentBlitDrawState = {MASKVISIBLE, -1, 0};
    }
    void TearDown() override
    {
        FallbackDisplay = nullptr;
        CurrentDisplay = nullptr;
        CurrentBlitDrawState = {MASKVISIBLE, -1, 0};
        FreeBlitWorkPlane();
    }
    DisplayObject fallback_{};
};

} // namespace

TEST(ClipBlitRect, Cases)
{
    struct Case {
        const char *name;
        bool region;
        BlitClipArea area;
        int useClip;
        int sx, sy, dx, dy, w, h;       // in
        int sw, sh, dw, dh;             // limits
        int esx, esy, edx, edy, ew, eh; // out
    };
    const Case cases[] = {
        {"negative dx cuts the left columns",
         false,
         {},
         1,
         0,
         0,
         -5,
         0,
         20,
         10,
         40,
         40,
         100,
         100,
         5,
         0,
         0,
         0,
         15,
         10},
        {"negative dy cuts the top rows",
         false,
         {},
         1,
         2,
         3,
         4,
         -7,
         20,
         20,
         40,
         40,
         100,
         100,
         2,
         10,
         4,
         0,
         20,
         13},
        {"region at 100,100 of 50x50",
         true,
         {100, 100, 50, 50, nullptr},
         1,
         0,
         0,
         80,
         90,
         100,
         100,
         200,
         200,
         300,
         300,
         20,
         10,
         100,
         100,
         50,
         50},
        {"region ignored without the use flag",
         true,
         {100, 100, 50, 50, nullptr},
         0,
         0,
         0,
         80,
         90,
         100,
         100,
         200,
         200,
         300,
         300,
         0,
         0,
         80,
         90,
         100,
         100},
        {"source edge", false, {}, 1, 30, 35, 0, 0, 20, 20, 40, 40, 100, 100, 30, 35, 0, 0, 10, 5},
        {"destination edge", false, {}, 1, 0, 0, 90, 95, 20, 20, 40, 40, 100, 100, 0, 0, 90, 95, 10, 5},
        // A region reaching past the destination must not lead the blit past it.
        {"region larger than the destination",
         true,
         {-20, -20, 500, 500, nullptr},
         1,
         0,
         0,
         -4,
         10,
         200,
         200,
         300,
         300,
         100,
         100,
         4,
         0,
         0,
         10,
         100,
         90},
    };
    constexpr int kMax = INT32_MAX;
    const Case nearTheEnd[] = {
        // Region and blit near x = 2^31: the region's right end lies beyond the int range.
        {"region near the end of the range",
         true,
         {kMax - 10, 0, 100, 50, nullptr},
         1,
         0,
         0,
         kMax - 20,
         0,
         50,
         20,
         100,
         100,
         kMax,
         100,
         10,
         0,
         kMax - 10,
         0,
         10,
         20},
    };
    for (const Case &c : nearTheEnd) {
        int sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
        ClipBlitRectToArea(&c.area, &sx, &sy, &dx, &dy, &w, &h, c.sw, c.sh, c.dw, c.dh, c.useClip);
        EXPECT_EQ((std::vector<int>{sx, sy, dx, dy, w, h}),
                  (std::vector<int>{c.esx, c.esy, c.edx, c.edy, c.ew, c.eh}))
            << c.name;
    }
    for (const Case &c : cases) {
        int sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
        int r = ClipBlitRectToArea(c.region ? &c.area : nullptr, &sx, &sy, &dx, &dy, &w, &h, c.sw, c.sh, c.dw,
                                   c.dh, c.useClip);
        EXPECT_EQ(r, dx) << c.name;
        EXPECT_EQ((std::vector<int>{sx, sy, dx, dy, w, h}),
                  (std::vector<int>{c.esx, c.esy, c.edx, c.edy, c.ew, c.eh}))
            << c.name;
    }
}

// Script coordinates reach the clipper unchecked: at the ends of the int range nothing is
// left to draw, and nothing wraps round into the destination.
TEST(ClipBlitRect, NothingLeftAtTheEndsOfTheRange)
{
    constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
    const BlitClipArea farRight{kMax - 5, kMax - 5, kMax, kMax, nullptr};
    const BlitClipArea farLeft{kMin, kMin, 10, 10, nullptr};
    const struct {
        const char *name;
        const BlitClipArea *area;
        int dx, dy, w, h;
    } cases[] = {
        {"dx at the start of the range", nullptr, kMin, 0, 20, 10},
        {"dy at the start of the range", nullptr, 0, kMin, 20, 10},
        {"both, and the widest rectangle", nullptr, kMin, kMin, kMax, kMax},
        {"dx at the end of the range", nullptr, kMax, 0, kMax, 10},
        {"region at the end of the range", &farRight, kMin, kMin, kMax, kMax},
        {"region at the start of the range", &farLeft, kMin, kMin, kMax, kMax},
        {"width at the start of the range", nullptr, 5, 5, kMin, 10},
    };
    for (const auto &c : cases) {
        int sx = 0, sy = 0, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
        ClipBlitRectToArea(c.area, &sx, &sy, &dx, &dy, &w, &h, 40, 40, 100, 100, 1);
        EXPECT_TRUE(w <= 0 || h <= 0) << c.name << ": " << w << " x " << h;
    }
}

TEST_F(SafeBltTest, CoordinatesAtTheEndsOfTheRangeDrawNothing)
{
    BitMapPtr source = Pattern(20, 20, 5);
    BitMapPtr dest = Pattern(30, 30, 60);
    const auto before = Pixels(dest.get());
    BitMapPtr shape = Mask(8, 8, [](int, int) { return true; });
    const BlitClipArea farRight{INT32_MAX - 4, 0, 8, 8, shape.get()};
    const struct {
        int dx, dy, w, h;
        const BlitClipArea *clip;
    } cases[] = {
        {INT32_MIN, 0, 20, 20, nullptr},
        {0, INT32_MIN, 20, 20, nullptr},
        {INT32_MAX, INT32_MAX, 20, 20, nullptr},
        {INT32_MAX - 2, 0, INT32_MAX, 20, nullptr},
        {0, 0, 20, 20, &farRight},
    };
    for (const auto &c : cases) {
        SafeBltArea(nullptr, source.get(), 0, 0, dest.get(), c.dx, c.dy, c.w, c.h, 20, 20, 30, 30,
                    SAFEBLT_PLAIN, nullptr, nullptr, c.clip);
        // No source: the picture comes back over the rectangle, here on no display at all.
        SafeBltArea(nullptr, nullptr, 0, 0, dest.get(), c.dx, c.dy, c.w, c.h, 20, 20, 30, 30, SAFEBLT_PLAIN,
                    nullptr, nullptr, c.clip);
    }
    EXPECT_EQ(Pixels(dest.get()), before);
}

// Plain, masked and alpha blits into a bitmap through the fallback display match the
// engine's blits of the clipped rectangle.
TEST_F(SafeBltTest, IntoBitMapMatchesEngineBlits)
{
    BitMapPtr source = Pattern(40, 30, 7);
    BitMapPtr mask = Mask(40, 30, [](int x, int y) { return (x + y) % 3 != 0; });
    BitMapPtr alpha = Alpha(40, 30, [](int x, int y) { return uint8_t(x * 6 + y); });
    for (int kind = 0; kind < 3; kind++) {
        BitMapPtr got = Pattern(50, 50, 99), want = Pattern(50, 50, 99);
        BitMap *m = kind == 1 ? mask.get() : nullptr, *a = kind == 2 ? alpha.get() : nullptr;
        // dx = -5 clips five source columns; the bottom is cut by the destination.
        SafeBlt(nullptr, source.get(), 2, 3, got.get(), -5, 30, 30, 25, 40, 30, 50, 50, SAFEBLT_PLAIN, m, a,
                nullptr);
        EXPECT_EQ(CurrentDisplay, nullptr) << "the fallback display is only borrowed";
        if (kind == 0) CopyBitMapRect(source.get(), 7, 3, want.get(), 0, 30, 25, 20);
        if (kind == 1) BltBitMapMasked(source.get(), 7, 3, want.get(), 0, 30, 25, 20, mask.get());
        if (kind == 2) BltBitMapAlpha(source.get(), 7, 3, want.get(), 0, 30, 25, 20, alpha.get());
        EXPECT_EQ(Pixels(got.get()), Pixels(want.get())) << "kind " << kind;
    }
}

TEST_F(SafeBltTest, NothingDrawnCases)
{
    BitMapPtr source = Pattern(20, 20, 1);
    BitMapPtr dest = Pattern(20, 20, 50);
    const auto before = Pixels(dest.get());

    // A negative source x or y draws nothing.
    SafeBlt(nullptr, source.get(), -1, 0, dest.get(), 0, 0, 10, 10, 20, 20, 20, 20, SAFEBLT_PLAIN, nullptr,
            nullptr, nullptr);
    SafeBlt(nullptr, source.get(), 0, -1, dest.get(), 0, 0, 10, 10, 20, 20, 20, 20, SAFEBLT_PLAIN, nullptr,
            nullptr, nullptr);
    EXPECT_EQ(Pixels(dest.get()), before);

    // No display and no plain flag: the console line and nothing else.
    testing::internal::CaptureStdout();
    SafeBlt(nullptr, source.get(), 0, 0, dest.get(), 0, 0, 10, 10, 20, 20, 20, 20, 0, nullptr, nullptr,
            nullptr);
    FallbackDisplay = nullptr;
    SafeBlt(nullptr, source.get(), 0, 0, dest.get(), 0, 0, 10, 10, 20, 20, 20, 20, SAFEBLT_PLAIN, nullptr,
            nullptr, nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\nERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
    EXPECT_EQ(Pixels(dest.get()), before);
}

// Sizes handed in larger than the bitmaps are cut to them (the blits do not check).
TEST_F(SafeBltTest, SizesNeverExceedTheBitMaps)
{
    BitMapPtr source = Pattern(10, 10, 3);
    BitMapPtr got = Pattern(12, 12, 4), want = Pattern(12, 12, 4);
    SafeBlt(nullptr, source.get(), 0, 0, got.get(), 6, 6, 500, 500, 500, 500, 500, 500, SAFEBLT_PLAIN,
            nullptr, nullptr, nullptr);
    CopyBitMapRect(source.get(), 0, 0, want.get(), 6, 6, 6, 6);
    EXPECT_EQ(Pixels(got.get()), Pixels(want.get()));
}

// A clip area with a shape: only pixels inside the rectangle where the shape is set (and
// the blit's own mask or alpha lets them) change.
TEST_F(SafeBltTest, ClipShapeLimitsTheBlit)
{
    BitMapPtr source = Pattern(30, 30, 11);
    BitMapPtr shape = Mask(16, 12, [](int x, int y) { return x < 8 || y % 2 == 0; });
    BitMapPtr mask = Mask(30, 30, [](int x, int) { return x % 4 != 1; });
    BitMapPtr alpha = Alpha(30, 30, [](int x, int y) { return uint8_t((x * 37 + y * 11) & 255); });
    const BlitClipArea clip{10, 5, 16, 12, shape.get()};
    for (int kind = 0; kind < 3; kind++) {
        BitMapPtr got = Pattern(40, 40, 70);
        BitMapPtr copied = Pattern(40, 40, 70);
        const auto before = Pixels(got.get());
        BitMap *m = kind == 1 ? mask.get() : nullptr, *a = kind == 2 ? alpha.get() : nullptr;
        SafeBltArea(nullptr, source.get(), 1, 2, got.get(), 4, 3, 30, 28, 30, 30, 40, 40, SAFEBLT_PLAIN, m, a,
                    &clip);
        // The blit without the shape, as the reference for the pixels the shape lets through.
        if (kind == 2)
            BltBitMapAlpha(source.get(), 7, 4, copied.get(), 10, 5, 16, 12, alpha.get());
        else
            CopyBitMapRect(source.get(), 7, 4, copied.get(), 10, 5, 16, 12);
        const auto full = Pixels(copied.get()), after = Pixels(got.get());
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                const bool inside = x >= 10 && x < 26 && y >= 5 && y < 17;
                const bool shapeOn = inside && (x - 10 < 8 || (y - 5) % 2 == 0);
                const bool maskOn = kind != 1 || (x - 10 + 7) % 4 != 1;
                const size_t i = size_t(y) * 40 + x;
                ASSERT_EQ(after[i], shapeOn && maskOn ? full[i] : before[i])
                    << kind << " at " << x << "," << y;
            }
    }
}

// With a mask selected as the output and no destination, drawing a masked image changes
// only the selected mask, by the current mask mode.
TEST_F(SafeBltTest, SelectedMaskFollowsTheMaskMode)
{
    BitMapPtr source = Pattern(20, 20, 5);
    BitMapPtr mask = Mask(20, 20, [](int x, int y) { return x > y; });
    DisplayObject display{};
    display.outputType = OUTPUT_MASK;
    CurrentDisplay = &display;
    for (int mode : {MASKVISIBLE, MASKINVISIBLE, MASKXOR, MASKAND, MASKOR}) {
        BitMapPtr got = Mask(24, 24, [](int x, int y) { return ((x ^ y) & 1) != 0; });
        BitMapPtr want = Mask(24, 24, [](int x, int y) { return ((x ^ y) & 1) != 0; });
        display.outputMask = got.get();
        CurrentBlitDrawState.maskMode = mode;
        SafeBlt(nullptr, source.get(), 0, 0, nullptr, 3, 4, 20, 20, 20, 20, 24, 24, 0, mask.get(), nullptr,
                nullptr);
        CombineMasks(mask.get(), 0, 0, want.get(), 3, 4, 20, 20, mode, nullptr, 0);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                ASSERT_EQ(Bit(got.get(), x, y), Bit(want.get(), x, y))
                    << "mode " << mode << " at " << x << "," << y;
    }
}

// With an alpha intensity of 128 and a selected alpha channel, an image with an alpha
// channel sets its visible area to 128 and leaves the rest.
TEST_F(SafeBltTest, SelectedAlphaTakesTheIntensity)
{
    BitMapPtr source = Pattern(10, 10, 5);
    BitMapPtr alpha = Alpha(10, 10, [](int x, int) { return uint8_t(x < 5 ? 0 : 200); });
    BitMapPtr out = Alpha(16, 16, [](int, int) { return uint8_t(17); });
    DisplayObject display{};
    display.outputType = OUTPUT_ALPHA;
    display.outputAlpha = out.get();
    CurrentDisplay = &display;
    CurrentBlitDrawState.alphaIntensity = 128;
    SafeBlt(nullptr, source.get(), 0, 0, nullptr, 2, 2, 10, 10, 10, 10, 16, 16, 0, nullptr, alpha.get(),
            nullptr);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const bool visible = x >= 7 && x < 12 && y >= 2 && y < 12;
            ASSERT_EQ(AlphaAt(out.get(), x, y), visible ? 128 : 17) << x << "," << y;
        }
}

// Drawing into a destination keeps the selected output planes in step: the mask becomes
// visible and the alpha opaque where a plain image went.
TEST_F(SafeBltTest, PlainBlitUpdatesOutputPlanes)
{
    BitMapPtr source = Pattern(8, 8, 5);
    BitMapPtr dest = Pattern(12, 12, 6);
    BitMapPtr outMask = Mask(12, 12, [](int, int) { return false; });
    BitMapPtr outAlpha = Alpha(12, 12, [](int, int) { return uint8_t(0); });
    DisplayObject display{};
    display.outputType = OUTPUT_BRUSH;
    display.outputMask = outMask.get();
    display.outputAlpha = outAlpha.get();
    CurrentDisplay = &display;
    SafeBlt(nullptr, source.get(), 0, 0, dest.get(), 6, 6, 8, 8, 8, 8, 12, 12, 0, nullptr, nullptr, nullptr);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            const bool drawn = x >= 6 && y >= 6;
            ASSERT_EQ(Bit(outMask.get(), x, y), drawn) << x << "," << y;
            ASSERT_EQ(AlphaAt(outAlpha.get(), x, y), drawn ? 255 : 0) << x << "," << y;
        }
}

// The plain blit of a bitmap with no source erases: the current picture's pixels come back
// at the same place, and the output planes become transparent there.
TEST_F(SafeBltTest, NoSourceErasesToThePicture)
{
    BitMapPtr picture = Pattern(30, 30, 21);
    BGPicRecord record{};
    record.displayBitMap = picture.get();
    record.displayWidth = record.displayHeight = 30;
    BitMapPtr got = Pattern(30, 30, 77), want = Pattern(30, 30, 77);
    BitMapPtr outMask = Mask(30, 30, [](int, int) { return true; });
    BitMapPtr outAlpha = Alpha(30, 30, [](int, int) { return uint8_t(255); });
    DisplayObject display{};
    display.outputType = OUTPUT_BRUSH;
    display.bgpic = &record;
    display.outputMask = outMask.get();
    display.outputAlpha = outAlpha.get();
    CurrentDisplay = &display;
    SafeBlt(nullptr, nullptr, 0, 0, got.get(), -3, 20, 10, 20, 0, 0, 30, 30, 0, nullptr, nullptr, nullptr);
    CopyBitMapRect(picture.get(), 0, 20, want.get(), 0, 20, 7, 10);
    EXPECT_EQ(Pixels(got.get()), Pixels(want.get()));
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++) {
            const bool erased = x < 7 && y >= 20;
            ASSERT_EQ(Bit(outMask.get(), x, y), !erased) << x << "," << y;
            ASSERT_EQ(AlphaAt(outAlpha.get(), x, y), erased ? 0 : 255) << x << "," << y;
        }
}

// With 0x80 and 0x100 the mask argument is the hardware blit's record: on a display
// without hardware double buffering it must not be read as a mask.
TEST_F(SafeBltTest, HardwareRecordIsNoMask)
{
    BitMapPtr source = Pattern(10, 10, 5);
    BitMapPtr got = Pattern(10, 10, 8), want = Pattern(10, 10, 8);
    struct {
        void *tags = nullptr;
        int32_t intensity = -1;
        double anchorX = 0, anchorY = 0;
    } record;
    DisplayObject display{};
    display.outputType = OUTPUT_BRUSH;
    CurrentDisplay = &display;
    SafeBlt(nullptr, source.get(), 0, 0, got.get(), 0, 0, 10, 10, 10, 10, 10, 10,
            SAFEBLT_HARDWARE | SAFEBLT_CLIPPED, reinterpret_cast<BitMap *>(&record), nullptr, nullptr);
    CopyBitMapRect(source.get(), 0, 0, want.get(), 0, 0, 10, 10);
    EXPECT_EQ(Pixels(got.get()), Pixels(want.get()));
}

TEST(BlitWorkPlane, GrowsAndKeepsItsPlace)
{
    uint8_t *small = GrowBlitWorkPlane(100);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(GrowBlitWorkPlane(50), small) << "never shrinks";
    uint8_t *large = GrowBlitWorkPlane(240000);
    ASSERT_NE(large, nullptr);
    large[239999] = 1;
    FreeBlitWorkPlane();
}

// A brush selected in combo mode: the colour and the brush's alpha channel follow the
// combo alpha mode, as the engine's blits of the same rectangle do.
TEST_F(SafeBltTest, ComboAlphaModes)
{
    BitMapPtr source = Pattern(12, 12, 31);
    BitMapPtr alpha = Alpha(12, 12, [](int x, int y) { return uint8_t(x * 20 + y); });
    for (int combo : {0, 1, 2}) {
        BitMapPtr got = Pattern(16, 16, 40), want = Pattern(16, 16, 40);
        BitMapPtr gotAlpha = Alpha(16, 16, [](int x, int) { return uint8_t(x * 15); });
        BitMapPtr wantAlpha = Alpha(16, 16, [](int x, int) { return uint8_t(x * 15); });
        DisplayObject display{};
        display.outputType = OUTPUT_BRUSH;
        display.outputAlpha = gotAlpha.get();
        CurrentDisplay = &display;
        CurrentBlitDrawState.comboAlphaMode = combo;
        SafeBlt(nullptr, source.get(), 1, 1, got.get(), 5, 6, 11, 11, 12, 12, 16, 16, 0, nullptr, alpha.get(),
                nullptr);
        // Clipped: 11 x 10 from (1, 1) to (5, 6).
        if (combo == 0)
            CopyBitMapRect(source.get(), 1, 1, want.get(), 5, 6, 11, 10);
        else
            BltAlphaPixels(source.get(), 1, 1, want.get(), 5, 6, 11, 10, alpha.get(),
                           combo == 2 ? wantAlpha.get() : nullptr, combo);
        BltAlphaRectClipped(alpha.get(), 1, 1, wantAlpha.get(), 5, 6, 11, 10, 12, 12, 16, 16,
                            combo == 0   ? 0
                            : combo == 2 ? 9
                                         : 1,
                            -1);
        EXPECT_EQ(Pixels(got.get()), Pixels(want.get())) << "combo " << combo;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(AlphaAt(gotAlpha.get(), x, y), AlphaAt(wantAlpha.get(), x, y))
                    << "combo " << combo << " at " << x << "," << y;
    }
}

// Drawing into the background of a scaled display repeats the drawing in the composition
// bitmap; a plain blit (0x10) does not.
TEST_F(SafeBltTest, ScaledDisplayMirrorsIntoComposition)
{
    BitMapPtr source = Pattern(10, 10, 3);
    BitMapPtr background = Pattern(20, 20, 8), composition = Pattern(20, 20, 8), want = Pattern(20, 20, 8);
    const auto untouched = Pixels(composition.get());
    DisplayObject display{};
    display.outputType = OUTPUT_DISPLAY;
    display.backgroundBitMap = background.get();
    display.compositionBitMap = composition.get();
    display.autoScale = 1;
    display.scaledWidth = display.scaledHeight = 40;
    CurrentDisplay = &display;
    SafeBlt(nullptr, source.get(), 0, 0, nullptr, 3, 4, 10, 10, 10, 10, 20, 20,
            SAFEBLT_BACKGROUND | SAFEBLT_NOSHOW | SAFEBLT_PLAIN, nullptr, nullptr, nullptr);
    EXPECT_EQ(Pixels(composition.get()), untouched);
    SafeBlt(nullptr, source.get(), 0, 0, nullptr, 3, 4, 10, 10, 10, 10, 20, 20,
            SAFEBLT_BACKGROUND | SAFEBLT_NOSHOW, nullptr, nullptr, nullptr);
    CopyBitMapRect(source.get(), 0, 0, want.get(), 3, 4, 10, 10);
    EXPECT_EQ(Pixels(background.get()), Pixels(want.get()));
    EXPECT_EQ(Pixels(composition.get()), Pixels(want.get()));
    display.backgroundBitMap = display.compositionBitMap = nullptr;
}

// A rectangle handed in as already clipped that reaches past the clip shape: only the part
// over set shape bits is drawn, and nothing outside the shape is read.
TEST_F(SafeBltTest, ClippedRectPastTheShape)
{
    BitMapPtr source = Pattern(30, 20, 11);
    BitMapPtr shape = Mask(8, 8, [](int, int) { return true; });
    const BlitClipArea clip{10, 5, 8, 8, shape.get()};
    BitMapPtr got = Pattern(30, 20, 70), want = Pattern(30, 20, 70);
    SafeBltArea(nullptr, source.get(), 0, 0, got.get(), 0, 0, 30, 20, 30, 20, 30, 20,
                SAFEBLT_PLAIN | SAFEBLT_CLIPPED, nullptr, nullptr, &clip);
    CopyBitMapRect(source.get(), 10, 5, want.get(), 10, 5, 8, 8);
    EXPECT_EQ(Pixels(got.get()), Pixels(want.get()));
}

namespace
{

// A producer that copies its picture, counting its calls, or declines.
struct CopyingProducer {
    BitMap *picture;
    bool decline = false;
    int calls = 0;

    static bool Draw(void *context, BitMap *target, int sx, int sy, int dx, int dy, int width, int height)
    {
        auto *self = static_cast<CopyingProducer *>(context);
        self->calls++;
        if (self->decline) return false;
        CopyBitMapRect(self->picture, sx, sy, target, dx, dy, width, height);
        return true;
    }
};

// The bitmaps and planes one blit may change, twice over: one set for SafeBlt of the picture,
// one for the producer.
struct BlitScene {
    BitMapPtr destination = Pattern(30, 24, 40), background = Pattern(30, 24, 41),
              composition = Pattern(30, 24, 42);
    BitMapPtr outMask = Mask(30, 24, [](int x, int) { return x % 3 == 0; });
    BitMapPtr outAlpha = Alpha(30, 24, [](int x, int y) { return uint8_t(x + y); });
    DisplayObject display{};

    std::vector<std::vector<uint32_t>> State()
    {
        std::vector<std::vector<uint32_t>> out{Pixels(destination.get()), Pixels(background.get()),
                                               Pixels(composition.get())};
        std::vector<uint32_t> planes;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 30; x++)
                planes.push_back(uint32_t(Bit(outMask.get(), x, y)) << 8 | AlphaAt(outAlpha.get(), x, y));
        out.push_back(planes);
        return out;
    }
};

} // namespace

// Where SafeBlt copies a picture into a bitmap, a producer of the same pixels leaves every
// bitmap and plane as the copy does: a given destination (clipped, with the output planes of
// a brush output), the background bitmap with the scaled display's mirror, a clip box. Where
// the blit needs the picture itself (the window, a clip shape, hardware double buffering) or
// the producer declines, it draws nothing and says so.
TEST_F(SafeBltTest, AProducerDrawsWhatTheCopyWould)
{
    BitMapPtr picture = Pattern(20, 20, 7);
    BitMapPtr shape = Mask(10, 10, [](int x, int) { return x < 5; });
    struct Case {
        const char *name;
        int type; // the display's output type
        bool toDestination;
        int flags;
        bool box, shaped, scaled, hardware, decline;
        bool drawn; // the producer is used
    };
    const Case cases[] = {
        {"destination", OUTPUT_BRUSH, true, 0, false, false, false, false, false, true},
        {"plain destination", OUTPUT_BRUSH, true, SAFEBLT_PLAIN, false, false, false, false, false, true},
        {"background, mirrored", OUTPUT_DISPLAY, false, SAFEBLT_BACKGROUND | SAFEBLT_NOSHOW, false, false,
         true, false, false, true},
        {"clip box", OUTPUT_BRUSH, true, 0, true, false, false, false, false, true},
        {"clip shape", OUTPUT_BRUSH, true, 0, true, true, false, false, false, false},
        {"window", OUTPUT_DISPLAY, false, 0, false, false, false, false, false, false},
        {"hardware", OUTPUT_DISPLAY, false, SAFEBLT_HARDWARE, false, false, false, true, false, false},
        {"declined", OUTPUT_BRUSH, true, 0, false, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlitScene copied, produced;
        for (BlitScene *scene : {&copied, &produced}) {
            DisplayObject &d = scene->display;
            d.outputType = c.type;
            d.outputMask = scene->outMask.get();
            d.outputAlpha = scene->outAlpha.get();
            d.backgroundBitMap = scene->background.get();
            d.compositionBitMap = scene->composition.get();
            d.hardwareDoubleBuffer = c.hardware;
            if (c.scaled) d.autoScale = 1, d.scaledWidth = d.scaledHeight = 60;
            if (c.type == OUTPUT_DISPLAY && !c.flags) d.backgroundBitMap = nullptr;
        }
        ClipRegion box{};
        box.x = 4, box.y = 3, box.width = 10, box.height = 10;
        if (c.shaped) box.mask = shape.get();
        ClipRegion *region = c.box ? &box : nullptr;
        const auto before = produced.State();
        CopyingProducer producer{picture.get(), c.decline};
        CurrentDisplay = &produced.display;
        const bool drew = SafeBltProduced(nullptr, BlitProducer{CopyingProducer::Draw, &producer}, 2, 1,
                                          c.toDestination ? produced.destination.get() : nullptr, -3, 5, 20,
                                          20, 20, 20, 30, 24, c.flags, region);
        CurrentDisplay = nullptr;
        EXPECT_EQ(drew, c.drawn);
        EXPECT_EQ(producer.calls, c.drawn || c.decline ? 1 : 0);
        if (!c.drawn) {
            EXPECT_EQ(produced.State(), before);
            continue;
        }
        CurrentDisplay = &copied.display;
        SafeBlt(nullptr, picture.get(), 2, 1, c.toDestination ? copied.destination.get() : nullptr, -3, 5, 20,
                20, 20, 20, 30, 24, c.flags, nullptr, nullptr, region);
        CurrentDisplay = nullptr;
        EXPECT_EQ(produced.State(), copied.State());
        EXPECT_NE(produced.State(), before);
    }
}

// A direct target is offered only where SafeBlt would do nothing but copy into one bitmap,
// and copying the rectangle there leaves every bitmap as SafeBlt leaves it.
TEST_F(SafeBltTest, DirectTargetOnlyWhereTheBlitOnlyCopies)
{
    BitMapPtr source = Pattern(16, 12, 3);
    BitMapPtr outMask = Mask(40, 30, [](int, int) { return false; });
    ClipRegion region{};
    region.x = region.y = 0, region.width = 40, region.height = 30;
    OnScreenNode sprite{};
    sprite.x = 30, sprite.y = 20, sprite.width = sprite.height = 4;
    enum Target { NONE, DESTINATION, BACKGROUND };
    struct Case {
        const char *what;
        bool destination;
        int flags, dx, dy;
        bool layers, scaled, planes, clipped, sprites;
        Target target;
        bool shown;
    };
    const int background = SAFEBLT_BACKGROUND;
    const Case cases[] = {
        {"into a bitmap", true, 0, 4, 5, false, false, false, false, false, DESTINATION, false},
        {"past the bitmap's edge", true, 0, 30, 5, false, false, false, false, false, NONE, false},
        {"at a negative place", true, 0, -1, 5, false, false, false, false, false, NONE, false},
        {"output planes to keep", true, 0, 4, 5, false, false, true, false, false, NONE, false},
        {"output planes, plain", true, SAFEBLT_PLAIN, 4, 5, false, false, true, false, false, DESTINATION,
         false},
        {"a clip region", true, 0, 4, 5, false, false, false, true, false, NONE, false},
        {"a clip region ignored", true, SAFEBLT_NOCLIP, 4, 5, false, false, false, true, false, DESTINATION,
         false},
        {"under a sprite", true, 0, 20, 15, false, false, false, false, true, NONE, false},
        {"beside a sprite", true, 0, 4, 5, false, false, false, false, true, DESTINATION, false},
        {"under a sprite, sprites ignored", true, SAFEBLT_NOSPRITES, 20, 15, false, false, false, false, true,
         DESTINATION, false},
        {"the background, shown", false, background, 4, 5, false, false, false, false, false, BACKGROUND,
         true},
        {"the background, not shown", false, background | SAFEBLT_NOSHOW, 4, 5, false, false, false, false,
         false, BACKGROUND, false},
        {"the window", false, 0, 4, 5, false, false, false, false, false, NONE, false},
        {"layers repaint", false, background, 4, 5, true, false, false, false, false, NONE, false},
        {"layers, forced background", false, SAFEBLT_FORCEBACKGROUND | SAFEBLT_NOSHOW, 4, 5, true, false,
         false, false, false, BACKGROUND, false},
        {"a scaled display mirrors", false, background | SAFEBLT_NOSHOW, 4, 5, false, true, false, false,
         false, NONE, false},
        {"the hardware blit", false, background | SAFEBLT_HARDWARE, 4, 5, false, false, false, false, false,
         NONE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitMapPtr blitted[3] = {Pattern(40, 30, 8), Pattern(40, 30, 9), Pattern(40, 30, 10)};
        BitMapPtr written[3] = {Pattern(40, 30, 8), Pattern(40, 30, 9), Pattern(40, 30, 10)};
        BGPicRecord picture{};
        picture.displayWidth = 40, picture.displayHeight = 30;
        if (c.sprites) picture.onScreen = &sprite;
        auto setUp = [&](DisplayObject *display, BitMapPtr *bitmaps) {
            display->outputType = c.destination ? OUTPUT_BRUSH : OUTPUT_DISPLAY;
            display->backgroundBitMap = bitmaps[1].get();
            display->compositionBitMap = bitmaps[2].get();
            display->bgpic = &picture;
            display->layersOn = c.layers;
            if (c.scaled) display->autoScale = 1, display->scaledWidth = 80, display->scaledHeight = 60;
            if (c.planes) display->outputMask = outMask.get();
        };
        DisplayObject display{};
        setUp(&display, written);
        CurrentDisplay = &display;
        DirectBltTarget target{};
        const ClipRegion *clip = c.clipped ? &region : nullptr;
        const bool found = FindDirectBltTarget(c.destination ? written[0].get() : nullptr, c.dx, c.dy, 16, 12,
                                               40, 30, c.flags, clip, &target);
        ASSERT_EQ(found, c.target != NONE);
        CurrentDisplay = nullptr;
        if (!found) continue;
        EXPECT_EQ(target.bitmap, c.target == DESTINATION ? written[0].get() : written[1].get());
        EXPECT_EQ(target.show, c.shown ? written[1].get() : nullptr);
        CopyBitMapRect(source.get(), 0, 0, target.bitmap, c.dx, c.dy, 16, 12);
        // The window is not there to show to here: the blit keeps its showing to itself.
        DisplayObject other{};
        setUp(&other, blitted);
        CurrentDisplay = &other;
        SafeBlt(nullptr, source.get(), 0, 0, c.destination ? blitted[0].get() : nullptr, c.dx, c.dy, 16, 12,
                16, 12, 40, 30, c.flags | SAFEBLT_NOSHOW, nullptr, nullptr, c.clipped ? &region : nullptr);
        CurrentDisplay = nullptr;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(Pixels(written[i].get()), Pixels(blitted[i].get())) << i;
    }
}
