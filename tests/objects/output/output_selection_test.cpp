// The output selection: drawing into a brush, its mask or alpha channel, or a picture, the
// combo mode, the layers mode on the shown picture, the mask mode and alpha intensity, and
// the refusals.
#include "objects/output/output_fixture.h"

#include "display/background/display_scaling.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/registry/attributes.h"

namespace outputtest
{
namespace
{

// The blit state is a global that SetMaskMode and SetAlphaIntensity change, so it is put back
// before and after each test; a mask mode left over from one test would alter how the next one
// draws.
class OutputSelectionTest : public OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        display->layersOn = 0;
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
        ASSERT_EQ(AddAttrSetHandler(GraphicsSetAttrHandler), 0);
    }
    void TearDown() override
    {
        FreeAttrHandlers();
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
        OutputTest::TearDown();
    }
};

// SelectMask replaces the brush's alpha with a mask that starts out fully set. Drawing in
// MASKINVISIBLE mode then clears it where the 4 x 3 brush lands at 5, 2, that is in columns 5 to 8
// and rows 2 to 4, and leaves the colours alone.
TEST_F(OutputSelectionTest, SelectMaskMakesAnAllSetMaskAndDropsTheAlpha)
{
    Image target = PatternImage(12, 8, 1);
    for (uint32_t &p : target.argb)
        p = (p & 0xFFFFFF) | 0x40000000u;
    MakeBrush(1, target, ALPHA);
    MakeBrush(2, PatternImage(4, 3, 2), OPAQUE);
    ASSERT_EQ(Call("SelectMask", {1}), 0);
    EXPECT_EQ(display->outputType, OUTPUT_MASK);
    EXPECT_EQ(SelectedOutputObject(display).id, 1);
    ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 5, 2}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(display->outputType, OUTPUT_DISPLAY);
    EXPECT_EQ(SelectedOutputObject(display).id, -1);

    const std::vector<int> mask = BrushCoverage(1, true);
    ASSERT_EQ(mask.size(), 96u);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(mask[size_t(y) * 12 + x], x >= 5 && x < 9 && y >= 2 && y < 5 ? 0 : 255)
                << x << "," << y;
    // The second argument picks the mask (true) or the alpha channel (false); an empty result
    // means that the brush has none.
    EXPECT_TRUE(BrushCoverage(1, false).empty());
    // The colours stay.
    EXPECT_EQ(BrushColours(1).argb, WithOpaque(target).argb);
}

