// Shape outlines: ellipse stepping and angles, arcs, rounded boxes, polygon borders, transforms
// about the anchor, shadows and the layout of shape, border and shadow.
#include "text/draw/outline_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace outlinetest;

namespace
{

// Checks outline points and layout numbers against values worked out by hand. The two helpers hand
// the outline functions a buffer of kOutlineMaxPoints and cut it to the returned count, so tests
// read the points as a vector; Ellipse puts its centre at (100, 100). The layout tests use a
// ShapeRequest as input and output at once: ComputeShapeLayout fills in its border, offset and
// bitmap fields, while ShapeLayout gives the points and their counts. A request holds pointers to
// its style, transform and polygon points, so these must outlive the call. Tables supplies the
// sine, cosine and scratch buffers.
std::vector<IntPoint> Ellipse(const Tables &tables, int rx, int ry, int a, int b, int pie = 0,
                              int boxFirst = 0, const TransformMatrix *matrix = nullptr, double ax = 0.5,
                              double ay = 0.5)
{
    std::vector<IntPoint> out(kOutlineMaxPoints);
    const int count = EllipsePoints(tables.buffers, out.data(), kOutlineMaxPoints, 100, 100, rx, ry, a, b,
                                    matrix, ax, ay, pie, boxFirst);
    out.resize(static_cast<size_t>(count));
    return out;
}

// Takes the size apart from the request's own width and height, so callers keep the two in step.
// The radii are the ones Request derived: for a 41 x 21 arc, 41 / 2 = 20 and 21 / 2 = 10.
std::vector<IntPoint> Outline(const Tables &tables, const ShapeRequest &request, int width, int height)
{
    std::vector<IntPoint> out(kOutlineMaxPoints);
    const int count =
        ShapeOutlineIntPoints(tables.buffers, request, width, height, out.data(), kOutlineMaxPoints);
    out.resize(static_cast<size_t>(count));
    return out;
}

// Divides the cross product of the line's direction and the vector from a to the point by the
// line's length. a and b must differ, or 0 / 0 gives NaN. The result has no sign, so it does not
// tell on which side the point lies.
double DistanceToLine(double px, double py, DoublePoint a, DoublePoint b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::fabs(dx * (py - a.y) - dy * (px - a.x)) / std::hypot(dx, dy);
}

} // namespace

// The larger radius alone picks the step, so the flat 9 x 3 ellipse steps by its 9. The y axis
// points down, which is why the second point, at a positive angle, has a y below 100.
TEST(EllipsePoints, StepFollowsTheLargerRadius)
{
    Tables tables;
    // Radius 2: a diamond, one point every 90 degrees, counter-clockwise on the screen.
    const std::vector<IntPoint> diamond = Ellipse(tables, 2, 2, 0, 360);
    const std::vector<IntPoint> expected = {{102, 100}, {100, 98}, {98, 100}, {100, 102}, {102, 100}};
    // The loop indexes both vectors, so a differing count has to end the test here.
    ASSERT_EQ(diamond.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(diamond[i].x, expected[i].x) << i;
        EXPECT_EQ(diamond[i].y, expected[i].y) << i;
    }
    struct Case {
        int rx, ry, points, secondX, secondY;
    };
    // 0 to 360 degrees inclusive at 30, 18 and 5 degrees (a point equal to the one before is
    // left out); the second point lies one step on, rounded down.
    for (const Case &c : {Case{9, 3, 13, 107, 98}, Case{14, 14, 21, 113, 95}, Case{20, 10, 73, 119, 99}}) {
        const std::vector<IntPoint> points = Ellipse(tables, c.rx, c.ry, 0, 360);
        EXPECT_LE(static_cast<int>(points.size()), c.points) << c.rx;
        // Leaves room for two dropped duplicates, since neighbouring steps on a small or flat
        // ellipse can round to the same pixel.
        EXPECT_GE(static_cast<int>(points.size()), c.points - 2) << c.rx;
        EXPECT_EQ(points[1].x, c.secondX) << c.rx;
        EXPECT_EQ(points[1].y, c.secondY) << c.rx;
        EXPECT_EQ(points.front().x, 100 + c.rx);
        EXPECT_EQ(points.back().x, points.front().x);
        // The bounds are inclusive: radius 20 reaches from 80 to 120, which is 41 pixels and not
        // 40.
        for (const IntPoint &p : points) {
            EXPECT_LE(std::abs(p.x - 100), c.rx);
            EXPECT_LE(std::abs(p.y - 100), c.ry);
        }
    }
}

