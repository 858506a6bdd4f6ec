// DisplayBrush, DisplayBrushPart and DisplayBGPicPart on a display with and without layers:
// what the window shows equals ImageMagick's composite of the same image at the same place.
#include "display/adapter/installed_adapter.h"
#include "objects/output/output_fixture.h"

#include "common/memory.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/draw_tags.h"
#include "objects/layer/layer_content.h"
#include "plugins/display_adapter.h"

#include <cmath>
#include <memory>

namespace outputtest
{
namespace
{

// The image is taken by value, so the caller's copy keeps its alpha. Alpha climbs from 0 to 255
// along a row and each row starts 7 higher, wrapping at 256: in a 24 pixel wide image, x 23 gives
// 255 in row 0 but (255 + 7) % 256 = 6 in row 1. The width must be at least 2, as it is divided by
// width - 1.
Image WithAlphaRamp(Image image)
{
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            uint32_t &p = image.argb[size_t(y) * image.width + x];
            p = (p & 0xFFFFFF) | uint32_t((x * 255 / (image.width - 1) + y * 7) % 256) << 24;
        }
    return image;
}

// Cells are 3 pixels wide and 2 high, so their edges do not line up with the 8 pixel groups of a
// mask byte. The cell at 0,0 is transparent (0 + 0 is even) and the one at 3,0 opaque (1 + 0 is
// odd). Transparent pixels keep their colour, which would show if a draw ignored the mask.
Image WithChecker(Image image)
{
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            uint32_t &p = image.argb[size_t(y) * image.width + x];
            p = (p & 0xFFFFFF) | (((x / 3 + y / 2) & 1) ? 0xFF000000u : 0);
        }
    return image;
}

// Replaces whatever alpha was there. The shift drops bits above the eighth, so alpha has to lie in
// 0 to 255.
Image WithAlpha(Image image, uint32_t alpha)
{
    for (uint32_t &p : image.argb)
        p = (p & 0xFFFFFF) | alpha << 24;
    return image;
}

// The parameter switches layers on or off, so one expectation holds for both ways of drawing.
// Brushes 1 to 3 cover the three kinds of planes, and picture 5 is a second picture besides the
// one the display shows.
class DisplayBrushTest : public OutputTest, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // Must follow the base SetUp, which has to provide the display first.
        display->layersOn = GetParam() ? 1 : 0;
        opaque = PatternImage(20, 12, 1);
        ramp = WithAlphaRamp(PatternImage(24, 16, 2));
        checker = WithChecker(PatternImage(16, 16, 3));
        MakeBrush(1, opaque, OPAQUE);
        MakeBrush(2, ramp, ALPHA);
        MakeBrush(3, checker, MASK);
        picture = PatternImage(40, 30, 4);
        BitMap *bitmap = NewBitMap(40, 30, 0, nullptr);
        // The row length is given in bytes, 4 for each 32-bit word.
        WriteARGBToBitMap(picture.argb.data(), 0, 0, 40 * 4, bitmap, 0, 0, 40, 30);
        ASSERT_EQ(NewBGPicRecord(ObjectId{5, nullptr}, IMAGETYPE_RASTER, 40, 30, 40, nullptr, bitmap, nullptr,
                                 -1, nullptr, nullptr, nullptr, &other),
                  0);
    }
    void TearDown() override
    {
        // Goes before the base teardown because it still needs state.
        FreeBGPicIfUnused(state, ObjectId{5, nullptr}, 0);
        OutputTest::TearDown();
    }
    Image opaque, ramp, checker, picture;
    BGPicRecord *other = nullptr;
};

