// Clipping a segment to a range on one axis, the other coordinate interpolated, and line
// layers moving their ends.
#include "text/draw/line_render.h"
#include "text/text_layers.h"

#include <gtest/gtest.h>

#include <climits>

// Runs ClipLineSegment over a table of segments and moves one line layer, comparing exact
// integers. The clip rewrites both ends in place through its pointers and returns 1 when part of
// the segment lies within low to high, both included, else 0. It keeps the order of the ends, so a
// reversed segment comes back reversed.
TEST(ClipLineSegment, ClipsOnOneAxisAndInterpolatesTheOther)
{
    struct Case {
        const char *name;
        int a, b, c, d, low, high;
        int result, outA, outB, outC, outD;
    };
    // In the last row x = 0 lies 2^31 to the right of the first end on a slope of -1, so y is
    // INT_MAX - 2^31 = -1.
    const Case cases[] = {
        {"inside", 10, 10, 100, 20, 0, 639, 1, 10, 10, 100, 20},
        {"right end cut", 10, 10, 1000, 10, 0, 639, 1, 10, 10, 639, 10},
        {"both ends cut", -100, 0, 300, 400, 0, 199, 1, 0, 100, 199, 299},
        {"reversed", 300, 400, -100, 0, 0, 199, 1, 199, 299, 0, 100},
        {"wholly left", -50, 5, -1, 9, 0, 639, 0, -50, 5, -1, 9},
        {"wholly right", 700, 5, 640, 9, 0, 639, 0, 700, 5, 640, 9},
        {"truncated towards zero", 0, 0, 3, 10, 0, 1, 1, 0, 0, 1, 3},
        {"on the axis", 5, -20, 5, 20, 0, 10, 1, 5, -20, 5, 20},
        // Products of the whole int range stay exact.
        {"int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, -10, 10, 1, -10, -10, 10, 10},
        {"steep int range", INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, 0, 1, 0, -1, 0, -1},
    };
    for (const Case &c : cases) {
        int a = c.a, b = c.b, cc = c.c, d = c.d;
        EXPECT_EQ(ClipLineSegment(&a, &b, &cc, &d, c.low, c.high), c.result) << c.name;
        // For a rejected segment only the return value is checked; the out columns of those rows
        // are not compared.
        if (!c.result) continue;
        EXPECT_EQ(a, c.outA) << c.name;
        EXPECT_EQ(b, c.outB) << c.name;
        EXPECT_EQ(cc, c.outC) << c.name;
        EXPECT_EQ(d, c.outD) << c.name;
    }
}

TEST(LineLayer, EndsMoveWithTheContent)
{
    ShapeLayerContent content{};
    content.spec.lineX1 = 10, content.spec.lineY1 = 20, content.spec.lineX2 = -5, content.spec.lineY2 = 40;
    MoveLineLayerContent(&content.head, 7, -3);
    EXPECT_EQ(content.spec.lineX1, 17);
    EXPECT_EQ(content.spec.lineY1, 17);
    EXPECT_EQ(content.spec.lineX2, 2);
    EXPECT_EQ(content.spec.lineY2, 37);
}
