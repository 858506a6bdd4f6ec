// The draw library from script calls: the style commands and their clamps, boxes into the
// display, a selected brush, mask and alpha channel with layers on and off, the shape
// entries' refusals, polygon vertices, and single pixels.
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/attributes.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"
#include "text/draw/shape_renderer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace drawtest
{
namespace
{

using outputtest::Image;
using outputtest::PatternImage;

// Calls the draw commands as a script would and checks the error codes, the values the getters
// return, the style record or layer behind them, and pixels read back from the display or a brush.
// Style commands write one shared record that later shape commands draw with, so styles are set
// before shapes, and cases that must not influence one another reset it. Selecting a brush, mask
// or alpha channel redirects drawing until EndSelect, and the brush is read after that. Layers are
// off unless a test turns them on; 0x336699 in the checks is the untouched display background.
class DrawCommandsTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitDrawLibrary(state), 0);
        display->layersOn = 0;
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
        ASSERT_EQ(AddAttrSetHandler(GraphicsSetAttrHandler), 0);
    }
    // Undoes what SetUp and the tests changed, the attribute handlers, blit state and style
    // record, while the base fixture is still up, and only then ends the base.
    void TearDown() override
    {
        FreeAttrHandlers();
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
        ResetStyleRecord(GetStyleRecord());
        OutputTest::TearDown();
    }
    // Takes the whole shown picture for one pixel and indexes it row by row without a range check,
    // so x and y must lie inside it.
    uint32_t ShownAt(int x, int y) { return Shown()[size_t(y) * ShownWidth() + x]; }
    // The second result's field of the last call.
    double Field(const char *key)
    {
        // Slot 2 must hold the table that the last call returned. The value is popped again by the
        // settop, so several fields can be read in a row; a missing field reads as 0.
        lua_pushstring(state, key);
        lua_gettable(state, 2);
        const double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }
    static constexpr int FILLNONE_ = 0, FILLCOLOR_ = 1, FILLGRADIENT_ = 2, FILLTEXTURE_ = 3;
    static constexpr int NORMAL = 1, ANTIALIAS = 16, SHADOW = 32, EDGE = 64;
};

// The two effects are set by separate calls and both must survive. Size 100 reads back as 64 and
// direction 9 as 3, and the fourth argument of the edge call leaves the direction alone.
TEST_F(DrawCommandsTest, FormStyleKeepsShadowAndEdgeAndClampsTheirValues)
{
    ASSERT_EQ(Call("SetFormStyle", {SHADOW, 0x123456, 100, 9}), 0);
    ASSERT_EQ(Call("SetFormStyle", {EDGE, 0xFF0000, 3, 5}), 0);
    ASSERT_EQ(Call("GetFormStyle"), 0);
    EXPECT_EQ(Number(1), SHADOW | EDGE | NORMAL);
    EXPECT_EQ(Field("shadowsize"), 64);
    EXPECT_EQ(Field("shadowdir"), 3);
    EXPECT_EQ(Field("shadowcolor"), 0x123456);
    EXPECT_EQ(Field("bordersize"), 3);
    EXPECT_EQ(Field("bordercolor"), 0xFF0000);

    EXPECT_EQ(Call("SetFormStyle", {ANTIALIAS, 1}), ERR_TOOMANYARGS);
    ASSERT_EQ(Call("SetFormStyle", {ANTIALIAS}), 0);
    ASSERT_EQ(Call("SetFormStyle", {NORMAL}), 0);
    ASSERT_EQ(Call("GetFormStyle"), 0);
    EXPECT_EQ(Number(1), NORMAL);
    EXPECT_EQ(Top(), 1);
}