// The loop over the angles must see reduced values: stepping from INT_MIN up to a turn would take
// far too long, and INT_MAX - INT_MIN does not fit an int.
TEST(EllipsePoints, AnglesFarOutAreReducedAtOnce)
{
    Tables tables;
    const std::vector<IntPoint> full = Ellipse(tables, 20, 10, 0, 360);
    struct Case {
        int a, b;
        // At radius 20 the step is 5 degrees, so a quarter has 90 / 5 + 1 = 19 points, both ends
        // included.
        size_t points; // 0: the full ellipse
    };
    const Case cases[] = {
        {0, INT_MAX, 0},             // a span beyond a turn is the whole ellipse
        {INT_MIN, INT_MAX, 0},       // both ends near the int range
        {INT_MIN, INT_MIN + 90, 19}, // a quarter, far below zero
        {INT_MAX - 90, INT_MAX, 19}, // a quarter, far above a turn
        {-450, -360, 19},
    };
    for (const Case &c : cases) {
        const std::vector<IntPoint> points = Ellipse(tables, 20, 10, c.a, c.b);
        if (c.points == 0) {
            // Stops before the loop, which reads points at the indices of full.
            ASSERT_EQ(points.size(), full.size()) << c.a;
            for (size_t i = 0; i < full.size(); i++)
                EXPECT_TRUE(points[i].x == full[i].x && points[i].y == full[i].y) << c.a << " " << i;
        } else {
            EXPECT_EQ(points.size(), c.points) << c.a;
        }
    }
    // The pie's centre closes a span below a full turn only.
    EXPECT_TRUE(Contains(Ellipse(tables, 20, 10, 0, 90, 1), 100, 100));
    // With a full turn there is no gap to close, and a centre point would draw a spoke into the
    // outline.
    EXPECT_FALSE(Contains(Ellipse(tables, 20, 10, 0, 360, 1), 100, 100));
}

// Compares the same turned ellipse under two anchors. The anchor may only shift the result, never
// change its shape, so a single offset has to hold for each point.
TEST(EllipsePoints, TurnsAboutTheAnchor)
{
    Tables tables;
    // A quarter turn: (x, y) maps to (-y, x) on the screen's axes.
    const TransformMatrix quarter{0, 1, -1, 0};
    // The radii 20 and 10 change places under the quarter turn, so the box runs from 100 - 10 to
    // 100 + 10 across and from 100 - 20 to 100 + 20 down.
    const std::vector<IntPoint> centred = Ellipse(tables, 20, 10, 0, 360, 0, 1, &quarter, 0.5, 0.5);
    // The box comes first: the turned ellipse is 20 wide and 40 high about the same centre.
    EXPECT_EQ(centred[0].x, 90);
    EXPECT_EQ(centred[0].y, 80);
    EXPECT_EQ(centred[1].x, 110);
    EXPECT_EQ(centred[1].y, 120);
    // Turned about its top-left corner instead, the whole moves by T(0, 0) - T(0.5, 0.5).
    const std::vector<IntPoint> corner = Ellipse(tables, 20, 10, 0, 360, 0, 1, &quarter, 0, 0);
    int cx = 0, cy = 0;
    // The centre of the 41 x 21 box is (20, 10). About the corner (0, 0) it maps to (-10, 20), so
    // the whole ellipse moves by (-30, 10).
    TransformPointAboutAnchor(20, 10, 41, 21, &quarter, 0, 0, &cx, &cy);
    ASSERT_EQ(corner.size(), centred.size());
    for (size_t i = 0; i < corner.size(); i++) {
        // The two box points at the front move by the same offset as the outline, so the loop
        // starts at 0.
        EXPECT_EQ(corner[i].x - centred[i].x, cx - 20);
        EXPECT_EQ(corner[i].y - centred[i].y, cy - 10);
    }
}