TEST_P(DisplayBrushTest, ShowsWhatImageMagickComposes)
{
    // The places for ImageMagick are worked out by hand. The anchored 20x12 brush lands at 48 -
    // 0.5 * 20 = 38 and 40 - 1 * 12 = 28. Centre and bottom give 38 and 52, which fits a 96x64
    // display: (96 - 20) / 2 and 64 - 12. A 30x30 part from 15,5 of that brush is cut to the 20 -
    // 15 = 5 columns and 12 - 5 = 7 rows that exist.
    const struct {
        const char *name;
        const char *command;
        std::vector<Arg> args;
        const Image *image;
        int x, y;        // where ImageMagick puts the image
        const char *ops; // on the image first
        // Allowed difference per channel. It is 1 where partial alpha is blended, since the two
        // sides may round differently, and 0 where pixels are either copied or left.
        int fuzz;
    } cases[] = {
        {"opaque brush", "DisplayBrush", {1, 5, 7}, &opaque, 5, 7, "", 0},
        {"alpha brush", "DisplayBrush", {2, 30, 4}, &ramp, 30, 4, "", 1},
        {"masked brush", "DisplayBrush", {3, 60, 30}, &checker, 60, 30, "", 0},
        {"anchored brush",
         "DisplayBrush",
         {1, 48, 40, Fields({{"anchorx", 0.5}, {"anchory", 1}})},
         &opaque,
         38,
         28,
         "",
         0},
        {"brush at position constants", "DisplayBrush", {1, POS_CENTER, POS_BOTTOM}, &opaque, 38, 52, "", 0},
        {"part of an alpha brush",
         "DisplayBrushPart",
         {2, 4, 2, 70, 44, 10, 8},
         &ramp,
         70,
         44,
         "-crop 10x8+4+2 +repage",
         1},
        {"part running past the brush",
         "DisplayBrushPart",
         {1, 15, 5, 0, 0, 30, 30},
         &opaque,
         0,
         0,
         "-crop 5x7+15+5 +repage",
         0},
        {"part of a picture",
         "DisplayBGPicPart",
         {5, 8, 6, 12, 10, 50, 2},
         &picture,
         50,
         2,
         "-crop 12x10+8+6 +repage",
         0},
        {"part of a picture at its own place",
         "DisplayBGPicPart",
         {5, 8, 6, 12, 10},
         &picture,
         8,
         6,
         "-crop 12x10+8+6 +repage",
         0},
    };
    for (const auto &c : cases) {
        // The draws pile up in the window from case to case, so the background is read again
        // before each command and not just once.
        const std::vector<uint32_t> before = Shown();
        ASSERT_EQ(Call(c.command, c.args), 0) << c.name;
        const std::vector<uint32_t> want = Composite(before, *c.image, c.x, c.y, c.ops);
        EXPECT_EQ(Differences(Shown(), want, c.fuzz, c.name), 0);
    }
}

TEST_P(DisplayBrushTest, TransparencyBlendsAtTheIntensityLeft)
{
    // Transparency 128 leaves 127 of 255 of each kind of brush: opaque, masked and with alpha.
    const std::vector<uint32_t> before = Shown();
    // A transparency of 128 leaves 255 - 128 = 127, so the reference is the same image with alpha
    // 127 throughout.
    ASSERT_EQ(Call("DisplayBrush", {1, 10, 10, Fields({{"transparency", 128}})}), 0);
    EXPECT_EQ(Differences(Shown(), Composite(before, WithAlpha(opaque, 127), 10, 10), 1, "opaque"), 0);

    const std::vector<uint32_t> before2 = Shown();
    ASSERT_EQ(Call("DisplayBrush", {3, 40, 20, Fields({{"transparency", 128}})}), 0);
    Image half = checker;
    // Just the opaque cells drop to 127. Giving the transparent ones 127 as well would make the
    // reference show colours that the mask hides. The checker holds no alpha but 0 and 255, so
    // testing for non-zero is enough.
    for (uint32_t &p : half.argb)
        p = (p >> 24) ? (p & 0xFFFFFF) | 127u << 24 : p & 0xFFFFFF;
    EXPECT_EQ(Differences(Shown(), Composite(before2, half, 40, 20), 1, "masked"), 0);

    // Intensity 0: nothing shows.
    const std::vector<uint32_t> before3 = Shown();
    ASSERT_EQ(Call("DisplayBrush", {1, 60, 40, Fields({{"transparency", 255}})}), 0);
    EXPECT_EQ(Differences(Shown(), before3, 0, "invisible"), 0);
}