TEST_F(OutputSelectionTest, SelectAlphaChannelMakesAnOpaqueChannelAndDropsTheMask)
{
    Image checker = PatternImage(8, 8, 3);
    // Even indices start out transparent, so index 2 has to change to 255, which shows that the
    // new channel is not derived from the old mask. Indices 0 and 9 lie under the 2 x 2 source and
    // take its alpha, 0x80.
    for (int i = 0; i < 64; i++)
        checker.argb[size_t(i)] = (checker.argb[size_t(i)] & 0xFFFFFF) | (i % 2 ? 0xFF000000u : 0);
    MakeBrush(1, checker, MASK);
    Image source = PatternImage(2, 2, 4);
    for (uint32_t &p : source.argb)
        p = (p & 0xFFFFFF) | 0x80000000u;
    MakeBrush(2, source, ALPHA);
    ASSERT_EQ(Call("SelectAlphaChannel", {1}), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const std::vector<int> alpha = BrushCoverage(1, false);
    ASSERT_EQ(alpha.size(), 64u);
    EXPECT_EQ(alpha[0], 0x80);
    EXPECT_EQ(alpha[9], 0x80);
    EXPECT_EQ(alpha[2], 255);
    EXPECT_EQ(alpha[63], 255);
    EXPECT_TRUE(BrushCoverage(1, true).empty());
}

// Two equal brushes with alpha 0 get the same source, one selected with SELMODE_COMBO and one in
// the default mode. Combo must copy colour and alpha unblended, even where the source alpha is
// just 40; the default mode must leave the alpha at 0.
TEST_F(OutputSelectionTest, ComboModeWritesTheAlphaChannelTooAndNormalModeKeepsIt)
{
    Image blank = PatternImage(6, 4, 5);
    for (uint32_t &p : blank.argb)
        p &= 0xFFFFFF; // alpha 0
    Image source = PatternImage(3, 2, 6);
    for (size_t i = 0; i < source.argb.size(); i++)
        source.argb[i] = (source.argb[i] & 0xFFFFFF) | uint32_t(40 * (i + 1)) << 24;
    MakeBrush(1, blank, ALPHA);
    MakeBrush(2, blank, ALPHA);
    MakeBrush(3, source, ALPHA);

    ASSERT_EQ(Call("SelectBrush", {1, SELMODE_COMBO}), 0);
    ASSERT_EQ(Call("DisplayBrush", {3, 1, 1}), 0);
    // Brush 1 is still selected here; the new selection takes over from it, and a single EndSelect
    // follows.
    ASSERT_EQ(Call("SelectBrush", {2}), 0);
    ASSERT_EQ(Call("DisplayBrush", {3, 1, 1}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);

    const std::vector<int> combo = BrushCoverage(1, false), normal = BrushCoverage(2, false);
    const Image comboColours = BrushColours(1);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            // Index in the 6 pixel wide target of a source pixel drawn at offset 1, 1: source
            // pixel 2, 1 lands on 2 * 6 + 3 = 15.
            const int i = (y + 1) * 6 + x + 1;
            EXPECT_EQ(combo[size_t(i)], int(source.At(x, y) >> 24)) << x << "," << y;
            EXPECT_EQ(comboColours.argb[size_t(i)], source.At(x, y) | 0xFF000000u);
            EXPECT_EQ(normal[size_t(i)], 0);
        }
    EXPECT_EQ(combo[0], 0);
}

// The selected brush cannot be source and target at once. DisplayBrush drops the selection and
// draws on the display, which leaves nothing for EndSelect to end, hence its ERR_WRONGUSAGE.
TEST_F(OutputSelectionTest, DisplayingTheSelectedBrushEndsTheSelectionFirst)
{
    const Image image = PatternImage(10, 6, 7);
    MakeBrush(1, image, OPAQUE);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    EXPECT_EQ(display->outputType, OUTPUT_BRUSH);
    const std::vector<uint32_t> before = Shown();
    ASSERT_EQ(Call("DisplayBrush", {1, 3, 4}), 0);
    EXPECT_EQ(display->outputType, OUTPUT_DISPLAY);
    EXPECT_EQ(Differences(Shown(), Composite(before, image, 3, 4), 0, "selected brush"), 0);
    EXPECT_EQ(Call("EndSelect"), ERR_WRONGUSAGE);
}

// Selecting just the alpha channel is enough to lock the whole brush. The numbers in brushes_ are
// kept in step by hand: brush 2 was made last and is freed first, so pop_back drops the right
// entry.
TEST_F(OutputSelectionTest, TheSelectedBrushCannotBeFreedUntilTheSelectionEnds)
{
    MakeBrush(1, PatternImage(4, 4, 1), OPAQUE);
    MakeBrush(2, PatternImage(4, 4, 2), OPAQUE);
    ASSERT_EQ(Call("SelectAlphaChannel", {1}), 0);
    EXPECT_EQ(Call("FreeBrush", {1}), ERR_MODIFYABR);
    EXPECT_EQ(Call("FreeBrush", {2}), 0);
    brushes_.pop_back();
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(Call("FreeBrush", {1}), 0);
    brushes_.pop_back();
}

// The result is read from the picture's own displayBitMap. With the brush at 6, 6 its pixel 1, 2
// lands on 7, 8, while 5, 5 lies just outside and keeps the fill colour. After EndSelect the
// display's picture must be the current one again.
TEST_F(OutputSelectionTest, SelectingAPictureDrawsIntoItsPlanes)
{
    BitMap *bitmap = NewBitMap(16, 16, 0, nullptr);
    FillBitMapRect(bitmap, 0, 0, 16, 16, 0xFF102030u);
    BGPicRecord *picture = nullptr;
    ASSERT_EQ(NewBGPicRecord(ObjectId{5, nullptr}, IMAGETYPE_RASTER, 16, 16, 16, nullptr, bitmap, nullptr, -1,
                             nullptr, nullptr, nullptr, &picture),
              0);
    const Image image = PatternImage(4, 4, 8);
    MakeBrush(1, image, OPAQUE);
    MakeBrush(5, image, OPAQUE);
    ASSERT_EQ(Call("SelectBGPic", {5, SELMODE_NORMAL}), 0);
    EXPECT_EQ(SelectedOutputObject(display).id, 5);
    ASSERT_EQ(Call("DisplayBrush", {1, 6, 6}), 0);
    // The selected picture shares its number with brush 5, which stays free to go.
    EXPECT_EQ(Call("FreeBrush", {5}), 0);
    brushes_.pop_back();
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(CurrentBGPic(), display->bgpic);
    EXPECT_EQ(dbtest::PixelOf(picture->displayBitMap, 7, 8), image.At(1, 2) & 0xFFFFFF);
    EXPECT_EQ(dbtest::PixelOf(picture->displayBitMap, 5, 5), 0x102030u);
    FreeBGPicIfUnused(state, ObjectId{5, nullptr}, 0);
}

// With layers on, drawing into the shown picture adds layers at once but holds the window back
// until EndSelect. The two 8 x 8 brushes span columns 10 to 21 and rows 10 to 19, so the pixel at
// 60, 40 is well outside what may be repainted.
TEST_F(OutputSelectionTest, LayersModeRepaintsOnlyTheMergedRectanglesAtTheEnd)
{
    display->layersOn = 1;
    const Image image = PatternImage(8, 8, 9);
    MakeBrush(1, image, OPAQUE);
    const std::vector<uint32_t> before = Shown();
    ASSERT_EQ(Call("SelectBGPic", {Arg::NilArg()}), 0);
    EXPECT_EQ(display->outputType, OUTPUT_BGPIC);
    ASSERT_EQ(Call("DisplayBrush", {1, 10, 10}), 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 14, 12}), 0);
    EXPECT_EQ(CountLayers(bgpic), 2);
    // Nothing reaches the window while the selection lasts.
    EXPECT_EQ(Shown(), before);

    // A pixel outside the drawn area is spoilt in the window: only a repaint there mends it.
    vxtest::WriteStorePixel(display, 60, 40, 0x00FF00FF);
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(StorePixel(display, 60, 40), 0xFF00FFu);
    std::vector<uint32_t> want = Composite(before, image, 10, 10);
    want = Composite(want, image, 14, 12);
    // The spoilt pixel belongs in the expected image, since a repaint of the entire window would
    // have mended it.
    want[size_t(40) * ShownWidth() + 60] = 0xFF00FF;
    EXPECT_EQ(Differences(Shown(), want, 0, "layers mode"), 0);
    EXPECT_FALSE(LastLayer(bgpic)->deferred);
}