// Angles grow clockwise here because y points down: 0 is to the right and 90 is at the bottom.
// This is the opposite sense to the angles passed to EllipsePoints above.
TEST(ShapeOutlines, ArcsRunClockwiseFromTheXAxis)
{
    Tables tables;
    DrawStyle style = FilledStyle();
    TransformTags identity = Identity();
    ShapeRequest arc = Request(OBJ_ARC, 0, 0, 41, 21, &style, &identity);
    arc.startAngle = 0;
    arc.endAngle = 90;
    const std::vector<IntPoint> quarter = Outline(tables, arc, 41, 21);
    ASSERT_GT(quarter.size(), 4u);
    // Two box points of the whole ellipse first, then the lower-right quarter through the centre.
    EXPECT_TRUE(quarter[0].x == 0 && quarter[0].y == 0 && quarter[1].x == 40 && quarter[1].y == 20);
    // Starts at 2 to skip the box points; (0, 0) would fail both checks.
    for (size_t i = 2; i < quarter.size(); i++) {
        EXPECT_GE(quarter[i].x, 20) << i;
        EXPECT_GE(quarter[i].y, 10) << i;
    }
    EXPECT_TRUE(Contains(quarter, 20, 10));
    // The outline closes on its own first point, which is index 2 and not index 0.
    EXPECT_TRUE(quarter.back().x == quarter[2].x && quarter.back().y == quarter[2].y);

    arc.endAngle = 360;
    const std::vector<IntPoint> full = Outline(tables, arc, 41, 21);
    // A full turn leaves the centre out, as a closed ellipse needs no pie edges. The four extreme
    // points show that no quarter is missing.
    EXPECT_FALSE(Contains(full, 20, 10));
    EXPECT_TRUE(Contains(full, 0, 10) && Contains(full, 40, 10) && Contains(full, 20, 0) &&
                Contains(full, 20, 20));

    // Counter-clockwise from 0 to 90 is the other three quarters.
    arc.endAngle = 90;
    arc.clockwise = 0;
    const std::vector<IntPoint> rest = Outline(tables, arc, 41, 21);
    // The left and top extremes lie outside the quarter from 0 to 90, so finding them proves that
    // the complement was drawn; it is still a pie and passes through the centre.
    EXPECT_TRUE(Contains(rest, 0, 10) && Contains(rest, 20, 0) && Contains(rest, 20, 10));
    // Angles near the int range end in time and give an outline.
    arc.startAngle = INT_MAX;
    EXPECT_GT(Outline(tables, arc, 41, 21).size(), 4u);
}