// Turned about its centre, a brush keeps its centre where the anchor puts it: ImageMagick's
// turned image laid with the same centre (a square and a half turn keep the box).
TEST_P(DisplayBrushTest, RotatedDrawIsTheTransformedImageInItsBox)
{
    // Same size and seed as the reference image in the next line, so the two hold identical
    // pixels. A square keeps its box at quarter turns, which separates errors of turning from
    // errors of placing.
    MakeBrush(4, PatternImage(10, 10, 5), OPAQUE);
    const Image square = PatternImage(10, 10, 5);
    const struct {
        int brush;
        const Image *image;
        int x, y; // the anchor point: the centre of the image
        // The command turns the other way from ImageMagick, so 90 here pairs with -90 there, and
        // both 270 and -90 pair with 90.
        double angle;
        const char *ops; // ImageMagick turns clockwise
        int fuzz;
    } cases[] = {
        {2, &ramp, 40, 30, 90, "-rotate -90", 1},
        {1, &opaque, 48, 32, 180, "-rotate 180", 0},
        {1, &opaque, 48, 32, 270, "-rotate 90", 0},
        {1, &opaque, 48, 32, -90, "-rotate 90", 0},
        {4, &square, 30, 30, 0, "", 0},
        {4, &square, 30, 30, 90, "-rotate -90", 0},
        {4, &square, 30, 30, 180, "-rotate 180", 0},
        {4, &square, 30, 30, 270, "-rotate 90", 0},
    };
    for (const auto &c : cases) {
        // True for 90, 270 and -90, where the sides of the box swap. The sign is removed first
        // because fmod keeps it. Comparing with 90 exactly works since these angles are whole
        // numbers.
        const bool quarter = std::fmod(std::fabs(c.angle), 180.0) == 90;
        const int width = quarter ? c.image->height : c.image->width;
        const int height = quarter ? c.image->width : c.image->height;
        // The corner handed to ImageMagick is the centre less half the turned box: the 24x16 ramp
        // turned by 90 is 16x24, so about 40,30 it starts at 32,18. The sides used are even, so
        // the halves are exact.
        const std::vector<uint32_t> before = Shown();
        ASSERT_EQ(Call("DisplayBrush", {c.brush, c.x, c.y,
                                        Fields({{"rotate", c.angle}, {"anchorx", 0.5}, {"anchory", 0.5}})}),
                  0);
        const std::string what = "brush " + std::to_string(c.brush) + " by " + std::to_string(c.angle);
        EXPECT_EQ(Differences(Shown(), Composite(before, *c.image, c.x - width / 2, c.y - height / 2, c.ops),
                              c.fuzz, what),
                  0);
        // Several cases share one spot. Dropping the layers and repainting keeps the image of one
        // case from lying under the next.
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    }
}

TEST_P(DisplayBrushTest, ErrorsOfTheImageCommands)
{
    // The start of a part must lie inside the image: for the 20x12 brush, x 20 and y 12 are the
    // first values refused. A size that runs past the edge is no error but gets cut, as the
    // composing test shows; a size of zero or less is refused.
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    } cases[] = {
        {"DisplayBrushPart", {1, -1, 0, 0, 0, 4, 4}, ERR_NEGCOORDS},
        {"DisplayBrushPart", {1, 20, 0, 0, 0, 4, 4}, ERR_COORDSRANGE},
        {"DisplayBrushPart", {1, 0, 12, 0, 0, 4, 4}, ERR_COORDSRANGE},
        {"DisplayBrushPart", {1, 0, 0, 0, 0, 0, 4}, ERR_BADDIMENSIONS},
        {"DisplayBrushPart", {1, 0, 0, 0, 0, 4, -2}, ERR_BADDIMENSIONS},
        {"DisplayBGPicPart", {5, 40, 0, 4, 4}, ERR_COORDSRANGE},
        {"DisplayBGPicPart", {5, 0, -3, 4, 4}, ERR_NEGCOORDS},
        {"DisplayBrush", {9, 0, 0}, ERR_FINDBRUSH},
        {"DisplayBGPicPart", {9, 0, 0, 4, 4}, ERR_FINDBGPIC},
        {"DisplayBrush", {1, 0, 0, Fields({{"scalex", 0}})}, ERR_WRONGUSAGE},
    };
    // A refused command must leave neither a new layer nor a changed pixel, so both are recorded
    // before the loop and compared after it.
    const int layers = CountLayers(bgpic);
    const std::vector<uint32_t> before = Shown();
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
    EXPECT_EQ(CountLayers(bgpic), layers);
    EXPECT_EQ(Shown(), before);
}

