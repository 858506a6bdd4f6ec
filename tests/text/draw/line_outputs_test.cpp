// Lines into selected brushes, masks and alpha channels, and thick or anti-aliased lines
// drawn through a bitmap of their box.
#include "text/draw/line_render.h"

#include "objects/output/output_fixture.h"
#include "text/draw/line_test_support.h"
#include "text/draw/outline_test_support.h"

#include <gtest/gtest.h>

using namespace outputtest;

namespace
{

using LineOutputTest = linetest::LineTest<outputtest::OutputTest>;

} // namespace

TEST_F(LineOutputTest, OnePixelLinesGoStraightIntoTheSelectedBrush)
{
    Image blank = PatternImage(40, 30, 1);
    for (uint32_t &p : blank.argb)
        p = 0xFF000000u;
    MakeBrush(1, blank, OPAQUE);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(Line(2, 3, 100, 3, 0xFF0000), 0);
    ASSERT_EQ(Line(5, -10, 5, 100, 0x00FF00), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const Image colours = BrushColours(1);
    for (int x : {2, 20, 39})
        EXPECT_EQ(colours.At(x, 3) & 0xFFFFFF, 0xFF0000u) << x;
    EXPECT_EQ(colours.At(1, 3) & 0xFFFFFF, 0u);
    EXPECT_EQ(colours.At(20, 4) & 0xFFFFFF, 0u);
    for (int y : {0, 15, 29})
        EXPECT_EQ(colours.At(5, y) & 0xFFFFFF, 0x00FF00u) << y;
}

TEST_F(LineOutputTest, ThickLinesAreDrawnThroughABitmap)
{
    ASSERT_EQ(Line(10, 20, 80, 20, 0x0000FF, 5), 0);
    for (int y = 18; y <= 22; y++)
        EXPECT_EQ(Background(40, y), 0x0000FFu) << y;
    EXPECT_NE(Background(40, 15), 0x0000FFu);
    EXPECT_NE(Background(40, 25), 0x0000FFu);

    // Anti-aliased: full in the middle, partly covered at the edges.
    style.formStyle = DRAWFORM_ANTIALIAS;
    ASSERT_EQ(Line(10, 40, 80, 50, 0xFFFFFF, 3), 0);
    EXPECT_EQ(Background(45, 45), 0xFFFFFFu);
}