// A corner's radius is its percentage of half the shorter side. Once one corner is rounded, the
// corners left at 0 count as 1%, which shows on a large box and vanishes on a small one.
TEST(ShapeOutlines, BoxCornersRoundByTheirShareOfTheShorterSide)
{
    Tables tables;
    DrawStyle style = FilledStyle();
    TransformTags identity = Identity();
    ShapeRequest box = Request(OBJ_BOX, 0, 0, 300, 300, &style, &identity);
    const std::vector<IntPoint> plain = Outline(tables, box, 300, 300);
    // With no rounding the outline is the four corners plus the first one again. The last pixel is
    // at 299, one less than the width.
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_TRUE(plain[2].x == 299 && plain[2].y == 299);

    // Index 3 is the top right corner: 50% of 150 is a radius of 75, and 299 - 75 = 224 is where
    // the curve meets the top edge.
    box.corners[3] = 50;
    const std::vector<IntPoint> large = Outline(tables, box, 300, 300);
    // Top right: radius 75 about (224, 75); the others radius 1 (1% of 150).
    EXPECT_TRUE(Contains(large, 299, 75) && Contains(large, 224, 0));
    EXPECT_FALSE(Contains(large, 299, 0));
    EXPECT_TRUE(Contains(large, 1, 0) && Contains(large, 0, 1));
    EXPECT_FALSE(Contains(large, 0, 0));
    EXPECT_TRUE(large.back().x == large.front().x && large.back().y == large.front().y);

    box.width = box.height = 100;
    const std::vector<IntPoint> small = Outline(tables, box, 100, 100);
    // 1% of 50 is 0.5, which is cut to radius 0, so the other three corners are square again. The
    // top right one gets 50% of 50 = 25 and meets the edges at (99, 25) and (74, 0).
    EXPECT_TRUE(Contains(small, 0, 0) && Contains(small, 0, 99) && Contains(small, 99, 99));
    EXPECT_TRUE(Contains(small, 99, 25) && Contains(small, 74, 0));
    EXPECT_FALSE(Contains(small, 99, 0));
}

TEST(ShapeOutlines, PolygonBorderLiesTheBorderSizeOutside)
{
    Tables tables;
    DrawStyle style = FilledStyle(DRAWFORM_EDGE);
    style.borderSize = 5;
    TransformTags identity = Identity();
    DoublePoint triangle[] = {{0, 0}, {100, 0}, {0, 100}, {0, 0}};
    ShapeRequest polygon = Request(OBJ_POLYGON, 50, 60, 101, 101, &style, &identity);
    polygon.points = triangle;
    polygon.pointCount = 4;
    ShapeLayout layout{};
    ASSERT_EQ(ComputeShapeLayout(tables.buffers, &polygon, &layout), 0);
    // Three corners and the closing point, as in the polygon itself.
    ASSERT_EQ(layout.borderCount, 4);
    // Border points count from the border box's own top-left corner. Subtracting this offset
    // brings them back to the triangle's coordinates; the border's first corner then lies at (-5,
    // -5).
    const int ox = polygon.x - polygon.borderLeft, oy = polygon.y - polygon.borderTop;
    EXPECT_EQ(ox, 5);
    EXPECT_EQ(oy, 5);
    // Each corner of the border is 5 pixels from both edges that meet at it.
    for (int i = 0; i < 3; i++) {
        const double px = layout.borderPoints[i].x - ox, py = layout.borderPoints[i].y - oy;
        // The index wraps at 3, not 4, because the fourth point repeats the first and would give
        // an edge of length zero.
        const DoublePoint before = triangle[(i + 2) % 3], at = triangle[i], after = triangle[(i + 1) % 3];
        // The tolerance of 0.75 covers the rounding to whole pixels: the slanted edge puts the
        // second corner near x = 112.07.
        EXPECT_NEAR(DistanceToLine(px, py, before, at), 5, 0.75) << i;
        EXPECT_NEAR(DistanceToLine(px, py, at, after), 5, 0.75) << i;
    }
    EXPECT_EQ(polygon.shapeOffsetX, 5);
    EXPECT_EQ(polygon.shapeOffsetY, 5);
}