TEST_P(DisplayBrushTest, RefusalsOfVectorAndHardwareBrushes)
{
    // A vector brush (kept as its rendered bitmap here) and one whose record says it was
    // transformed; a brush marked as a hardware brush, bound to this display or to none.
    for (int id : {6, 7, 8}) {
        // Brushes 6 and 7 are made as vector brushes, and 7 also as transformed. Brush 8 is a
        // plain one whose record is marked as hardware further down, so its bitmap stays an
        // ordinary one.
        BitMap *bitmap = NewBitMap(8, 8, 0, nullptr);
        ObjectId object{id, nullptr};
        ASSERT_EQ(NewBrushRecord(&object, id != 8, 8, 8, 8, id == 7, nullptr, bitmap, -1, nullptr, nullptr,
                                 nullptr, nullptr),
                  0);
        // These brushes bypass MakeBrush, so their ids are added by hand for TearDown to free
        // them.
        brushes_.push_back(id);
    }
    BrushRecord *hardware = Brush(8);
    hardware->hardware = 1;
    const bool layers = GetParam();
    const struct {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        // The display written into brush 8 before the call. Each hardware case meets the
        // conditions that the other cases break: the one without a back buffer is bound to the
        // right display, and the one of another display does have a back buffer.
        DisplayObject *bound;
        int videoBackBuffer;
        ErrorCode code;
    } cases[] = {
        {"part of a vector brush", "DisplayBrushPart", {6, 0, 0, 0, 0, 4, 4}, nullptr, 0, ERR_BRUSHTYPE},
        {"transformed vector brush", "DisplayBrush", {7, 0, 0}, nullptr, 0, layers ? ERR_TFVBRUSH : 0},
        {"hardware brush without a video back buffer", "DisplayBrush", {8, 0, 0}, display, 0, ERR_HWBRUSH},
        {"hardware brush of another display", "DisplayBrush", {8, 0, 0}, nullptr, 1, ERR_INCOMPATBRUSH},
        {"hardware brush with transparency",
         "DisplayBrush",
         {8, 0, 0, Fields({{"transparency", 9}})},
         display,
         1,
         ERR_HWBRUSHFUNC},
    };
    for (const auto &c : cases) {
        // With layers the layer engine makes a hardware brush transparent.
        if (layers && c.code == ERR_HWBRUSHFUNC) continue;
        hardware->display = c.bound;
        // Double buffering into video memory is only pretended: the cases that meet it stop
        // before drawing.
        display->doubleBuffered = display->videoBackBuffer = c.videoBackBuffer;
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.what;
    }
    // Ends the pretence before the fixture takes the display down.
    display->doubleBuffered = display->videoBackBuffer = 0;
}

// Video bitmaps of a display adapter that keeps nothing but a word per bitmap.
void *AllocWord(int, int, uint32_t, vxTagItem *)
{
    return MemAlloc(16, 1);
}
// Pairs with AllocWord: the block comes from MemAlloc and so goes back through MemFree.
void FreeWord(void *bitmap)
{
    MemFree(bitmap);
}

TEST_P(DisplayBrushTest, RealHardwareBrushesDrawOnlyOnTheirDisplayAndWhereVideoBitmapsBlit)
{
    // An adapter that offers video bitmaps bound to displays: CreateBrush's hardware path
    // makes brush 8 on this display and brush 9 on another one.
    PluginInfo adapter{};
    adapter.displayFlags = DISPADAPTER_VIDEOBITMAPS | 0x2;
    // The table stores a general function pointer type. The function has to be called through its
    // real signature again, so AllocWord's parameters must match what the caller of this entry
    // uses.
    adapter.display.AllocVideoBitMap = reinterpret_cast<vxFunction>(AllocWord);
    adapter.display.FreeVideoBitMap = reinterpret_cast<vxFunction>(FreeWord);
    SetInstalledDisplayAdapter(&adapter);
    // The installed pointer refers to a local variable. This object is declared after the adapter
    // and so destroyed before it, which clears the pointer in time even when an ASSERT leaves the
    // test early.
    struct Uninstall {
        ~Uninstall() { SetInstalledDisplayAdapter(nullptr); }
    } uninstall;
    // Serves merely as a different address to bind brush 9 to; it is never opened or drawn on.
    auto elsewhere = std::make_unique<DisplayObject>();
    for (auto [id, bound] : {std::pair{8, display}, std::pair{9, elsewhere.get()}}) {
        ObjectId object{id, nullptr};
        BrushRecord *brush = nullptr;
        ASSERT_EQ(NewBrush(&object, 8, 8, 0x336699, 0, 0, 0, 0, 1, 0, bound, &brush), 0);
        // Proves that the hardware path was taken. With an ordinary bitmap the refusals below
        // would not be about hardware brushes.
        ASSERT_TRUE(brush->bitmap->video);
        ASSERT_EQ(brush->display, bound);
        brushes_.push_back(id);
    }
    const struct {
        const char *what;
        std::vector<Arg> args;
        int videoBackBuffer;
        ErrorCode code;
    } cases[] = {
        {"no video back buffer", {8, 0, 0}, 0, ERR_HWBRUSH},
        {"another display's brush", {9, 0, 0}, 1, ERR_INCOMPATBRUSH},
        {"transparency", {8, 0, 0, Fields({{"transparency", 9}})}, 1, ERR_HWBRUSHFUNC},
    };
    const std::vector<uint32_t> before = Shown();
    for (const auto &c : cases) {
        // With layers the layer engine makes a hardware brush transparent.
        if (GetParam() && c.code == ERR_HWBRUSHFUNC) continue;
        display->doubleBuffered = display->videoBackBuffer = c.videoBackBuffer;
        EXPECT_EQ(Call("DisplayBrush", c.args), c.code) << c.what;
    }
    display->doubleBuffered = display->videoBackBuffer = 0;
    EXPECT_EQ(Shown(), before);
    // Freed while the adapter is still installed, since the bitmaps came from its allocation
    // function. The ids stay in brushes_, and TearDown ignores the result when it tries them
    // again.
    for (int id : {8, 9})
        EXPECT_EQ(FreeBrushIfUnused(state, ObjectId{id, nullptr}, 1), 0);
}