// DrawBrushIntoBGPic needs no selection and writes into the picture's initialBitMap. Brush and
// picture both have number 0 and are found by their handles, for which addresses of local
// variables serve as unique values.
TEST_F(OutputSelectionTest, BrushDrawnIntoAPictureThroughItsMaskAndClipped)
{
    BitMap *bitmap = NewBitMap(20, 20, 0, nullptr);
    FillBitMapRect(bitmap, 0, 0, 20, 20, 0xFF102030u);
    BGPicRecord *picture = nullptr;
    ASSERT_EQ(NewBGPicRecord(ObjectId{0, &picture}, IMAGETYPE_RASTER, 20, 20, 20, nullptr, bitmap, nullptr,
                             -1, nullptr, nullptr, nullptr, &picture),
              0);
    Image image = PatternImage(4, 4, 3);
    // Indices 0, 3, 6, 9, 12 and 15 become holes in the mask.
    for (int i = 0; i < 16; i++)
        image.argb[size_t(i)] = (image.argb[size_t(i)] & 0xFFFFFF) | (i % 3 ? 0xFF000000u : 0);
    ObjectId id{0, &image};
    BitMap *colours = NewBitMap(4, 4, 0, nullptr);
    WriteARGBToBitMap(image.argb.data(), 0, 0, 16, colours, 0, 0, 4, 4);
    BitMap *alpha = NewAlphaChannelFromARGB(image.argb.data(), 4, 4, 4);
    BitMap *mask = NewMask(colours, 4, 4, 1, nullptr, 0);
    AlphaToMask(alpha, 0, 0, mask, 0, 0, 4, 4, MASKVISIBLE);
    DisposeAlphaChannel(alpha);
    ASSERT_EQ(NewBrushRecord(&id, 0, 4, 4, 4, 0, nullptr, colours, -1, mask, nullptr, nullptr, nullptr), 0);

    // At the bottom right corner, then half outside it.
    ASSERT_EQ(DrawBrushIntoBGPic(state, id.handle, picture->header.handle, POS_RIGHT, POS_BOTTOM), 0);
    ASSERT_EQ(DrawBrushIntoBGPic(state, id.handle, picture->header.handle, -2, 18), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            const uint32_t want = (y * 4 + x) % 3 ? image.At(x, y) & 0xFFFFFF : 0x102030u;
            EXPECT_EQ(dbtest::PixelOf(picture->initialBitMap, 16 + x, 16 + y), want) << x << "," << y;
        }
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) {
            // At -2, 18 the brush loses its two left columns and two bottom rows, so picture pixel
            // 0, 18 shows image pixel 2, 0. The + 2 accounts for that shift: x = 1, y = 0 gives
            // index 3, a hole.
            const uint32_t want = (y * 4 + x + 2) % 3 ? image.At(x + 2, y) & 0xFFFFFF : 0x102030u;
            EXPECT_EQ(dbtest::PixelOf(picture->initialBitMap, x, 18 + y), want) << x << "," << y;
        }
    EXPECT_EQ(dbtest::PixelOf(picture->initialBitMap, 2, 18), 0x102030u);
    FreeBrushIfUnused(state, id, 0);
    FreeBGPicIfUnused(state, ObjectId{0, picture->header.handle}, 0);
}