// These outlines enclose no area, so their edges give no usable outer side to offset. The border
// falls back to the bounding box grown by the border size on each side.
TEST(ShapeOutlines, DegeneratePolygonBordersAreTheGrownBox)
{
    Tables tables;
    DrawStyle style = FilledStyle(DRAWFORM_EDGE);
    style.borderSize = 3;
    TransformTags identity = Identity();
    struct Case {
        const char *name;
        std::vector<DoublePoint> points;
        int width, height;
    };
    const Case cases[] = {
        {"three in a row", {{0, 0}, {10, 10}, {20, 20}, {0, 0}}, 21, 21},
        {"all one point", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 1, 1},
        {"two points", {{0, 0}, {8, 0}, {0, 0}}, 9, 1},
        {"a spike back on itself", {{0, 0}, {10, 5}, {0, 0}, {10, 5}, {0, 0}}, 11, 6},
    };
    for (const Case &c : cases) {
        // A fresh copy per case keeps the table unchanged and lives until the checks on its
        // request are done.
        std::vector<DoublePoint> points = c.points;
        ShapeRequest polygon = Request(OBJ_POLYGON, 0, 0, c.width, c.height, &style, &identity);
        polygon.points = points.data();
        polygon.pointCount = static_cast<int32_t>(points.size());
        ShapeLayout layout{};
        ASSERT_EQ(ComputeShapeLayout(tables.buffers, &polygon, &layout), 0) << c.name;
        ASSERT_EQ(layout.borderCount, 5) << c.name;
        // For the 21 x 21 case the far corner is 21 - 1 + 6 = 26, giving a border box 27 wide.
        const IntPoint box[5] = {
            {0, 0}, {c.width - 1 + 6, 0}, {c.width - 1 + 6, c.height - 1 + 6}, {0, c.height - 1 + 6}, {0, 0}};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(layout.borderPoints[i].x, box[i].x) << c.name << " " << i;
            EXPECT_EQ(layout.borderPoints[i].y, box[i].y) << c.name << " " << i;
        }
        EXPECT_EQ(polygon.borderLeft, -3) << c.name;
        EXPECT_EQ(polygon.borderBoxWidth, c.width + 6) << c.name;
    }
}

TEST(ShapeOutlines, TransformPointsAboutTheAnchor)
{
    // The matrix fields read as a, b, c, d with x' = a x + c y and y' = b x + d y.
    const TransformMatrix quarter{0, 1, -1, 0}, doubled{2, 0, 0, 2};
    struct Case {
        const TransformMatrix *matrix;
        double ax, ay;
        int x, y, outX, outY;
    };
    // The expected values put the anchor at the whole pixel: 0.5 of 21 x 11 is (10, 5). So (10, 0)
    // is (0, -5) from it, turns to (5, 0) and lands on (15, 5).
    const Case cases[] = {
        {nullptr, 0.5, 0.5, 7, 3, 7, 3},    {&quarter, 0.5, 0.5, 10, 5, 10, 5}, // the centre of 21 x 11 stays
        {&quarter, 0.5, 0.5, 10, 0, 15, 5}, {&quarter, 0.5, 0.5, 20, 5, 10, 15},
        {&doubled, 0, 0, 3, 4, 6, 8},       {&doubled, 1, 1, 20, 10, 19, 9}, // about (21, 11)
    };
    for (const Case &c : cases) {
        int x = 0, y = 0;
        TransformPointAboutAnchor(c.x, c.y, 21, 11, c.matrix, c.ax, c.ay, &x, &y);
        EXPECT_EQ(x, c.outX) << c.x;
        EXPECT_EQ(y, c.outY) << c.y;
    }
    IntPoint box[5] = {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}};
    int minX = 0, minY = 0, width = 0, height = 0;
    // The corners map to (15, -5), (15, 15), (5, 15) and (5, -5). The minimum is returned, and the
    // points themselves are shifted so that they start at 0.
    TransformPoints(&quarter, 0.5, 0.5, 21, 11, box, 5, 1, &minX, &minY, &width, &height);
    EXPECT_EQ(width, 11);
    EXPECT_EQ(height, 21);
    EXPECT_EQ(minX, 5);
    EXPECT_EQ(minY, -5);
    for (const IntPoint &p : box)
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height);
}