// Bool() runs each test with false and then true; the names end in Off and On.
INSTANTIATE_TEST_SUITE_P(Layers, DisplayBrushTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "On" : "Off";
                         });

// Not parameterized: these tests count and inspect layers, so they rely on the display as the base
// fixture sets it up and never change layersOn.
class DisplayBrushLayersTest : public OutputTest
{
};

TEST_F(DisplayBrushLayersTest, LayerOnTopBlittedDirectlyOrPaintedByTheEngine)
{
    MakeBrush(1, PatternImage(10, 10, 7), OPAQUE);
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(LastLayer(bgpic)->kind, OBJ_BRUSH);
    EXPECT_EQ(FirstDifference(), "");

    // Rotated: the layer engine paints, and what it shows is the composition.
    ASSERT_EQ(Call("DisplayBrush", {1, 30, 20, Fields({{"rotate", 30}})}), 0);
    EXPECT_EQ(CountLayers(bgpic), 2);
    EXPECT_EQ(FirstDifference(), "");

    // Hidden: a layer, nothing drawn.
    const std::vector<uint32_t> before = Shown();
    ASSERT_EQ(Call("DisplayBrush", {1, 60, 40, Fields({{"hidden", 1}})}), 0);
    EXPECT_EQ(CountLayers(bgpic), 3);
    EXPECT_TRUE(LastLayer(bgpic)->hidden);
    EXPECT_EQ(Shown(), before);
}

TEST_F(DisplayBrushLayersTest, PartOfTheShownPictureWithItsLayers)
{
    MakeBrush(1, PatternImage(12, 12, 8), OPAQUE);
    ASSERT_EQ(Call("DisplayBrush", {1, 6, 4}), 0);
    const std::vector<uint32_t> before = Shown();
    Image shown{ShownWidth(), ShownHeight(), before};
    // The alpha byte becomes coverage in Composite, so it must be 255 for the copied part to cover
    // what lies beneath.
    for (uint32_t &p : shown.argb)
        p |= 0xFF000000u;
    // -1: the display's own picture; the last argument asks for its layers painted in.
    ASSERT_EQ(Call("DisplayBGPicPart", {-1, 0, 0, 30, 20, 50, 30, 1}), 0);
    EXPECT_EQ(
        Differences(Shown(), Composite(before, shown, 50, 30, "-crop 30x20+0+0 +repage"), 0, "with layers"),
        0);
    EXPECT_EQ(FirstDifference(), "");
    // Without them the part shows the picture alone.
    const std::vector<uint32_t> before2 = Shown();
    // The brush at 6,4 lies inside the copied 30x20 area. If layers were painted in by mistake, it
    // would appear again at 16,44.
    ASSERT_EQ(Call("DisplayBGPicPart", {-1, 0, 0, 30, 20, 10, 40}), 0);
    // 0x336699 is the plain colour expected of the display's picture without its layers.
    std::vector<uint32_t> bare(size_t(ShownWidth()) * ShownHeight(), 0x336699);
    Image picture{ShownWidth(), ShownHeight(), bare};
    for (uint32_t &p : picture.argb)
        p |= 0xFF000000u;
    EXPECT_EQ(Differences(Shown(), Composite(before2, picture, 10, 40, "-crop 30x20+0+0 +repage"), 0, "bare"),
              0);
}

} // namespace
} // namespace outputtest
