// The brush filters and distortions: which planes each one changes, what its defaults
// are, which arguments it refuses (and whether before the lookup), colour reduction and
// the distortions' new sizes and transparency planes.
#include "objects/brush/brush_ops_fixture.h"

#include <set>

namespace brushtest
{
namespace
{

using libtest::Arg;
using libtest::nil;

// Clears the top byte so that colours can be compared apart from transparency: 0x80123456 gives
// 0x123456.
std::vector<uint32_t> Colours(const Image &image)
{
    std::vector<uint32_t> out(image.argb);
    for (uint32_t &p : out)
        p &= 0xFFFFFF;
    return out;
}

// Moves the alpha byte down and drops the colour: 0x80123456 gives 0x80. Brushes with a mask and
// with an alpha channel are read in the same form.
std::vector<uint32_t> Opacities(const Image &image)
{
    std::vector<uint32_t> out(image.argb);
    for (uint32_t &p : out)
        p >>= 24;
    return out;
}

// Puts the brush id in front of a case's arguments, so one list can be run on different brushes.
std::vector<Arg> WithId(int id, const std::vector<Arg> &rest)
{
    std::vector<Arg> args{id};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

using BrushFiltersTest = BrushOpsTest;

// Runs each filter on a fresh brush and looks at colours and opacities separately. The size and
// the kind of transparency plane must stay the same throughout.
TEST_F(BrushFiltersTest, EachFilterChangesItsOwnPlanesOnly)
{
    struct Case {
        const char *command;
        std::vector<Arg> args; // after the id
        Planes planes;
        // Checked in both directions: a filter marked false must keep every opacity, and one
        // marked true must change at least one.
        bool transparencyChanges;
    };
    const std::vector<Case> cases = {
        {"BlurBrush", {2}, ALPHA, true},
        {"EmbossBrush", {1}, ALPHA, false},
        {"EdgeBrush", {1}, ALPHA, false},
        {"SharpenBrush", {1}, ALPHA, false},
        {"SolarizeBrush", {"50%"}, ALPHA, false},
        {"GammaBrush", {1.8, 0.5, 1.2}, ALPHA, false},
        {"ContrastBrush", {1, 2}, ALPHA, false},
        {"ContrastBrush", {0}, ALPHA, false},
        {"ModulateBrush", {120, 50, 150}, ALPHA, false},
        {"SepiaToneBrush", {200}, ALPHA, false},
        {"CharcoalBrush", {1}, ALPHA, true},
        {"SwirlBrush", {120}, ALPHA, true},
        {"SwirlBrush", {-200}, MASKED, true},
        {"PixelateBrush", {3}, ALPHA, true},
        {"PixelateBrush", {4}, MASKED, true},
        {"BrushToMonochrome", {0}, ALPHA, false},
        {"WaterRippleBrush", {8, 3}, ALPHA, true},
        {"WaterRippleBrush", {6, 2, 90, 0.25, 0.75}, MASKED, true},
        {"OilPaintBrush", {2}, ALPHA, false},
        {"QuantizeBrush", {8, 0}, MASKED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " on " << (c.planes == ALPHA ? "alpha" : "mask"));
        const Image image = PatternImage(24, 18, 5);
        MakeBrush(1, image, c.planes);
        // Read back from the brush instead of using image, because a mask cannot hold partial
        // opacities and that loss would otherwise look like the filter's doing.
        const Image before = Read(1);
        ASSERT_EQ(Call(c.command, WithId(1, c.args)), 0);
        const Image after = Read(1);
        ASSERT_EQ(after.width, 24);
        ASSERT_EQ(after.height, 18);
        EXPECT_NE(Colours(after), Colours(before));
        EXPECT_EQ(Opacities(after) != Opacities(before), c.transparencyChanges);
        // These two checks together rule out a filter that swaps a mask for an alpha channel,
        // drops the plane or adds a second one.
        EXPECT_EQ(Brush(1)->alpha != nullptr, c.planes == ALPHA);
        EXPECT_EQ(Brush(1)->mask != nullptr, c.planes == MASKED);
    }
}

// Two brushes with the same picture get the short and the full call. Equal pixels show that the
// left-out values are the ones written out in fullArgs, without knowing what the filter should
// draw.
TEST_F(BrushFiltersTest, LeftOutArgumentsTakeTheirDefaults)
{
    struct Case {
        const char *command;
        std::vector<Arg> shortArgs, fullArgs; // after the id
    };
    // A nil counts as left out. Percentages are taken of 255 and cut to whole numbers: "50%" is
    // 127.5 and becomes 127, "80%" is exactly 204.
    const std::vector<Case> cases = {
        {"BlurBrush", {}, {0, 0}},
        {"BlurBrush", {3}, {3, 1.0}},
        {"BlurBrush", {3, nil}, {3, 1.0}},
        {"EmbossBrush", {}, {0}},
        {"EdgeBrush", {}, {0}},
        {"SharpenBrush", {}, {0}},
        {"ContrastBrush", {1}, {1, 1}},
        {"BrushToMonochrome", {}, {1}},
        {"WaterRippleBrush", {}, {32, 1, 0, 0.5, 0.5}},
        {"WaterRippleBrush", {16}, {16, 1, 0, 0.5, 0.5}},
        {"QuantizeBrush", {}, {256, 1}},
        {"QuantizeBrush", {16}, {16, 1}},
        {"SolarizeBrush", {"50%"}, {127}},
        {"SepiaToneBrush", {"80%"}, {204}},
        {"PerspectiveDistortBrush", {2, 1, 20, 0, 23, 17, 0, 15}, {2, 1, 20, 0, 23, 17, 0, 15, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const Image image = PatternImage(24, 18, 7);
        MakeBrush(1, image, ALPHA);
        MakeBrush(2, image, ALPHA);
        ASSERT_EQ(Call(c.command, WithId(1, c.shortArgs)), 0);
        ASSERT_EQ(Call(c.command, WithId(2, c.fullArgs)), 0);
        EXPECT_EQ(Read(1).argb, Read(2).argb);
    }
}

// No brush has the id 99, so the error code tells which test ran first: ERR_WRONGUSAGE means the
// range was refused before the lookup, ERR_FINDBRUSH that the lookup came first.
TEST_F(BrushFiltersTest, RangesAreTestedBeforeTheLookupUnlessTheyNeedTheBrush)
{
    MakeBrush(1, PatternImage(8, 6, 3), ALPHA);
    const Image before = Read(1);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // QuantizeBrush with 257 colours appears twice, as its range is tested only once the brush is
    // found. PixelateBrush tests in two places: 0 is refused without a brush, while 7 is too large
    // only against the height of 6 of brush 1.
    const std::vector<Case> cases = {
        {"BlurBrush", {99, -1}, ERR_WRONGUSAGE},
        {"EmbossBrush", {99, -0.5}, ERR_WRONGUSAGE},
        {"EdgeBrush", {99, -2}, ERR_WRONGUSAGE},
        {"SharpenBrush", {99, -1}, ERR_WRONGUSAGE},
        {"ContrastBrush", {99, 1, 0}, ERR_WRONGUSAGE},
        {"ModulateBrush", {99, -1, 100, 100}, ERR_WRONGUSAGE},
        {"ModulateBrush", {99, 100, -1, 100}, ERR_WRONGUSAGE},
        {"ModulateBrush", {99, 100, 100, -1}, ERR_WRONGUSAGE},
        {"CharcoalBrush", {99, -1}, ERR_WRONGUSAGE},
        {"OilPaintBrush", {99, -3}, ERR_WRONGUSAGE},
        {"PixelateBrush", {99, 0}, ERR_WRONGUSAGE},
        {"PixelateBrush", {1, 7}, ERR_WRONGUSAGE},
        {"QuantizeBrush", {99, 257}, ERR_FINDBRUSH},
        {"QuantizeBrush", {1, 257}, ERR_WRONGUSAGE},
        {"QuantizeBrush", {1, 0}, ERR_WRONGUSAGE},
        {"BlurBrush", {99, 1}, ERR_FINDBRUSH},
        {"GammaBrush", {1, 1, 1}, ERR_MISSINGPARAMTR},
        {"SolarizeBrush", {1}, ERR_MISSINGPARAMTR},
        {"PerspectiveDistortBrush", {1, 0, 0, 8, 0, 8, 6, 0}, ERR_MISSINGPARAMTR},
        {"ArcDistortBrush", {1}, ERR_MISSINGPARAMTR},
        {"BarrelDistortBrush", {1, 0.1, 0}, ERR_MISSINGPARAMTR},
        {"BarrelDistortBrush", {1, 0.1, 0, 0}, ERR_WRONGUSAGE},
        {"PolarDistortBrush", {1, 0, 0, 0, 0, 0, 0, 0, 0}, ERR_TOOMANYARGS},
        {"BlurBrush", {1, 1, 1, 1}, ERR_TOOMANYARGS},
        {"EmbossBrush", {1, 1, 1}, ERR_TOOMANYARGS},
        {"WaterRippleBrush", {1, 1, 1, 1, 1, 1, 1}, ERR_TOOMANYARGS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    // One comparison after the loop is enough, since a change by any of the refused calls to brush
    // 1 would still show.
    EXPECT_EQ(Read(1).argb, before.argb);
    // A block as large as the smaller side is allowed.
    EXPECT_EQ(Call("PixelateBrush", {1, 6}), 0);
}

// Counts the distinct colours left. Fewer than asked is fine, more is not.
TEST_F(BrushFiltersTest, QuantizeLeavesAtMostTheColoursAsked)
{
    for (const int colours : {2, 5, 16}) {
        SCOPED_TRACE(colours);
        MakeBrush(1, PatternImage(20, 14, 9), OPAQUE);
        ASSERT_EQ(Call("QuantizeBrush", {1, colours, 0}), 0);
        const std::vector<uint32_t> pixels = Colours(Read(1));
        EXPECT_LE(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), size_t(colours));
    }
    // Made again because the loop left this brush already reduced to 16 colours or fewer.
    MakeBrush(1, PatternImage(20, 14, 9), OPAQUE);
    ASSERT_EQ(Call("BrushToMonochrome", {1, 1}), 0);
    for (uint32_t p : Colours(Read(1)))
        EXPECT_TRUE(p == 0 || p == 0xFFFFFF) << std::hex << p;
}

// Starts with a distortion that should change nothing, goes on to ones that need a transparency
// plane, and ends with one that fails.
TEST_F(BrushFiltersTest, DistortionsMakeNewPlanesAndSizes)
{
    const Image image = PatternImage(24, 18, 11);
    // The brush's own corners: the same size, and the same picture.
    MakeBrush(1, image, ALPHA);
    // The corners run clockwise from the top left and lie on the outer edge, at 24 and 18 and not
    // at the last pixel, 23 and 17.
    ASSERT_EQ(Call("PerspectiveDistortBrush", {1, 0, 0, 24, 0, 24, 18, 0, 18}), 0);
    EXPECT_EQ(Brush(1)->width, 24);
    EXPECT_EQ(Brush(1)->height, 18);
    EXPECT_EQ(Read(1).argb, image.argb);

    struct Case {
        const char *name;
        const char *command;
        std::vector<Arg> args;
        Planes planes;
        // The plane the brush should have afterwards. An opaque brush gains one for the areas left
        // uncovered: a mask by default, or an alpha channel when the perspective call ends in the
        // extra 1.
        Planes after;
    };
    const std::vector<Case> cases = {
        {"perspective, no planes: a mask",
         "PerspectiveDistortBrush",
         {4, 2, 20, 0, 24, 18, 0, 14},
         OPAQUE,
         MASKED},
        {"perspective smooth, no planes: alpha",
         "PerspectiveDistortBrush",
         {4, 2, 20, 0, 24, 18, 0, 14, 1},
         OPAQUE,
         ALPHA},
        {"arc keeps the mask", "ArcDistortBrush", {90}, MASKED, MASKED},
        {"arc smooth keeps the alpha channel", "ArcDistortBrush", {120, 0, 30, 10, 1}, ALPHA, ALPHA},
        {"polar", "PolarDistortBrush", {0}, OPAQUE, MASKED},
        {"barrel", "BarrelDistortBrush", {0.2, 0, 0, 0.8}, ALPHA, ALPHA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBrush(2, image, c.planes);
        ASSERT_EQ(Call(c.command, WithId(2, c.args)), 0);
        // Fetched after the command, so that the fields read below are those of the distorted
        // brush.
        BrushRecord *brush = Brush(2);
        EXPECT_EQ(brush->mask != nullptr, c.after == MASKED);
        EXPECT_EQ(brush->alpha != nullptr, c.after == ALPHA);
        // Exactly one of the two should be set. The null test that follows stops the case before
        // the size checks would read through a null pointer.
        const BitMap *plane = brush->mask ? brush->mask : brush->alpha;
        ASSERT_NE(plane, nullptr);
        // The planes have to follow the brush to its new size, since anything that walks them by
        // the brush's width and height would otherwise run outside them.
        EXPECT_EQ(plane->width, brush->width);
        EXPECT_EQ(plane->height, brush->height);
        EXPECT_EQ(brush->bitmap->width, brush->width);
        // Somewhere the picture no longer covers is transparent now.
        const std::vector<uint32_t> opacities = Opacities(Read(2));
        EXPECT_NE(std::count(opacities.begin(), opacities.end(), 0u), 0);
    }
    // A failing kernel leaves the brush as it was.
    MakeBrush(3, image, ALPHA);
    // All four target corners fall on one point, which leaves no area to map the picture onto.
    EXPECT_EQ(Call("PerspectiveDistortBrush", {3, 0, 0, 0, 0, 0, 0, 0, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Read(3).argb, image.argb);
}

} // namespace
} // namespace brushtest