// Directions run clockwise from north at 0 to north-west at 7; the odd ones are diagonals and
// reach the full size on both axes. The width grows by west + east, the height by north + south.
TEST(ShapeOutlines, ShadowsReachByDirection)
{
    struct Case {
        int direction, west, north, east, south, width, height;
    };
    const Case cases[] = {
        {0, 0, 4, 0, 0, 10, 14}, {1, 0, 4, 4, 0, 14, 14}, {2, 0, 0, 4, 0, 14, 10}, {3, 0, 0, 4, 4, 14, 14},
        {4, 0, 0, 0, 4, 10, 14}, {5, 4, 0, 0, 4, 14, 14}, {6, 4, 0, 0, 0, 14, 10}, {7, 4, 4, 0, 0, 14, 14},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that the sides without a shadow are set to 0 and not left
        // untouched.
        int west = -1, north = -1, east = -1, south = -1, width = 10, height = 10;
        ShadowOffsets(4, c.direction, &west, &north, &east, &south);
        ExtendForShadow(c.direction, 4, &width, &height);
        EXPECT_EQ(west, c.west) << c.direction;
        EXPECT_EQ(north, c.north) << c.direction;
        EXPECT_EQ(east, c.east) << c.direction;
        EXPECT_EQ(south, c.south) << c.direction;
        EXPECT_EQ(width, c.width) << c.direction;
        EXPECT_EQ(height, c.height) << c.direction;
    }
}

// Corner values are percentages held within 0 to 100. A box has curves only when a corner is
// rounded, while circles, ellipses and arcs have them at any corner value.
TEST(ShapeOutlines, CornersCurvesAndClamps)
{
    int32_t corners[4] = {-5, 0, 100, 250};
    ClampCorners(corners);
    EXPECT_EQ(corners[0], 0);
    EXPECT_EQ(corners[2], 100);
    EXPECT_EQ(corners[3], 100);
    struct Case {
        int kind, corner, curved;
    };
    for (const Case &c :
         {Case{OBJ_BOX, 0, 0}, Case{OBJ_BOX, 1, 1}, Case{OBJ_CIRCLE, 0, 1}, Case{OBJ_ELLIPSE, 0, 1},
          Case{OBJ_ARC, 0, 1}, Case{OBJ_POLYGON, 0, 0}, Case{OBJ_LINE, 0, 0}}) {
        ShapeRequest request{};
        request.kind = c.kind;
        request.corners[2] = c.corner;
        EXPECT_EQ(ShapeHasCurves(request), c.curved) << c.kind;
    }
}

// Border and shadow add up. For border and shadow west, the left edge is 100 - 2 - 4 = 94, the
// offset is 6 and the width is 40 + 2 * 2 + 4 = 48. In each case bitmapLeft + offsetX stays 100,
// so the shape itself does not move.
TEST(ShapeLayout, BorderAndShadowGrowTheBitmap)
{
    Tables tables;
    TransformTags identity = Identity();
    struct Case {
        const char *name;
        int formStyle, fill, direction;
        int bitmapLeft, bitmapTop, offsetX, offsetY, bitmapWidth, bitmapHeight;
    };
    // A 40 x 20 box at (100, 50); border 2, shadow 4.
    const Case cases[] = {
        {"plain", DRAWFORM_NORMAL, FILLCOLOR, 3, 100, 50, 0, 0, 40, 20},
        {"shadow north-west", DRAWFORM_SHADOW, FILLCOLOR, 7, 96, 46, 4, 4, 44, 24},
        {"shadow south-east", DRAWFORM_SHADOW, FILLCOLOR, 3, 100, 50, 0, 0, 44, 24},
        {"border", DRAWFORM_EDGE, FILLCOLOR, 3, 98, 48, 2, 2, 44, 24},
        {"border and shadow west", DRAWFORM_EDGE | DRAWFORM_SHADOW, FILLCOLOR, 6, 94, 48, 6, 2, 48, 24},
        {"unfilled keeps neither", DRAWFORM_EDGE | DRAWFORM_SHADOW, FILLNONE, 7, 100, 50, 0, 0, 40, 20},
    };
    for (const Case &c : cases) {
        DrawStyle style = FilledStyle(c.formStyle);
        style.fillStyle = c.fill;
        style.shadowDirection = c.direction;
        style.borderColour = 0x40112233;
        ShapeRequest box = Request(OBJ_BOX, 100, 50, 40, 20, &style, &identity);
        ShapeLayout layout{};
        ASSERT_EQ(ComputeShapeLayout(tables.buffers, &box, &layout), 0) << c.name;
        EXPECT_EQ(box.bitmapLeft, c.bitmapLeft) << c.name;
        EXPECT_EQ(box.bitmapTop, c.bitmapTop) << c.name;
        EXPECT_EQ(box.shapeOffsetX, c.offsetX) << c.name;
        EXPECT_EQ(box.shapeOffsetY, c.offsetY) << c.name;
        EXPECT_EQ(box.bitmapWidth, c.bitmapWidth) << c.name;
        EXPECT_EQ(box.bitmapHeight, c.bitmapHeight) << c.name;
        EXPECT_EQ(layout.shapeCount, 5) << c.name;
        // borderOn is read after the layout call, which turns it off for an unfilled shape.
        EXPECT_EQ(layout.borderCount, box.borderOn ? 5 : 0) << c.name;
        if (box.borderOn) {
            // The top byte of the style's border colour is its transparency, the lower three bytes
            // are the colour.
            EXPECT_EQ(box.borderTransparency, 0x40) << c.name;
            EXPECT_EQ(box.borderColour, 0x112233u) << c.name;
            // The border's right edge is the last shape pixel plus the border on both sides: 39 +
            // 4 = 43.
            EXPECT_EQ(layout.borderPoints[2].x, 43) << c.name;
        }
    }
}