// The rows act on the same global state in order, so the checks after the loop see the last
// accepted values: MASKVISIBLE, because 6 and -1 were refused after it, and "50%", which becomes
// 127, half of 255 rounded down.
TEST_F(OutputSelectionTest, MaskModeAndAlphaIntensityTakeOnlyTheirRange)
{
    const struct {
        const char *command;
        Arg value;
        ErrorCode code;
    } cases[] = {
        {"SetMaskMode", MASKOR, 0},
        {"SetMaskMode", MASKVISIBLE, 0},
        {"SetMaskMode", 6, ERR_WRONGUSAGE},
        {"SetMaskMode", -1, ERR_WRONGUSAGE},
        {"SetAlphaIntensity", 256, ERR_WRONGUSAGE},
        {"SetAlphaIntensity", -2, ERR_WRONGUSAGE},
        {"SetAlphaIntensity", -1, 0},
        {"SetAlphaIntensity", "50%", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.command, {c.value}), c.code) << c.command;
    EXPECT_EQ(CurrentBlitDrawState.maskMode, MASKVISIBLE);
    EXPECT_EQ(CurrentBlitDrawState.alphaIntensity, 127);
    ASSERT_EQ(Call("SetAlphaIntensity", {-1}), 0);
    EXPECT_EQ(CurrentBlitDrawState.alphaIntensity, -1);
    // The runtime attribute refuses the same values.
    EXPECT_EQ(GraphicsSetAttrHandler(state, SYSATTR_MASKMODE, 9), 0);
    // The handler returned 0 for the value 9, so the refusal shows just in the mode staying as it
    // was.
    EXPECT_EQ(CurrentBlitDrawState.maskMode, MASKVISIBLE);
}

TEST_F(OutputSelectionTest, RefusalsOfTheSelectionCommands)
{
    MakeBrush(1, PatternImage(4, 4, 1), OPAQUE);
    BitMap *bitmap = NewBitMap(8, 8, 0, nullptr);
    BGPicRecord *vector = nullptr;
    ASSERT_EQ(NewBGPicRecord(ObjectId{6, nullptr}, IMAGETYPE_VECTOR, 8, 8, 8, nullptr, bitmap, nullptr, -1,
                             nullptr, nullptr, nullptr, &vector),
              0);
    BitMap *vectorBitMap = NewBitMap(4, 4, 0, nullptr);
    ObjectId vectorBrush{2, nullptr};
    ASSERT_EQ(NewBrushRecord(&vectorBrush, 1, 4, 4, 4, 0, nullptr, vectorBitMap, -1, nullptr, nullptr,
                             nullptr, nullptr),
              0);
    // This brush was not made by MakeBrush, so its number is entered by hand.
    brushes_.push_back(2);
    DisplayObject *second = MakeDisplay(32, 32, false);
    // The commands below must act on the first display, not on the one just made.
    CurrentDisplay = display;
    const ObjectId shownElsewhere{second->bgpic->header.id, second->bgpic->header.handle};
    // Brush 9 does not exist, brush 2 and picture 6 have the wrong type, and SelectMask with
    // OBJ_ANIM stops short of an argument it needs. The last row turns layers on, so that
    // ERR_NOLAYERS cannot hide the refusal of a picture shown by another display.
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
        int layersOn;
    } cases[] = {
        {"EndSelect", {}, ERR_WRONGUSAGE, 0},
        {"SelectMask", {1, OBJ_ANIM}, ERR_MISSINGPARAMTR, 0},
        {"SelectBrush", {9}, ERR_FINDBRUSH, 0},
        {"SelectBrush", {2}, ERR_BRUSHTYPE, 0},
        {"SelectMask", {2}, ERR_BRUSHTYPE, 0},
        {"SelectBGPic", {Arg::LightArg(bgpic->header.handle), SELMODE_NORMAL}, ERR_SELECTBGPIC2, 0},
        {"SelectBGPic", {6, SELMODE_NORMAL}, ERR_BGPICTYPE, 0},
        {"SelectBGPic", {Arg::NilArg()}, ERR_NOLAYERS, 0},
        {"SelectBGPic", {Arg::LightArg(shownElsewhere.handle)}, ERR_SELECTBGPIC, 1},
    };
    for (const auto &c : cases) {
        display->layersOn = c.layersOn;
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
        // A refused command must not leave a selection behind, or the next row would start from a
        // different state.
        EXPECT_EQ(display->outputType, OUTPUT_DISPLAY) << c.command;
    }
    FreeBGPicIfUnused(state, ObjectId{6, nullptr}, 0);
}

} // namespace
} // namespace outputtest