TEST_F(DrawCommandsTest, FillStyleAndLineWidth)
{
    struct Case {
        const char *what;
        std::vector<outputtest::Arg> args;
        ErrorCode code;
        int fill, lineWidth;
    };
    // A refused call still writes the record: style 7 and width 100000 are both read back after
    // ERR_WRONGUSAGE. The record is therefore reset before each case, which gives the width of 1
    // that the other rows expect.
    const Case cases[] = {
        {"outline alone", {FILLNONE_}, 0, FILLNONE_, 1},
        {"outline of 5", {FILLNONE_, 5}, 0, FILLNONE_, 5},
        {"unknown style stored", {7}, ERR_WRONGUSAGE, 7, 1},
        {"colour", {FILLCOLOR_}, 0, FILLCOLOR_, 1},
        {"outline too wide for a bitmap", {FILLNONE_, 100000}, ERR_WRONGUSAGE, FILLNONE_, 100000},
    };
    for (const Case &c : cases) {
        ResetStyleRecord(GetStyleRecord());
        EXPECT_EQ(Call("SetFillStyle", c.args), c.code) << c.what;
        ASSERT_EQ(Call("GetFillStyle"), 0);
        EXPECT_EQ(Number(1), c.fill) << c.what;
        EXPECT_EQ(GetStyleRecord()->lineWidth, c.lineWidth) << c.what;
    }
    // An unknown style draws as an outline.
    ResetStyleRecord(GetStyleRecord());
    GetStyleRecord()->fillStyle = 7;
    ValidateStyleRecord(GetStyleRecord());
    EXPECT_EQ(GetStyleRecord()->fillStyle, FILLNONE_);

    ASSERT_EQ(Call("SetFillStyle", {FILLTEXTURE_, 4, 2, 3}), 0);
    ASSERT_EQ(Call("GetFillStyle"), 0);
    EXPECT_EQ(Field("brush"), 4);
    EXPECT_EQ(Field("x"), 2);
    EXPECT_EQ(Field("y"), 3);

    EXPECT_EQ(Call("SetLineWidth", {0.5}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetLineWidth", {-3}), ERR_WRONGUSAGE);
    // OpenCV's filler throws above a thickness of 32767 and no bitmap holds such outlines.
    EXPECT_EQ(Call("SetLineWidth", {40000}), ERR_WRONGUSAGE);
    // 1e12 does not fit an int, so it has to be refused before any conversion to one.
    EXPECT_EQ(Call("SetLineWidth", {1e12}), ERR_WRONGUSAGE);
    // The fraction is dropped: 7.9 is stored as 7, while 0.5 above, which would become 0, is
    // refused.
    ASSERT_EQ(Call("SetLineWidth", {7.9}), 0);
    ASSERT_EQ(Call("GetLineWidth"), 0);
    EXPECT_EQ(Number(1), 7);
}

TEST_F(DrawCommandsTest, FilledBoxWithShadowAndBorderOnTheDisplay)
{
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    ASSERT_EQ(Call("SetFormStyle", {SHADOW, 0x000000, 3, 3}), 0); // south-east
    ASSERT_EQ(Call("SetFormStyle", {EDGE, 0x00FF00, 2}), 0);
    ASSERT_EQ(Call("Box", {20, 10, 10, 6, 0xFF0000}), 0);
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    // The box covers 20..29 by 10..15, and its border of 2 widens that to 18..31 by 8..17. The
    // shadow is that larger rectangle moved by 3 both ways, 21..34 by 11..20, and lies underneath,
    // so 30,15 and 21,17 show the border.
    const Probe probes[] = {
        {20, 10, 0xFF0000}, {29, 15, 0xFF0000}, // the box's corners
        {18, 8, 0x00FF00},  {31, 17, 0x00FF00}, // the border's
        {30, 15, 0x00FF00}, {21, 17, 0x00FF00}, //
        {34, 20, 0x000000}, {21, 20, 0x000000}, // the shadow, 3 to the south-east
        {17, 10, 0x336699}, {18, 20, 0x336699}, // the background around
        {35, 20, 0x336699}, {33, 7, 0x336699},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(ShownAt(p.x, p.y), p.colour) << p.x << "," << p.y;
}

// No fill style is set at first, so the box is an outline of 10..17 by 10..14, and the shadow and
// edge switched on before it must have no effect: 9,9 and 19,16 keep the background.
TEST_F(DrawCommandsTest, UnfilledShapesGetNoShadowOrBorderAndTransparencyMixes)
{
    ASSERT_EQ(Call("SetFormStyle", {SHADOW}), 0);
    ASSERT_EQ(Call("SetFormStyle", {EDGE}), 0);
    ASSERT_EQ(Call("Box", {10, 10, 8, 5, 0xFFFFFF}), 0);
    EXPECT_EQ(ShownAt(10, 10), 0xFFFFFFu);
    EXPECT_EQ(ShownAt(17, 14), 0xFFFFFFu);
    EXPECT_EQ(ShownAt(12, 12), 0x336699u); // outline only
    EXPECT_EQ(ShownAt(9, 9), 0x336699u);   // no border
    EXPECT_EQ(ShownAt(19, 16), 0x336699u); // no shadow

    ASSERT_EQ(Call("SetFormStyle", {NORMAL}), 0);
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    ASSERT_EQ(Call("Box", {40, 10, 4, 4, double(0x80FF0000u)}), 0);
    const uint32_t mixed = ShownAt(41, 11);
    // The top byte 0x80 is transparency, so the box weighs 255 - 128 = 127 and the background 128.
    // Red comes to (255 * 127 + 51 * 128) / 255 = 152 and blue to 153 * 128 / 255 = 76; the
    // tolerance of 2 allows for other rounding.
    EXPECT_NEAR(int(mixed >> 16 & 0xFF), (0xFF * 127 + 0x33 * 128) / 255, 2);
    EXPECT_NEAR(int(mixed & 0xFF), (0x99 * 128) / 255, 2);
}

TEST_F(DrawCommandsTest, BoxesIntoASelectedBrushMaskAndAlphaChannel)
{
    MakeBrush(1, PatternImage(12, 8, 1), OPAQUE);
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(Call("Box", {2, 3, 4, 2, 0x0000FF}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const Image colours = BrushColours(1);
    const Image before = PatternImage(12, 8, 1);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(colours.At(x, y), inside ? 0xFF0000FFu : before.At(x, y)) << x << "," << y;
        }

    MakeBrush(2, PatternImage(8, 8, 2), MASK);
    ASSERT_EQ(Call("SelectMask", {2}), 0);
    // In this mode the box takes its pixels out of the mask: 0 in columns and rows 1 to 3, 255
    // elsewhere.
    ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
    ASSERT_EQ(Call("Box", {1, 1, 3, 3, 0}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const std::vector<int> mask = BrushCoverage(2, true);
    ASSERT_EQ(mask.size(), 64u);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(mask[size_t(y) * 8 + x], x >= 1 && x < 4 && y >= 1 && y < 4 ? 0 : 255) << x << "," << y;

    MakeBrush(3, PatternImage(8, 8, 3), OPAQUE);
    ASSERT_EQ(Call("SelectAlphaChannel", {3}), 0);
    ASSERT_EQ(Call("Box", {4, 4, 2, 2, 0x40000000}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const std::vector<int> alpha = BrushCoverage(3, false);
    ASSERT_EQ(alpha.size(), 64u);
    // The channel takes the colour's top byte as transparency, so 0x40 leaves a coverage of 255 -
    // 64 = 191. The brush was made OPAQUE, and a pixel beside the box reads as full coverage.
    EXPECT_EQ(alpha[4 * 8 + 4], 255 - 0x40);
    EXPECT_EQ(alpha[5 * 8 + 5], 255 - 0x40);
    EXPECT_EQ(alpha[3 * 8 + 3], 255);
}

TEST_F(DrawCommandsTest, GradientAndTextureFillsOfBoxesAndCircles)
{
    // The texture: a 4 x 3 pattern tiled from the given offsets.
    const Image tile = PatternImage(4, 3, 7);
    MakeBrush(5, tile, OPAQUE);
    Image black = PatternImage(40, 30, 1);
    for (uint32_t &p : black.argb)
        p = 0xFF000000u;
    MakeBrush(1, black, OPAQUE);
    MakeBrush(2, black, OPAQUE);
    ASSERT_EQ(Call("SetFillStyle", {FILLTEXTURE_, 5, 1, 2}), 0);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(Call("Box", {3, 4, 10, 8}), 0);
    ASSERT_EQ(Call("Circle", {20, 5, 8}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const Image textured = BrushColours(1);
    // The tiling starts at the box's corner and not at the brush's: with offsets 1 and 2 the box's
    // first pixel, 3,4, shows tile pixel 1,2, and from there columns wrap every 4 and rows every 3
    // pixels.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(textured.At(3 + x, 4 + y), tile.At((x + 1) % 4, (y + 2) % 3)) << x << "," << y;
    EXPECT_EQ(textured.At(2, 4), 0xFF000000u);
    // The circle's pixels come from the same tiling, laid from the circle's box.
    const uint32_t centre = textured.At(28, 13);
    bool fromTile = false;
    for (uint32_t p : tile.argb)
        fromTile = fromTile || p == centre;
    EXPECT_TRUE(fromTile) << std::hex << centre;

    // A ramp from red at the top to blue at the bottom of the box, the same along each row.
    ASSERT_EQ(Call("SetFillStyle", {FILLGRADIENT_, 2, 0xFF0000, 0x0000FF}), 0);
    ASSERT_EQ(Call("SelectBrush", {2}), 0);
    ASSERT_EQ(Call("Box", {0, 2, 40, 20}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const Image ramp = BrushColours(2);
    // The box covers rows 2 to 21. Its first and last rows need only come near the pure end
    // colours, which leaves room for how the ramp is stepped; rows 1 and 22 must stay black.
    EXPECT_GT(ramp.At(20, 2) >> 16 & 0xFF, 0xE0u);
    EXPECT_LT(ramp.At(20, 2) & 0xFF, 0x20u);
    EXPECT_GT(ramp.At(20, 21) & 0xFF, 0xE0u);
    EXPECT_EQ(ramp.At(0, 11), ramp.At(39, 11));
    EXPECT_EQ(ramp.At(20, 1), 0xFF000000u);
    EXPECT_EQ(ramp.At(20, 22), 0xFF000000u);
}

TEST_F(DrawCommandsTest, WithLayersTheStyleEffectsMoveToTheLayer)
{
    display->layersOn = 1;
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    // Without effects the new layer is shown at once, as a fresh composition shows it.
    ASSERT_EQ(Call("Box", {60, 40, 8, 6, 0x00FFFF}), 0);
    EXPECT_EQ(ShownAt(60, 40), 0x00FFFFu);
    EXPECT_EQ(ShownAt(67, 45), 0x00FFFFu);
    EXPECT_EQ(ShownAt(68, 45), 0x336699u);
    EXPECT_EQ(FirstDifference(), "");
    // With layers on, transparency and shadow are taken out of the shape and stored on its layer:
    // 0x80FF0000 becomes a layer transparency of 0x80 and a shape colour of 0xFF0000.
    ASSERT_EQ(Call("SetFormStyle", {SHADOW, 0x202020, 5, 1}), 0);
    ASSERT_EQ(Call("Box", {10, 8, 20, 10, double(0x80FF0000u)}), 0);
    vxLayer *layer = LastLayer(bgpic);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, OBJ_BOX);
    EXPECT_EQ(layer->shadow.on, 1);
    EXPECT_EQ(layer->shadow.size, 5);
    EXPECT_EQ(layer->shadow.direction, 1);
    EXPECT_EQ(layer->transparency, 0x80);
    // The box's own bitmap has no shadow.
    EXPECT_EQ(layer->base->width, 20);
    EXPECT_EQ(layer->base->height, 10);
    const ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(layer->base)->spec;
    EXPECT_EQ(spec.colour, 0xFF0000u);
    EXPECT_EQ(spec.style.formStyle & SHADOW, 0);

    ASSERT_EQ(Call("SetFormStyle", {NORMAL}), 0);
    ASSERT_EQ(Call("SetFillStyle", {FILLNONE_, 6}), 0);
    ASSERT_EQ(Call("Box", {40, 20, 12, 12, 0x00FF00}), 0);
    layer = LastLayer(bgpic);
    // An outline is kept as a layer border too: the width of 6 given to SetFillStyle appears as a
    // border of 3, and the shape itself keeps a line width of 1.
    EXPECT_EQ(layer->border.on, 1);
    EXPECT_EQ(layer->border.size, 3);
    EXPECT_EQ(layer->border.colour, 0x00FF00u);
    EXPECT_EQ(reinterpret_cast<ShapeLayerContent *>(layer->base)->spec.style.lineWidth, 1);
    EXPECT_EQ(CountLayers(bgpic), 3);
    // The layer copy carries the shape.
    LayerContent *copy = CopyLayerContent(OBJ_BOX, layer->base);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<ShapeLayerContent *>(copy)->spec.width, 12);
    // The copy belongs to the test, not to the layer, and is freed under the kind it was copied
    // with.
    FreeLayerContent(state, OBJ_BOX, copy);
}

// The anchor is a fraction of the box's size that is taken off the position: 40 - 0.5 * 10 = 35
// and 30 - 0.5 * 6 = 27. The last three probes lie one pixel outside the left, right and bottom
// edges.
TEST_F(DrawCommandsTest, AnchorFractionsPlaceTheBoxAroundThePosition)
{
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    ASSERT_EQ(Call("Box", {40, 30, 10, 6, 0xFF0000, libtest::Fields({{"anchorx", 0.5}, {"anchory", 0.5}})}),
              0);
    // The box spans 35..44 by 27..32: its centre is at 40, 30.
    EXPECT_EQ(ShownAt(35, 27), 0xFF0000u);
    EXPECT_EQ(ShownAt(44, 32), 0xFF0000u);
    EXPECT_EQ(ShownAt(34, 27), 0x336699u);
    EXPECT_EQ(ShownAt(45, 30), 0x336699u);
    EXPECT_EQ(ShownAt(40, 33), 0x336699u);
}

// The coverage summed over an alpha-channel brush that a shape was drawn into, in pixels.
TEST_F(DrawCommandsTest, AntiAliasedShapesCoverTheirAreas)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        const char *what;
        const char *command;
        std::vector<libtest::Arg> args;
        double area, tolerance; // relative
    };
    // The rounded box loses (4 - pi) * r * r at its four corners; with r = 10 that is 2400 - 86 =
    // 2314. Roundlevel 50 thus gives half of 20, the largest radius the 40-pixel side allows.
    // Tolerances are shares of the area: 2 percent of the circle's 2827 is about 57 pixels.
    const Case cases[] = {
        {"circle", "Circle", {10, 10, 30, 0xFFFFFF}, kPi * 30 * 30, 0.02},
        {"ellipse", "Ellipse", {10, 10, 40, 20, 0xFFFFFF}, kPi * 40 * 20, 0.02},
        {"semicircle", "Arc", {10, 10, 30, 30, 0, 180, 0xFFFFFF}, kPi * 30 * 30 / 2, 0.018},
        {"rounded box",
         "Box",
         {10, 10, 60, 40, 0xFFFFFF, libtest::Fields({{"roundlevel", 50}})},
         60.0 * 40 - (4 - kPi) * 10 * 10,
         0.03},
    };
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    ASSERT_EQ(Call("SetFormStyle", {ANTIALIAS}), 0);
    int id = 10;
    for (const Case &c : cases) {
        // Alpha is cleared first, so the brush starts without coverage and the sum below counts
        // the shape alone.
        Image blank = PatternImage(100, 80, 1);
        for (uint32_t &p : blank.argb)
            p &= 0xFFFFFF;
        MakeBrush(id, blank, ALPHA);
        ASSERT_EQ(Call("SelectAlphaChannel", {id}), 0);
        ASSERT_EQ(Call(c.command, c.args), 0) << c.what;
        ASSERT_EQ(Call("EndSelect"), 0);
        double sum = 0;
        for (int a : BrushCoverage(id, false))
            sum += a / 255.0;
        EXPECT_NEAR(sum, c.area, c.area * c.tolerance) << c.what;
        id++;
    }
    // The semicircle is the lower half, clockwise from the positive x axis.
    const std::vector<int> half = BrushCoverage(12, false);
    EXPECT_EQ(half[size_t(55) * 100 + 40], 255);
    EXPECT_EQ(half[size_t(25) * 100 + 40], 0);
}

// Hard-edged shapes through the polygon filler, drawn into a brush: points inside and outside.
TEST_F(DrawCommandsTest, LineBasedShapesLinesAndPolygonsIntoABrush)
{
    struct Probe {
        int x, y;
        bool set;
    };
    struct Case {
        const char *what;
        int fill;
        const char *command;
        std::vector<libtest::Arg> args;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"filled circle",
         FILLCOLOR_,
         "Circle",
         {10, 10, 20, 0xFFFFFF},
         {{30, 30, true}, {12, 12, false}, {30, 11, true}}},
        {"outlined ellipse",
         FILLNONE_,
         "Ellipse",
         {10, 10, 30, 15, 0xFFFFFF},
         {{40, 25, false}, {10, 25, true}, {70, 25, true}}},
        {"filled triangle",
         FILLCOLOR_,
         "Polygon",
         {20, 10, libtest::List({0, 0, 40, 0, 0, 40}), 3, 0xFFFFFF},
         {{25, 15, true}, {55, 45, false}, {20, 10, true}}},
        {"line", FILLNONE_, "Line", {5, 5, 60, 5, 0xFFFFFF}, {{5, 5, true}, {60, 5, true}, {30, 6, false}}},
        {"thick line",
         FILLNONE_,
         "Line",
         {5, 20, 60, 20, 0xFFFFFF, 5},
         {{30, 18, true}, {30, 22, true}, {30, 25, false}}},
    };
    int id = 20;
    for (const Case &c : cases) {
        Image black = PatternImage(100, 80, 1);
        for (uint32_t &p : black.argb)
            p = 0xFF000000u;
        MakeBrush(id, black, OPAQUE);
        ResetStyleRecord(GetStyleRecord());
        ASSERT_EQ(Call("SetFillStyle", {c.fill}), 0);
        ASSERT_EQ(Call("SelectBrush", {id}), 0);
        ASSERT_EQ(Call(c.command, c.args), 0) << c.what;
        ASSERT_EQ(Call("EndSelect"), 0);
        const Image shown = BrushColours(id);
        // Only pure white or pure black passes, so a blended edge pixel fails whichever way the
        // probe is set.
        for (const Probe &p : c.probes)
            EXPECT_EQ(shown.At(p.x, p.y) & 0xFFFFFF, p.set ? 0xFFFFFFu : 0u)
                << c.what << " at " << p.x << "," << p.y;
        id++;
    }
}

TEST_F(DrawCommandsTest, ShapeEntriesRefuseBadSizesAndAngles)
{
    struct Case {
        const char *command;
        std::vector<outputtest::Arg> args;
        ErrorCode code;
    };
    // An arc from 30 to 30 degrees is empty but no error. The polygon lists hold two vertices: a
    // count of 1 is too few, 1000 is more than the list has, and 2 gets as far as the entry that
    // is no number.
    const Case cases[] = {
        {"Box", {0, 0, 0, 10}, ERR_WRONGUSAGE},
        {"Box", {0, 0, 10, -1}, ERR_WRONGUSAGE},
        {"Circle", {10, 10, 0}, ERR_WRONGUSAGE},
        {"Ellipse", {10, 10, 5, 0}, ERR_WRONGUSAGE},
        {"Arc", {10, 10, 5, 5, 30, 30}, 0},
        {"Arc", {10, 10, 5, 5, -10, 30}, ERR_WRONGUSAGE},
        {"Arc", {10, 10, 0, 5, 0, 30}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, libtest::List({0, 0, 10, 0}), 1}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, libtest::List({0, 0, 10, 0}), 1000}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, 5, 3}, ERR_TABEXPECTED},
        {"Polygon", {0, 0, libtest::List({0, 0, "x", 0}), 2}, ERR_NUMTABLEARG},
        {"Box", {0, 0, 10, 10, 0, outputtest::Fields({{"cornera", "x"}})}, ERR_NUMTABLEARG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
}

TEST_F(DrawCommandsTest, PolygonVerticesAreReadClosedAndMovedToTheOrigin)
{
    struct Case {
        std::vector<outputtest::Arg> vertices;
        int count;
        int points, width, height, minX, minY;
    };
    // Sizes count pixels, hence 10 - 0 + 1 = 11. Count 0 takes the whole list, and the start point
    // is appended unless the list already ends on it, so the first two rows both give 4 points.
    // The third takes two of its four vertices; -3.4 becomes -3, and the width is 2 + 3 + 1 = 6.
    const Case cases[] = {
        {{0, 0, 10, 0, 10, 10}, 0, 4, 11, 11, 0, 0},
        {{5, 7, 15, 7, 10, 2, 5, 7}, 0, 4, 11, 6, 5, 2},
        {{-3.4, 1, 2, 1, 2, 6, 9, 9}, 2, 3, 6, 1, -3, 1},
    };
    for (const Case &c : cases) {
        // The cleared stack puts the table into slot 1, which the calls below name by number.
        lua_settop(state, 0);
        libtest::List(std::initializer_list<outputtest::Arg>{}).Push(state);
        int key = 0;
        for (const outputtest::Arg &v : c.vertices) {
            v.Push(state);
            VmRawSetIndex(state, 1, key++);
        }
        PolygonVertices out{};
        ASSERT_EQ(ReadPolygonVertices(state, 1, c.count, &out), 0);
        EXPECT_EQ(out.count, c.points);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.minX, c.minX);
        EXPECT_EQ(out.minY, c.minY);
        // The vertices come back moved by the minimum, so the smallest x and y must be 0 while
        // minX and minY keep the offset.
        double lowX = 1e9, lowY = 1e9;
        for (int i = 0; i < out.count; i++)
            lowX = std::min(lowX, out.points[i].x), lowY = std::min(lowY, out.points[i].y);
        EXPECT_EQ(lowX, 0);
        EXPECT_EQ(lowY, 0);
        EXPECT_EQ(out.points[0].x, out.points[out.count - 1].x);
        // The reader allocates the points, and its caller has to free them.
        MemFree(out.points);
    }
}

TEST_F(DrawCommandsTest, PlotAndReadPixel)
{
    ASSERT_EQ(Call("Plot", {5, 6, 0xABCDEF}), 0);
    EXPECT_EQ(ShownAt(5, 6), 0xABCDEFu);
    ASSERT_EQ(Call("ReadPixel", {5, 6}), 0);
    EXPECT_EQ(Number(1), 0xABCDEF);
    // Plotting outside the picture is no error, while reading there is one; kWidth is the first
    // column past the edge.
    EXPECT_EQ(Call("Plot", {-5, 1000, 0xFFFFFF}), 0);
    EXPECT_EQ(Call("ReadPixel", {kWidth, 0}), ERR_PIXELRANGE);
    display->layersOn = 1;
    EXPECT_EQ(Call("Plot", {1, 1, 0}), ERR_LAYERSUPPORT2);
}

TEST_F(DrawCommandsTest, ClsFreesTheLayersOrRestoresThePicture)
{
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    ASSERT_EQ(Call("Box", {5, 5, 10, 10, 0xFFFFFF}), 0);
    EXPECT_EQ(ShownAt(6, 6), 0xFFFFFFu);
    ASSERT_EQ(Call("Cls"), 0);
    EXPECT_EQ(ShownAt(6, 6), 0x336699u);

    display->layersOn = 1;
    ASSERT_EQ(Call("Box", {5, 5, 10, 10, 0xFFFFFF}), 0);
    ASSERT_EQ(Call("Circle", {30, 5, 6, 0xFFFFFF}), 0);
    EXPECT_EQ(CountLayers(bgpic), 2);
    ASSERT_EQ(Call("Cls"), 0);
    EXPECT_EQ(CountLayers(bgpic), 0);
    EXPECT_EQ(ShownAt(6, 6), 0x336699u);
}

// The mode is set once the mask is selected and decides what Cls writes: with MASKINVISIBLE the
// mask pixels end at 0.
TEST_F(DrawCommandsTest, ClsOnASelectedMaskFollowsTheMaskMode)
{
    MakeBrush(1, PatternImage(8, 4, 1), MASK);
    ASSERT_EQ(Call("SelectMask", {1}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
    ASSERT_EQ(Call("Cls"), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    for (int bit : BrushCoverage(1, true))
        EXPECT_EQ(bit, 0);
}

// A filled box turned by quarter turns covers the turned rectangle exactly, with and without
// layers: about its top-left corner (the legacy angle argument) and about its centre, where
// it covers the same pixels as a brush of its size turned the same way.
TEST_F(DrawCommandsTest, TurnedFilledBoxesCoverTheTurnedRectangle)
{
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;
    MakeBrush(7, Image{40, 20, std::vector<uint32_t>(800, 0xFF000000u | kGreen)}, OPAQUE);
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
    // The pixels of the colour, as a rectangle when they form one (else x = -1).
    struct Rect {
        // The count tells a full rectangle from one with holes: a bounding box of 40 x 20 needs
        // exactly 800 pixels.
        int x, y, width, height, count;
        bool operator==(const Rect &o) const
        {
            return x == o.x && y == o.y && width == o.width && height == o.height && count == o.count;
        }
    };
    auto covered = [&](uint32_t colour) {
        const std::vector<uint32_t> shown = Shown();
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
        for (int y = 0; y < ShownHeight(); y++)
            for (int x = 0; x < ShownWidth(); x++)
                if (shown[size_t(y) * ShownWidth() + x] == colour) {
                    minX = std::min(minX, x), minY = std::min(minY, y);
                    maxX = std::max(maxX, x), maxY = std::max(maxY, y), count++;
                }
        return Rect{minX, minY, maxX - minX + 1, maxY - minY + 1, count};
    };
    struct Case {
        double angle;
        int x, y; // Box(x, y, 40, 20, colour, 0, angle): turned about x, y
        Rect aboutCorner;
        Rect aboutCentre; // centred on 48, 32
    };
    // Positive angles turn anticlockwise on the screen: at 90 the 40-pixel side runs up from 45,42
    // and covers rows 2 to 41. At 270 it runs down instead, from a corner placed higher, at row
    // 20. About the centre the lying box starts at 48 - 20 = 28 and 32 - 10 = 22, the upright one
    // at 38 and 12.
    const Case cases[] = {
        {0, 45, 42, {45, 42, 40, 20, 800}, {28, 22, 40, 20, 800}},
        {90, 45, 42, {45, 2, 20, 40, 800}, {38, 12, 20, 40, 800}},
        {180, 45, 42, {5, 22, 40, 20, 800}, {28, 22, 40, 20, 800}},
        {270, 45, 20, {25, 20, 20, 40, 800}, {38, 12, 20, 40, 800}},
        {-90, 45, 20, {25, 20, 20, 40, 800}, {38, 12, 20, 40, 800}},
    };
    for (int layers : {0, 1}) {
        display->layersOn = layers;
        for (const Case &c : cases) {
            const std::string what = std::to_string(c.angle) + (layers ? " with layers" : "");
            ASSERT_EQ(Call("Box", {c.x, c.y, 40, 20, double(kRed), 0, c.angle}), 0) << what;
            EXPECT_TRUE(covered(kRed) == c.aboutCorner) << what << " about the corner";
            // The display is wiped after each drawing, since covered counts the colour's pixels
            // over the whole of it.
            ASSERT_EQ(Call("Cls"), 0);
            const libtest::Arg turn =
                libtest::Fields({{"rotate", c.angle}, {"anchorx", 0.5}, {"anchory", 0.5}});
            ASSERT_EQ(Call("Box", {48, 32, 40, 20, double(kRed), turn}), 0) << what;
            EXPECT_TRUE(covered(kRed) == c.aboutCentre) << what << " about the centre";
            ASSERT_EQ(Call("Cls"), 0);
            ASSERT_EQ(Call("DisplayBrush", {7, 48, 32, turn}), 0) << what;
            EXPECT_TRUE(covered(kGreen) == c.aboutCentre) << what << " brush";
            ASSERT_EQ(Call("Cls"), 0);
        }
    }
}

} // namespace
} // namespace drawtest