// A 41 x 21 shape at (100, 50) has its centre at (120, 60). With the anchor at 0.5 a turn must
// leave it there, whatever the border adds around it.
TEST(ShapeLayout, TurnedShapesKeepTheirCentreOnTheAnchor)
{
    Tables tables;
    TransformTags turned = Identity();
    turned.matrix = TransformMatrix{0, 1, -1, 0};
    turned.anchorX = turned.anchorY = 0.5;
    for (int kind : {OBJ_BOX, OBJ_ELLIPSE}) {
        for (int form : {DRAWFORM_NORMAL, DRAWFORM_EDGE}) {
            DrawStyle style = FilledStyle(form);
            ShapeRequest shape = Request(kind, 100, 50, 41, 21, &style, &turned);
            ShapeLayout layout{};
            ASSERT_EQ(ComputeShapeLayout(tables.buffers, &shape, &layout), 0);
            // Turned a quarter: 21 wide and 41 high; the centre stays where it was.
            EXPECT_NEAR(shape.shapeBoxWidth, 21, 1) << kind;
            EXPECT_NEAR(shape.shapeBoxHeight, 41, 1) << kind;
            // The way back to page coordinates is bitmap position, then the shape's offset in the
            // bitmap, then half the turned box.
            const int centreX = shape.bitmapLeft + shape.shapeOffsetX + shape.shapeBoxWidth / 2;
            const int centreY = shape.bitmapTop + shape.shapeOffsetY + shape.shapeBoxHeight / 2;
            EXPECT_NEAR(centreX, 120, 1) << kind << " " << form;
            EXPECT_NEAR(centreY, 60, 1) << kind << " " << form;
            // The border size of 2 counts on both sides, hence 4.
            EXPECT_GE(shape.bitmapWidth, shape.shapeBoxWidth + (form == DRAWFORM_EDGE ? 4 : 0));
            // Shape points count from the shape box's corner, not the bitmap's, so a negative
            // value would mean a missed shift after the turn.
            for (int i = 0; i < layout.shapeCount; i++) {
                EXPECT_TRUE(layout.shapePoints[i].x >= 0 && layout.shapePoints[i].x < shape.shapeBoxWidth);
                EXPECT_TRUE(layout.shapePoints[i].y >= 0 && layout.shapePoints[i].y < shape.shapeBoxHeight);
            }
        }
    }
}
