// The built-in vector engine: coverage and extents of paths against cairo (the same geometry,
// fill rule, caps, joins and miter limit), the path walk's own rules, moving paths, text in
// paths, font handles and the stroker extension.
#include "text/vector/path_buffer.h"
#include "text/vector/vector_engine.h"
#include "text/vector/vector_stroker.h"
#include "text/vector_reference.h"

#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include FT_OUTLINE_H

namespace
{

using namespace vectorref;

// Every field not set here stays zero through the value initialisation. Coverage comparisons keep
// antiAlias at its default of on, since one-bit output would differ from cairo along every slanted
// edge.
VectorEngineStyle StyleOf(const PathCase &c, bool antiAlias = true)
{
    VectorEngineStyle s{};
    s.lineJoin = c.join;
    s.lineCap = c.cap;
    s.fillRule = c.evenOdd ? 1 : 0;
    s.antiAlias = antiAlias ? 1 : 0;
    s.miterLimit = c.miter;
    return s;
}

// Box and return value of one measurement. The box is copied even when the call fails, so check ok
// before trusting the four numbers.
struct Extents {
    double minX = -1, minY = -1, maxX = -1, maxY = -1;
    int ok = 0;
};

// Measures through a request seeded with -1 on all four sides, so a box that was never written
// does not pass for an empty one at 0. A null matrix means no transform; dx and dy are the offsets
// applied to the path's absolute points.
Extents MeasurePath(const void *path, const VectorEngineStyle &style, bool filled, int width,
                    const double *matrix = nullptr, double dx = 0, double dy = 0)
{
    VectorExtentsRequest r{};
    r.path = path;
    r.style = &style;
    r.filled = filled;
    r.lineWidth = width;
    r.xOffset = dx;
    r.yOffset = dy;
    r.minX = r.minY = r.maxX = r.maxY = -1;
    r.transform = matrix;
    Extents e;
    e.ok = VectorGetPathExtents(&r);
    e.minX = r.minX, e.minY = r.minY, e.maxX = r.maxX, e.maxY = r.maxY;
    return e;
}

// Hands the engine a raw pointer into the plane, so the plane must be sized beforehand and outlive
// the call. Since width, height and row length all come from the same Plane, a request built here
// is consistent; tests of refused requests fill the struct themselves.
int DrawInto(Plane &plane, const void *path, const VectorEngineStyle &style, bool filled, int width,
             const double *matrix = nullptr, double offsetX = 0, double offsetY = 0)
{
    VectorDrawRequest r{};
    r.path = path;
    r.style = &style;
    r.filled = filled;
    r.lineWidth = width;
    r.plane = plane.pixels.data();
    r.bytesPerRow = plane.bytesPerRow;
    r.width = plane.width;
    r.height = plane.height;
    r.engineOffsetX = offsetX;
    r.engineOffsetY = offsetY;
    r.transform = matrix;
    return VectorDrawPath(&r);
}

// The outline crosses itself, so the pentagon in the middle is wound twice: non-zero filling
// covers it and even-odd leaves it empty. One shape thus tells the two fill rules apart.
const std::vector<Op> Star = {M(50, 5), L(76, 90), L(5, 37), L(95, 37), L(24, 90), Z()};
// The corners have miter ratios (1 / sin of half the angle) of about 1.94, 1.91 and 3.17. With a
// miter limit of 1.5 all three must therefore fall back to bevels.
const std::vector<Op> Zigzag = {M(10, 60), L(40, 10), L(70, 60), L(100, 12), L(104, 60)};
const std::vector<Op> Rectangle = {M(10, 10), L(90, 10), L(90, 60), L(10, 60), Z()};
// Traces the same edges as Rectangle but comes back with a line instead of a close, so the start
// gets two caps rather than a join.
const std::vector<Op> OpenRectangle = {M(10, 10), L(90, 10), L(90, 60), L(10, 60), L(10, 10)};

std::vector<PathCase> CoverageCases()
{
    std::vector<PathCase> cases = {
        Filled("triangle", {M(3.5, 2.25), L(80.75, 20), L(30, 70.5), Z()}),
        Filled("open triangle fills as closed", {M(3.5, 2.25), L(80.75, 20), L(30, 70.5)}),
        Filled("star non-zero", Star),
        Filled("star even-odd", Star, true),
        Filled("box with a hole", {M(0, 0), L(60, 0), L(60, 60), L(0, 60), Z(), M(15, 15), L(15, 45),
                                   L(45, 45), L(45, 15), Z()}),
        Filled("two boxes overlapping even-odd",
               {M(0, 0), L(40, 0), L(40, 40), L(0, 40), Z(), M(20, 20), L(60, 20), L(60, 60), L(20, 60), Z()},
               true),
        Filled("cubic", {M(0, 50), C(10, -20, 80, 120, 100, 0), L(100, 60), Z()}),
        Filled("circle", {A(50, 50, 40, 40, 0, 360, true)}),
        Filled("ellipse", {A(60, 30, 55, 25, 0, 360, true)}),
        Filled("clockwise quarter", {M(50, 50), A(50, 50, 40, 40, 0, 90, true), Z()}),
        Filled("counter-clockwise quarter runs the long way",
               {M(50, 50), A(50, 50, 40, 40, 0, 90, false), Z()}),
        Stroked("zigzag butt miter", Zigzag, 8, 0, 0),
        Stroked("zigzag round round", Zigzag, 8, 1, 1),
        Stroked("zigzag square bevel", Zigzag, 8, 2, 2),
        Stroked("zigzag miter limit 1.5 bevels", Zigzag, 8, 0, 0, 1.5),
        Stroked("closed rectangle joins", Rectangle, 10, 2, 0),
        Stroked("open rectangle caps", OpenRectangle, 10, 2, 0),
        Stroked("single segment round caps", {M(10, 10), L(70, 40)}, 15, 1, 0),
        Stroked("curve", {M(5, 50), C(20, -30, 60, 130, 100, 20)}, 6, 1, 1),
        Stroked("arc", {A(50, 50, 40, 30, 30, 300, true)}, 5, 0, 0),
    };
    // The last sub-path is open, so every contour is stroked as open: the closed rectangle
    // gets caps where its ends meet, but keeps its closing edge.
    PathCase lastOpen = Stroked("last sub-path open", Rectangle, 10, 2, 0);
    // Only the engine's own path keeps the closed rectangle. A change to the trailing line has to
    // be made in cairoOps below as well, or the two sides draw different geometry.
    lastOpen.ops.push_back(M(20, 80));
    lastOpen.ops.push_back(L(80, 80));
    // Cairo decides between caps and a join for each sub-path by itself. To get caps at (10, 10)
    // from it, the reference receives the rectangle already written as an open one.
    lastOpen.cairoOps = OpenRectangle;
    lastOpen.cairoOps.push_back(M(20, 80));
    lastOpen.cairoOps.push_back(L(80, 80));
    cases.push_back(lastOpen);
    PathCase turned = Filled("rotated and sheared", {M(0, 0), L(60, 0), L(60, 30), L(0, 30), Z()});
    // Entries 0 and 3 form the diagonal, as IsIdentity reads them. The off-diagonal values differ
    // in size and sign, so a mix-up between them changes the drawn shape.
    const double m[4] = {0.866, 0.5, -0.3, 0.9};
    std::memcpy(turned.matrix, m, sizeof m);
    cases.push_back(turned);
    PathCase scaled = Stroked("scaled stroke", {M(10, 10), L(50, 30), L(10, 50)}, 4, 0, 1);
    // With unequal factors, widening the line before the transform gives another shape than
    // widening it afterwards, so this case pins down the order of the two steps.
    const double s[4] = {2, 0, 0, 1.5};
    std::memcpy(scaled.matrix, s, sizeof s);
    cases.push_back(scaled);
    return cases;
}

// Exact comparison suffices because the matrices set in these tests are copied from literals. On a
// match the caller passes null, so untransformed cases run without a matrix instead of with an
// identity one.
bool IsIdentity(const double *m)
{
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
}

// Works in two passes so that cairo is asked only once: the first measures every case and joins
// the requests into one string, the second reads the answers back in the same order. Both loops
// must visit the cases identically, or every later answer is matched to the wrong shape.
TEST(VectorEngine, CoverageMatchesCairoExceptAlongTheEdges)
{
    const std::vector<PathCase> cases = CoverageCases();
    std::string input;
    std::vector<Extents> boxes;
    for (const PathCase &c : cases) {
        PathBuffer b = BufferOf(c.ops);
        const Extents e =
            MeasurePath(b.Data(), StyleOf(c), c.filled, c.width, IsIdentity(c.matrix) ? nullptr : c.matrix);
        ASSERT_TRUE(e.ok) << c.name;
        boxes.push_back(e);
        // Whole pixels around the box plus one spare. The triangle runs from x 3.5 to 80.75, which
        // gives 81 - 3 + 1 = 79 columns.
        const int w = int(std::ceil(e.maxX) - std::floor(e.minX)) + 1;
        const int h = int(std::ceil(e.maxY) - std::floor(e.minY)) + 1;
        // Passing the measured corner as the origin lines cairo's bitmap up with ours, because the
        // engine moves the box to the plane's origin when it draws.
        input += Json(c, e.minX, e.minY, w, h);
    }
    std::istringstream reference(CairoReference(input));
    for (size_t i = 0; i < cases.size(); i++) {
        const PathCase &c = cases[i];
        SCOPED_TRACE(c.name);
        // The eight extents are not compared here but have to be consumed, since the bitmap
        // follows them in the stream.
        double extents[8];
        std::string hex;
        for (double &v : extents)
            ASSERT_TRUE(reference >> v);
        ASSERT_TRUE(reference >> hex);
        const Extents &e = boxes[i];
        // Must repeat the size formula of the first pass exactly: cairo's bitmap was requested
        // with that size, and the size check below fails otherwise.
        Plane plane(int(std::ceil(e.maxX) - std::floor(e.minX)) + 1,
                    int(std::ceil(e.maxY) - std::floor(e.minY)) + 1);
        PathBuffer b = BufferOf(c.ops);
        ASSERT_EQ(DrawInto(plane, b.Data(), StyleOf(c), c.filled, c.width,
                           IsIdentity(c.matrix) ? nullptr : c.matrix),
                  1);
        const std::vector<uint8_t> theirs = FromHex(hex);
        // The reference holds one byte per pixel without row padding, so its size is width times
        // height and not bytesPerRow times height.
        ASSERT_EQ(theirs.size(), size_t(plane.width) * plane.height);
        const Comparison cmp = Compare(plane, theirs);
        EXPECT_LT(cmp.mean, 2.0) << "our coverage " << cmp.ourSum << ", cairo's " << cmp.theirSum;
        EXPECT_EQ(cmp.outsideBand, 0);
        // Two blank planes would agree perfectly, so the test also insists that something was
        // drawn.
        EXPECT_GT(cmp.ourSum, 0);
    }
}

// Polygons: the boxes equal cairo's fill and stroke extents to 1/64 pixel.
TEST(VectorEngine, PolygonExtentsMatchCairo)
{
    // Only straight edges, butt or square caps, and miter or bevel joins: no curve is
    // approximated, which is what allows the tight tolerance. For example, the right angle with
    // width 12 grows by 6 at its outer corner, giving a box from (10, 4) to (66, 60).
    const std::vector<PathCase> cases = {
        Filled("triangle", {M(3.5, 2.25), L(80.75, 20), L(30, 70.5), Z()}),
        Filled("star", Star),
        Stroked("closed rectangle, miter", Rectangle, 10, 0, 0),
        Stroked("closed rectangle, bevel", Rectangle, 10, 0, 2),
        Stroked("open rectangle, square caps", OpenRectangle, 10, 2, 0),
        Stroked("single segment, butt", {M(10, 10), L(70, 40)}, 16, 0, 0),
        Stroked("single segment, square", {M(10, 10), L(70, 40)}, 16, 2, 0),
        Stroked("right angle, miter", {M(10, 10), L(60, 10), L(60, 60)}, 12, 0, 0),
    };
    std::string input;
    // The origin and the 1 by 1 size are placeholders: only the extents are checked, and the tiny
    // bitmap is read merely to advance the stream.
    for (const PathCase &c : cases)
        input += Json(c, 0, 0, 1, 1);
    std::istringstream reference(CairoReference(input));
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        double v[8];
        std::string hex;
        for (double &x : v)
            ASSERT_TRUE(reference >> x);
        ASSERT_TRUE(reference >> hex);
        PathBuffer b = BufferOf(c.ops);
        const Extents e = MeasurePath(b.Data(), StyleOf(c), c.filled, c.width);
        ASSERT_TRUE(e.ok);
        // Each answer lists the fill extents in its first four numbers and the stroke extents in
        // the last four.
        const double *want = c.filled ? v : v + 4;
        // One sixty-fourth is the step of FreeType's 26.6 coordinates, so the tolerance is a
        // single unit.
        EXPECT_NEAR(e.minX, want[0], 1.0 / 64);
        EXPECT_NEAR(e.minY, want[1], 1.0 / 64);
        EXPECT_NEAR(e.maxX, want[2], 1.0 / 64);
        EXPECT_NEAR(e.maxY, want[3], 1.0 / 64);
    }
}

// ---- The path walk's own rules ----------------------------------------------------------

TEST(VectorEngine, ExtentsFollowTheWalkRules)
{
    const int32_t sharp[4] = {0, 0, 0, 0};
    // One path with the offset it is measured at and the box it must give. Y grows downwards, so
    // an arc turning clockwise from 0 to 90 degrees lies below its centre.
    struct Case {
        const char *name;
        std::vector<Op> ops;
        bool filled;
        double dx, dy;
        double minX, minY, maxX, maxY;
    };
    // The offset must be applied once and not again for each relative point. In the relative case
    // the pen starts at (10 + 5, 10), goes 20 right to (35, 10) and 10 down to (35, 20). The third
    // number in those line operations marks them as relative.
    const Case cases[] = {
        {"a lone MoveTo is empty", {M(40, 40)}, true, 0, 0, 0, 0, 0, 0},
        {"ellipse arc spans y 75 to 125", {A(100, 100, 50, 25, 0, 360, true)}, true, 0, 0, 50, 75, 150, 125},
        {"clockwise 0 to 90 runs downwards",
         {A(100, 100, 50, 50, 0, 90, true)},
         true,
         0,
         0,
         100,
         100,
         150,
         150},
        {"counter-clockwise 0 to 90 runs through the top",
         {A(100, 100, 50, 50, 0, 90, false)},
         true,
         0,
         0,
         50,
         50,
         150,
         150},
        {"offsets move absolute points", {M(10, 10), L(30, 10), L(30, 20)}, true, 5, -3, 15, 7, 35, 17},
        {"relative points follow the pen",
         {M(10, 10), {'L', {20, 0, 1}}, {'L', {0, 10, 1}}},
         true,
         5,
         0,
         15,
         10,
         35,
         20},
        {"a huge angle ends", {A(50, 50, 10, 10, 0, 1e20, true)}, true, 0, 0, 40, 40, 60, 60},
        {"stroked square, width 10",
         {M(10, 10), L(50, 10), L(50, 50), L(10, 50), Z()},
         false,
         0,
         0,
         5,
         5,
         55,
         55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathBuffer b = BufferOf(c.ops);
        VectorEngineStyle style{};
        style.miterLimit = 10;
        // The width of 10 matters only to the stroked case: half of it, 5, is added on each side,
        // turning 10 to 50 into 5 to 55.
        const Extents e = MeasurePath(b.Data(), style, c.filled, 10, nullptr, c.dx, c.dy);
        ASSERT_TRUE(e.ok);
        // Curves' boxes are exact up to the Bezier approximation.
        EXPECT_NEAR(e.minX, c.minX, 0.1);
        EXPECT_NEAR(e.minY, c.minY, 0.1);
        EXPECT_NEAR(e.maxX, c.maxX, 0.1);
        EXPECT_NEAR(e.maxY, c.maxY, 0.1);
    }
    (void)sharp;
}

// Corner values are percentages of half the shorter side. For the 80 by 40 box that is 20 pixels,
// so 100 gives radius 20, and 150 must be held to the same radius.
TEST(VectorEngine, BoxCornersRoundUpToHalfTheShorterSide)
{
    VectorEngineStyle style{};
    style.antiAlias = 1;
    // Draws the box into a fresh plane and returns a copy of its pixels, so whole renderings can
    // be compared with ==.
    auto draw = [&](const int32_t corners[4]) {
        PathBuffer b;
        b.Box(0, 0, 80, 40, corners);
        Plane plane(81, 41);
        EXPECT_EQ(DrawInto(plane, b.Data(), style, true, 1), 1);
        return plane.pixels;
    };
    const int32_t sharp[4] = {0, 0, 0, 0}, hundred[4] = {100, 100, 100, 100}, more[4] = {150, 150, 150, 150};
    const std::vector<uint8_t> plain = draw(sharp), round = draw(hundred);
    // Comparing every pixel, not just the corners, shows that values above 100 are clamped rather
    // than distorting the outline elsewhere.
    EXPECT_EQ(draw(more), round);
    // A plain rectangle is fully covered; radius 20 leaves the corner pixel empty.
    Plane p(81, 41);
    // This plane only serves to read pixels by position. Its size has to equal the one used in
    // draw, because At relies on the plane's own row layout.
    p.pixels = plain;
    EXPECT_EQ(p.At(0, 0), 255);
    EXPECT_EQ(p.At(79, 39), 255);
    p.pixels = round;
    // The centre of pixel (0, 0) is about 27.6 away from the corner circle's centre at (20, 20),
    // well outside radius 20.
    EXPECT_EQ(p.At(0, 0), 0);
    EXPECT_EQ(p.At(40, 20), 255);
}

// The plane starts out filled with 77, and the 50 by 40 ellipse leaves a margin at the right and
// bottom. A pixel the engine skips would keep 77, so the check also proves that uncovered pixels
// are written as 0.
TEST(VectorEngine, MonoDrawingWritesOnlyEmptyOrFull)
{
    PathBuffer b = BufferOf({A(30, 30, 25, 20, 0, 360, true)});
    VectorEngineStyle style{};
    Plane plane(60, 50, 77);
    ASSERT_EQ(DrawInto(plane, b.Data(), style, true, 1), 1);
    int full = 0;
    for (int y = 0; y < plane.height; y++)
        for (int x = 0; x < plane.width; x++) {
            ASSERT_TRUE(plane.At(x, y) == 0 || plane.At(x, y) == 255) << x << "," << y;
            full += plane.At(x, y) == 255;
        }
    // The ellipse's area is about 1571 pixels; the margin of 60 allows for pixels along the rim
    // being rounded to full or empty.
    EXPECT_NEAR(full, 3.14159 * 25 * 20, 60);
}

TEST(VectorEngine, MonoDrawingCoversPlanesLargerThanFreeTypesRasterReach)
{
    // FreeType's one-bit rasterizer never returns for some bitmaps wider or taller than 32767
    // pixels (32768 and 65535 among them): such planes are drawn as fully as small ones.
    struct Size {
        int width, height;
    } sizes[] = {{32768, 3}, {65534, 3}, {65535, 3}, {70000, 2}, {3, 32768}, {77, 65535}};
    for (const Size &size : sizes) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The bar covers the plane exactly, so every pixel must become 255; a gap where two tiles
        // meet would show up as a 0 or as the initial 7.
        PathBuffer bar = BufferOf({M(0, 0), L(w, 0), L(w, h), L(0, h), Z()});
        PathBuffer wedge = BufferOf({M(0, 0), L(w, 0), L(0, h), Z()});
        VectorEngineStyle style{};
        Plane full(w, h, 7);
        ASSERT_EQ(DrawInto(full, bar.Data(), style, true, 1), 1);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(full.At(x, y), 255) << x << "," << y;
        // The wedge's slanted edge runs across the whole plane, so its position is checked in each
        // row and not just whether the tiles are full.
        Plane half(w, h, 7);
        ASSERT_EQ(DrawInto(half, wedge.Data(), style, true, 1), 1);
        // Row 0 is the smallest y: each row covers at least the pixels whose centres lie in the
        // wedge and at most those it touches (the rasterizer's dropout control), across tiles.
        for (int y = 0; y < h; y++) {
            int covered = 0;
            for (int x = 0; x < w; x++) {
                ASSERT_TRUE(half.At(x, y) == 0 || half.At(x, y) == 255) << x << "," << y;
                covered += half.At(x, y) == 255;
            }
            // For the 32768 by 3 plane the last row must hold between about 5460 and 10924 covered
            // pixels: the wedge is 5461 wide at the row's centre and 10923 at its top, with 1.5
            // pixels of slack either way.
            ASSERT_GE(covered, w * (1 - (y + 0.5) / h) - 1.5) << "row " << y;
            ASSERT_LE(covered, w * (1 - double(y) / h) + 1.5) << "row " << y;
        }
    }
}

TEST(VectorEngine, DrawingOffsetsAndFailuresLeaveThePlaneAsItWas)
{
    VectorEngineStyle style{};
    style.antiAlias = 1;
    PathBuffer b = BufferOf({M(10, 10), L(20, 10), L(20, 20), L(10, 20), Z()});
    Plane shifted(12, 12);
    ASSERT_EQ(DrawInto(shifted, b.Data(), style, true, 1, nullptr, 5.5, 2.25), 1);
    // The box lands on the origin whatever the offset.
    EXPECT_EQ(shifted.At(0, 0), 255);
    EXPECT_EQ(shifted.At(9, 9), 255);
    EXPECT_EQ(shifted.At(10, 10), 0);
    // A plane too small for the request and a missing path draw nothing.
    Plane untouched(12, 12, 9);
    // Filled in by hand because DrawInto would supply a matching row length, and this request
    // needs one that is too short.
    VectorDrawRequest r{};
    r.path = b.Data();
    r.style = &style;
    r.filled = 1;
    r.plane = untouched.pixels.data();
    // Five bytes cannot hold a row of 12 pixels, so the call has to refuse before it writes
    // anything.
    r.bytesPerRow = 5;
    r.width = 12;
    r.height = 12;
    EXPECT_EQ(VectorDrawPath(&r), 0);
    // The row length is restored first, so that the missing path is the only reason left for the
    // second refusal.
    r.bytesPerRow = untouched.bytesPerRow;
    r.path = nullptr;
    EXPECT_EQ(VectorDrawPath(&r), 0);
    // Both refusals are covered by one check: a single byte written by either call would no longer
    // be 9.
    EXPECT_EQ(untouched.pixels, std::vector<uint8_t>(untouched.pixels.size(), 9));
}

// Coordinates far out of range and infinities saturate at 2^21 pixels, NaN counts as 0.
TEST(VectorEngine, OutOfRangeCoordinatesSaturate)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double edge = 2097152;
    struct Case {
        const char *name;
        std::vector<Op> ops;
        double minX, minY, maxX, maxY;
    };
    // Each expected box follows from replacing the coordinates one by one. The NaN triangle
    // becomes (0, 0), (10, 10), (0, 20), hence a box of 10 by 20. The call must still succeed for
    // such input instead of reporting a failure.
    const Case cases[] = {
        {"huge", {M(1e300, 0), L(-1e300, 1e300), L(0, -1e300), Z()}, -edge, -edge, edge, edge},
        {"NaN", {M(nan, nan), L(10, 10), L(nan, 20), Z()}, 0, 0, 10, 20},
        {"infinite", {M(inf, 0), L(-inf, 10), L(0, inf), Z()}, -edge, 0, edge, edge},
        {"arc of NaN and infinities", {M(0, 0), A(nan, 0, inf, 1e308, nan, inf, true), Z()}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathBuffer b = BufferOf(c.ops);
        VectorEngineStyle style{};
        style.miterLimit = 10;
        const Extents e = MeasurePath(b.Data(), style, true, 1);
        ASSERT_TRUE(e.ok);
        // Exact comparison is intended: the limits and the small whole numbers are representable
        // without rounding, so any difference is a real one.
        EXPECT_EQ(e.minX, c.minX);
        EXPECT_EQ(e.minY, c.minY);
        EXPECT_EQ(e.maxX, c.maxX);
        EXPECT_EQ(e.maxY, c.maxY);
    }
}

// Builds the same path twice, once with the expected numbers written in, and translates the other
// in place. With (10, -5) the MoveTo goes from (1, 2) to (11, -3). Arc centres and box origins
// move, while radii, angles, box sizes, the relative line and the text stay.
TEST(VectorEngine, TranslateMovesAbsolutePointsOnly)
{
    const int32_t corners[4] = {0, 0, 0, 0};
    PathBuffer b;
    b.MoveTo(1, 2);
    b.LineTo(3, 4, true);
    b.CurveTo(1, 1, 2, 2, 3, 3);
    b.Arc(10, 20, 5, 5, 0, 90, true);
    b.Box(7, 8, 2, 2, corners);
    b.Text(0, 12, "hi");
    b.ClosePath();
    PathBuffer expected;
    expected.MoveTo(11, -3);
    expected.LineTo(3, 4, true);
    expected.CurveTo(11, -4, 12, -3, 13, -2);
    expected.Arc(20, 15, 5, 5, 0, 90, true);
    expected.Box(17, 3, 2, 2, corners);
    expected.Text(0, 12, "hi");
    expected.ClosePath();
    VectorTranslateRequest r{};
    r.path = b.Data();
    r.x = 10;
    r.y = -5;
    ASSERT_EQ(VectorTranslatePath(&r), 1);
    ASSERT_EQ(b.Size(), expected.Size());
    // Comparing raw bytes also catches changes to fields that no drawing test would notice, such
    // as a command's size or the text itself.
    EXPECT_EQ(std::memcmp(b.Data(), expected.Data(), b.Size()), 0);
}

TEST(VectorEngine, CurrentPointFollowsEachCommand)
{
    // Half the shorter side of the 40 by 80 box is 20, and 50 percent of that is a radius of 10.
    // The box at x 20 therefore leaves the pen at x 30.
    const int32_t corners[4] = {50, 0, 0, 0};
    struct Case {
        const char *name;
        PathBuffer path;
        double x, y;
    };
    std::vector<Case> cases;
    // The builder fills the path inside the Case, which is then moved into the list.
    auto add = [&](const char *name, double x, double y, auto build) {
        Case c{name, PathBuffer(), x, y};
        build(c.path);
        cases.push_back(std::move(c));
    };
    add("line", 30, 40, [](PathBuffer &b) {
        b.MoveTo(10, 10);
        b.LineTo(30, 40);
    });
    add("close returns to the start", 10, 10, [](PathBuffer &b) {
        b.MoveTo(10, 10);
        b.LineTo(30, 40);
        b.ClosePath();
    });
    add("relative", 15, 25, [](PathBuffer &b) {
        b.MoveTo(10, 10);
        b.LineTo(5, 15, true);
    });
    add("arc end", 100, 150, [](PathBuffer &b) { b.Arc(100, 100, 50, 50, 0, 90, true); });
    add("box: x plus the top-left radius", 30, 20, [&](PathBuffer &b) { b.Box(20, 20, 40, 80, corners); });
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        double x = -1, y = -1;
        // None of these paths contains text, and the call is expected to work without a style for
        // them.
        ASSERT_EQ(VectorGetCurrentPoint(c.path.Data(), nullptr, &x, &y), 1);
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
    }
}

// ---- Curved shapes of the shape renderer -------------------------------------------------

struct ShapeCase {
    const char *name;
    // Carries both input and result: a first call without a plane fills in resultWidth and
    // resultHeight, and a second call draws once the plane is set.
    ShapeRasterRequest request;
    std::vector<Op> ops; // the same shape for cairo
    // Stored next to the request because the request only holds a pointer to the corner values.
    int corners[4];
};

// Leaves the plane null, so passing the result straight to RasterizeShape only measures. A border
// reaches half its line width beyond the radius, on top of grow.
ShapeRasterRequest Shape(int kind, double rx, double ry, int start, int end, bool clockwise, bool filled,
                         int lineWidth = 1, int grow = 0)
{
    ShapeRasterRequest r{};
    r.kind = kind;
    r.radiusX = rx;
    r.radiusY = ry;
    r.startAngle = start;
    r.endAngle = end;
    r.clockwise = clockwise;
    r.filled = filled;
    r.lineWidth = lineWidth;
    r.grow = grow;
    return r;
}

// Measures all shapes, has cairo draw them at the measured sizes in one run, then rasterizes and
// compares. The order of the cases links the three steps, as in the path coverage test.
TEST(VectorEngine, ShapesMatchCairoAndMeasureTheirPlane)
{
    // Both radii are 0 because the box takes its size from width and height, and its rounding from
    // the corner values.
    ShapeRasterRequest box = Shape(14, 0, 0, 0, 0, true, true);
    box.width = 80;
    box.height = 50;
    // Corners a 40 (radius 10), b 100 (radius 25), c sharp, d 20 (radius 5).
    const std::vector<Op> boxOps = {M(10, 0),
                                    A(10, 10, 10, 10, 270, 180, false),
                                    L(0, 10),
                                    A(25, 25, 25, 25, 180, 90, false),
                                    L(25, 50),
                                    L(80, 50),
                                    A(75, 5, 5, 5, 360, 270, false),
                                    L(75, 0),
                                    Z()};
    // Growing adds to both radii, so 30 by 12 grown by 3 is drawn as 33 by 15 on a plane 66 wide.
    // The quarter pie keeps the full 60 pixel width of its circle, so pies of different angles
    // share one placement.
    std::vector<ShapeCase> cases = {
        {"circle", Shape(15, 40, 40, 0, 360, true, true), {A(40, 40, 40, 40, 0, 360, true), Z()}, {}},
        {"ellipse grown by 3",
         Shape(16, 30, 12, 0, 360, true, true, 1, 3),
         {A(33, 15, 33, 15, 0, 360, true), Z()},
         {}},
        {"pie 0 to 270 through the centre",
         Shape(31, 30, 30, 0, 270, true, true),
         {M(30, 30), A(30, 30, 30, 30, 0, 270, true), Z()},
         {}},
        {"quarter pie sits where it would in its circle",
         Shape(31, 30, 30, 0, 90, true, true),
         {M(30, 30), A(30, 30, 30, 30, 0, 90, true), Z()},
         {}},
        {"counter-clockwise 0 to 90 turns into clockwise 90 to 0",
         Shape(31, 30, 30, 0, 90, false, true),
         {M(30, 30), A(30, 30, 30, 30, 90, 0, true), Z()},
         {}},
        // A border's own box lands on the origin: the circle grown to 32 with the pen's 2 outside.
        {"ring of width 4",
         Shape(15, 30, 30, 0, 360, true, false, 4, 2),
         {A(34, 34, 32, 32, 0, 360, true), Z()},
         {}},
        {"rounded box", box, boxOps, {40, 100, 0, 20}},
    };
    std::string input;
    std::vector<PathCase> paths;
    for (ShapeCase &c : cases) {
        // Set only now, when the cases sit at their final place in the vector: a pointer taken
        // before they were copied in would refer to another array. The vector must not grow after
        // this.
        c.request.corners = c.corners;
        ASSERT_EQ(RasterizeShape(&c.request), 1) << c.name;
        PathCase p;
        p.name = c.name;
        p.ops = c.ops;
        p.filled = c.request.filled != 0;
        p.width = c.request.lineWidth;
        // Value 1 selects round caps and joins for cairo, which matter only to the ring since the
        // other shapes are filled.
        p.cap = p.join = 1;
        paths.push_back(p);
        input += Json(p, 0, 0, c.request.resultWidth, c.request.resultHeight);
    }
    // Whole shapes measure their box; the circle of radius 40 is 80 pixels across.
    EXPECT_EQ(cases[0].request.resultWidth, 80);
    EXPECT_EQ(cases[0].request.resultHeight, 80);
    EXPECT_EQ(cases[1].request.resultWidth, 66);
    EXPECT_EQ(cases[3].request.resultWidth, 60);
    EXPECT_EQ(cases[5].request.resultWidth, 68);
    EXPECT_EQ(cases[6].request.resultWidth, 80);
    EXPECT_EQ(cases[6].request.resultHeight, 50);
    std::istringstream reference(CairoReference(input));
    for (ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        double extents[8];
        std::string hex;
        for (double &v : extents)
            ASSERT_TRUE(reference >> v);
        ASSERT_TRUE(reference >> hex);
        Plane plane(c.request.resultWidth, c.request.resultHeight);
        c.request.plane = plane.pixels.data();
        c.request.bytesPerRow = plane.bytesPerRow;
        // The second call on the same request: with the plane and row length set, it draws instead
        // of measuring.
        ASSERT_EQ(RasterizeShape(&c.request), 1);
        const Comparison cmp = Compare(plane, FromHex(hex));
        EXPECT_LT(cmp.mean, 2.0) << "our coverage " << cmp.ourSum << ", cairo's " << cmp.theirSum;
        EXPECT_EQ(cmp.outsideBand, 0);
        EXPECT_GT(cmp.ourSum, 0);
    }
}

TEST(VectorEngine, ShapeAreasAndFailures)
{
    // Two cubic segments per ellipse: the area stays within the construction's 1.8 percent
    // of the radius.
    ShapeRasterRequest r = Shape(16, 60, 35, 0, 360, true, true);
    ASSERT_EQ(RasterizeShape(&r), 1);
    Plane plane(r.resultWidth, r.resultHeight);
    r.plane = plane.pixels.data();
    r.bytesPerRow = plane.bytesPerRow;
    ASSERT_EQ(RasterizeShape(&r), 1);
    // Partly covered pixels count as fractions of 255, so the sum approximates the true area
    // instead of a count of touched pixels.
    double area = 0;
    for (int y = 0; y < plane.height; y++)
        for (int x = 0; x < plane.width; x++)
            area += plane.At(x, y) / 255.0;
    const double exact = 3.14159265 * 60 * 35;
    // The exact area is about 6597 pixels, so the sum may lie between about 6564 and 6837. The
    // upper bound squares 1.018 because both radii may be too large by that factor.
    EXPECT_GT(area, exact * 0.995);
    EXPECT_LT(area, exact * 1.018 * 1.018);
    // The semicircle's curve stays within 1.8 percent of the radius.
    const double k = 4.0 / 3.0;
    double worst = 0;
    for (int i = 0; i <= 100; i++) {
        const double t = i / 100.0, u = 1 - t;
        // A cubic from (1, 0) to (-1, 0) with control points (1, k) and (-1, k). At t = 0.5 its
        // height is 0.75 * 4/3 = 1, so it touches the unit circle at the top. This loop checks the
        // bound used above by arithmetic alone, without calling the engine.
        const double x = u * u * u * 1 + 3 * u * u * t * 1 + 3 * u * t * t * -1 + t * t * t * -1;
        const double y = 3 * u * u * t * k + 3 * u * t * t * k;
        worst = std::max(worst, std::fabs(std::hypot(x, y) - 1));
    }
    EXPECT_LT(worst, 0.0185);
    // A plane narrower than the row it is given is refused and left alone.
    Plane small(10, 10, 3);
    // The request still describes an ellipse 120 pixels wide, so a row of 4 bytes is far too
    // short.
    r.plane = small.pixels.data();
    r.bytesPerRow = 4;
    EXPECT_EQ(RasterizeShape(&r), 0);
    EXPECT_EQ(small.pixels, std::vector<uint8_t>(small.pixels.size(), 3));
}

// ---- Text in paths ----------------------------------------------------------------------

struct Face {
    // Owned by this object and null when the font file could not be opened, so tests must assert
    // it before use. Font handles made from the face are freed while it is still alive.
    FT_Face face = nullptr;
    Face()
    {
        if (FT_New_Face(OsFreeTypeLibrary(), "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", 0,
                        &face))
            face = nullptr;
    }
    ~Face()
    {
        if (face) FT_Done_Face(face);
    }
};

// The text of a Text command with the bytes behind its NUL set to 'W'.
PathBuffer TextPath(vxVectorFont font, const std::string &text)
{
    PathBuffer b;
    b.MoveTo(10, 40);
    b.Text(font, 32, text.c_str());
    // Skips the MoveTo record and the text command's header to reach the characters. It depends on
    // the text being the second command in the buffer.
    unsigned char *p = b.Data() + sizeof(vxPathPoint) + sizeof(vxPathText);
    const size_t slots = PathStringSlots(text.size());
    // Fills the reserved bytes after the NUL with a wide letter. A decoder that runs past the
    // terminator would then add visible width instead of harmless zeros.
    std::memset(p + text.size() + 1, 'W', slots - text.size() - 1);
    return b;
}

TEST(VectorEngine, TextDecodesUtf8AndStopsAtTheNul)
{
    Face vera;
    ASSERT_TRUE(vera.face);
    const vxVectorFont font = VectorCreateFont(vera.face);
    ASSERT_NE(font, 0);
    VectorEngineStyle style{};
    // Takes the text's width from where the pen ends up, less the x of 10 at which TextPath
    // starts.
    auto width = [&](const std::string &text) {
        PathBuffer b = TextPath(font, text);
        double x = 0, y = 0;
        EXPECT_EQ(VectorGetCurrentPoint(b.Data(), &style, &x, &y), 1);
        return x - 10;
    };
    // Asks FreeType directly for the expected advance. Size and resolution must match TextPath: 32
    // points at 72 dpi are 32 pixels. Advances come in sixty-fourths of a pixel, hence the
    // division.
    auto advance = [&](uint32_t c) {
        FT_Set_Char_Size(vera.face, 0, 32 * 64, 72, 72);
        FT_Load_Glyph(vera.face, FT_Get_Char_Index(vera.face, c), FT_LOAD_NO_BITMAP);
        return double(vera.face->glyph->advance.x) / 64;
    };
    // The two bytes decode as 3 * 64 + 0x29 = 0xE9. Reading them as two separate characters would
    // give the sum of two advances instead.
    EXPECT_DOUBLE_EQ(width("\xC3\xA9"), advance(0xE9));
    EXPECT_DOUBLE_EQ(width("\xC2\xA0"), advance(0xA0));
    EXPECT_DOUBLE_EQ(width("\xE2\x82\xAC"), advance(0x20AC));
    // A lead byte at the end takes one glyph and the walk stops at the NUL.
    EXPECT_DOUBLE_EQ(width("A\xC3"), advance('A') + advance(0xC3));
    // This lead byte announces two more bytes, but the NUL comes first; it must neither be
    // swallowed nor skipped.
    EXPECT_DOUBLE_EQ(width("AB\xE2"), advance('A') + advance('B') + advance(0xE2));
    // The font's own size stays as it was for its next text.
    FT_Set_Char_Size(vera.face, 0, 12 * 64, 72, 72);
    PathBuffer sized = TextPath(font, "Sized");
    ASSERT_TRUE(MeasurePath(sized.Data(), style, true, 1).ok);
    // The path asks for size 32 on a face set to 12, so measuring has to put the face's previous
    // size back.
    EXPECT_EQ(vera.face->size->metrics.y_ppem, 12);
    // The glyphs are drawn, upright above the baseline.
    PathBuffer o = TextPath(font, "o");
    const Extents e = MeasurePath(o.Data(), style, true, 1);
    ASSERT_TRUE(e.ok);
    // The baseline is at y 40 and y grows downwards: an upright letter reaches above 30, and its
    // round bottom may dip just below the baseline, hence 41 as the limit.
    EXPECT_GT(e.maxX - e.minX, 10);
    EXPECT_LT(e.minY, 30);
    EXPECT_LT(e.maxY, 41);
    VectorFreeFont(font);
}

TEST(VectorEngine, FontHandlesAreCheckedOnUse)
{
    Face vera;
    ASSERT_TRUE(vera.face);
    VectorEngineStyle style{};
    const vxVectorFont first = VectorCreateFont(vera.face);
    ASSERT_NE(first, 0);
    VectorFreeFont(first);
    // The freed handle's slot is taken again, but the old handle stays dead.
    const vxVectorFont second = VectorCreateFont(vera.face);
    ASSERT_NE(second, first);
    // A freed handle, zero, an arbitrary number and a negative one must all be rejected without
    // touching memory through them. The text is then skipped, so the pen stays at 10 while the
    // call itself still succeeds.
    for (vxVectorFont handle : {first, vxVectorFont{0}, vxVectorFont{12345}, vxVectorFont{-1}}) {
        PathBuffer b = TextPath(handle, "Hello");
        double x = 0, y = 0;
        ASSERT_EQ(VectorGetCurrentPoint(b.Data(), &style, &x, &y), 1);
        EXPECT_EQ(x, 10) << handle;
    }
    PathBuffer b = TextPath(second, "Hello");
    double x = 0, y = 0;
    ASSERT_EQ(VectorGetCurrentPoint(b.Data(), &style, &x, &y), 1);
    EXPECT_GT(x, 50);
    VectorFreeFont(second);
    // Zero is the value for no font, which is why the other tests check new handles against it.
    EXPECT_EQ(VectorCreateFont(nullptr), 0);
}

TEST(VectorEngine, OpenFontReadsFacesFromMemory)
{
    FILE *f = fopen("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", "rb");
    ASSERT_TRUE(f);
    // The buffer holds 1 MiB, and a larger file would be cut off at that size; it is then shrunk
    // to the bytes actually read so that the length passed on is right.
    std::vector<unsigned char> data(1 << 20);
    data.resize(fread(data.data(), 1, data.size(), f));
    fclose(f);
    void *face = VectorOpenFont(data.data(), int32_t(data.size()));
    ASSERT_TRUE(face);
    // The data is still alive when the face is closed, so this test does not settle whether the
    // engine keeps its own copy of the bytes.
    VectorCloseFont(face);
    const char junk[] = "not a font";
    EXPECT_EQ(VectorOpenFont(junk, sizeof junk), nullptr);
    EXPECT_EQ(VectorOpenFont(nullptr, 10), nullptr);
}

TEST(VectorEngine, BuiltinRecordHoldsTheOperations)
{
    PluginInfo *engine = BuiltinVectorEngine();
    EXPECT_EQ(engine->extensions[5] & 1, 1u);
    EXPECT_EQ(engine->callingKind, 0u);
    // Compares addresses, so the record must refer to the very functions the other tests call
    // directly and not to wrappers around them.
    EXPECT_EQ(reinterpret_cast<void *>(engine->vector.DrawPath), reinterpret_cast<void *>(&VectorDrawPath));
    EXPECT_EQ(reinterpret_cast<void *>(engine->vector.CloseFont), reinterpret_cast<void *>(&VectorCloseFont));
}

// ---- The stroker extension --------------------------------------------------------------

struct StrokerFixture : ::testing::Test {
    VectorStroker s;
    void SetUp() override
    {
        ASSERT_EQ(FT_Stroker_New(OsFreeTypeLibrary(), &s.stroker), 0);
        // With a radius of 0 both borders lie on the path itself, which keeps the point counts
        // small and predictable. The miter limit of 10 is given in 16.16 fixed point.
        FT_Stroker_Set(s.stroker, 0, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, 10 << 16);
    }
    void TearDown() override { FT_Stroker_Done(s.stroker); }
    // Number of points on one border: 0 is FreeType's left border and 1 its right one.
    FT_UInt Points(int border)
    {
        FT_UInt points = 0, contours = 0;
        FT_Stroker_GetBorderCounts(s.stroker, FT_StrokerBorder(border), &points, &contours);
        return points;
    }
};

// Both runs begin the sub-path in the same way and differ only in the argument of the ending call,
// so the choice cannot have been made any earlier.
TEST_F(StrokerFixture, OpenOrClosedIsChosenWhenTheSubPathEnds)
{
    const FT_Vector a{0, 0}, b{640, 0}, c{640, 640};
    for (bool open : {false, true}) {
        // Discards the borders of the previous run; otherwise the second count would include the
        // first path's points.
        FT_Stroker_Rewind(s.stroker);
        ASSERT_EQ(StrokerBeginOpenSubPath(&s, &a), 0);
        ASSERT_EQ(StrokerLineTo(&s, &b), 0);
        ASSERT_EQ(StrokerLineTo(&s, &c), 0);
        ASSERT_EQ(StrokerEndSubPathWithMode(&s, open), 0);
        // Closed: the path on both borders; open: there and back on the first one.
        EXPECT_EQ(Points(1), open ? 0u : 3u);
        EXPECT_EQ(Points(0), open ? 5u : 3u);
    }
}

TEST_F(StrokerFixture, CollectingKeepsEverySubPathAsItIs)
{
    // Sub-paths are now kept as given instead of being widened, and are fetched with
    // StrokerExportCollected.
    s.collect = true;
    const FT_Vector a{0, 0}, b{640, 0}, c{640, 640}, d{0, 320};
    for (bool open : {false, true}) {
        ASSERT_EQ(StrokerBeginOpenSubPath(&s, &a), 0);
        ASSERT_EQ(StrokerLineTo(&s, &b), 0);
        ASSERT_EQ(StrokerCubicTo(&s, &c, &d, &a), 0);
        ASSERT_EQ(StrokerEndSubPathWithMode(&s, open), 0);
    }
    ASSERT_EQ(StrokerBeginOpenSubPath(&s, &a), 0);
    ASSERT_EQ(StrokerEndSubPathWithMode(&s, true), 0); // no segment: nothing
    // A closed sub-path that ends away from its start gets its closing edge as a point.
    for (bool open : {false, true}) {
        ASSERT_EQ(StrokerBeginOpenSubPath(&s, &a), 0);
        ASSERT_EQ(StrokerLineTo(&s, &b), 0);
        ASSERT_EQ(StrokerLineTo(&s, &c), 0);
        ASSERT_EQ(StrokerEndSubPathWithMode(&s, open), 0);
    }
    // The total of 17 points comes from two curves of 5 (start, line end, two control points,
    // curve end), one closed corner of 4 including the added closing point, and one open corner of
    // 3. Their last points therefore have the indices 4, 9, 13 and 16.
    FT_Outline outline;
    ASSERT_EQ(StrokerExportCollected(&s, OsFreeTypeLibrary(), &outline), 0);
    EXPECT_EQ(outline.n_contours, 4);
    // Stops the test on a mismatch, because the checks below index into the arrays up to point 16.
    ASSERT_EQ(outline.n_points, 17);
    // The final point that meets the start stays, and is not doubled.
    EXPECT_EQ(outline.points[4].x, 0);
    EXPECT_EQ(outline.contours[0], 4);
    EXPECT_EQ(outline.contours[1], 9);
    EXPECT_EQ(outline.tags[2], FT_CURVE_TAG_CUBIC);
    EXPECT_EQ(outline.contours[2], 13);
    EXPECT_EQ(outline.points[13].x, 0);
    EXPECT_EQ(outline.points[13].y, 0);
    EXPECT_EQ(outline.contours[3], 16);
    // The open corner ends at its last drawn point (640, 640), with no return to the start.
    EXPECT_EQ(outline.points[16].x, 640);
    // The export hands over an outline that the caller has to release with the same library.
    FT_Outline_Done(OsFreeTypeLibrary(), &outline);
}

TEST_F(StrokerFixture, AppendOutlineAccumulatesAndRefusesBadOutlines)
{
    FT_Vector points[4] = {{0, 0}, {640, 0}, {640, 640}, {0, 640}};
    char tags[4] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    short contours[1] = {3};
    FT_Outline outline{1, 4, points, tags, contours, 0};
    ASSERT_EQ(StrokerAppendOutline(&s, &outline, false), 0);
    // The second call must add to the borders rather than start over: two contours of four points
    // each make the 8 expected below.
    ASSERT_EQ(StrokerAppendOutline(&s, &outline, false), 0);
    FT_UInt total = 0, count = 0;
    FT_Stroker_GetBorderCounts(s.stroker, FT_STROKER_BORDER_LEFT, &total, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(total, 8u);

    struct Bad {
        const char *name;
        char tags[4];
        FT_Error error;
    };
    // A contour may not begin with a cubic control point, cubic control points must come in pairs,
    // and 3 is not a valid curve tag. Error 20 is FreeType's code for an invalid outline.
    const Bad bad[] = {
        {"starts on a cubic point", {FT_CURVE_TAG_CUBIC, 1, 1, 1}, 20},
        {"lone cubic point", {1, FT_CURVE_TAG_CUBIC, 1, 1}, 20},
        {"tag 3", {1, 3, 1, 1}, 20},
    };
    for (const Bad &b : bad) {
        // The outline points at this local array, so overwriting the tags alters the outline
        // passed in the next line.
        std::memcpy(tags, b.tags, 4);
        EXPECT_EQ(StrokerAppendOutline(&s, &outline, false), b.error) << b.name;
    }
    // A missing outline or stroker is reported as 6, FreeType's invalid argument, and not as a bad
    // outline.
    EXPECT_EQ(StrokerAppendOutline(&s, nullptr, false), 6);
    EXPECT_EQ(StrokerAppendOutline(nullptr, &outline, false), 6);
}

TEST_F(StrokerFixture, ConicContoursStartingOffCurveAreWalked)
{
    // All four points off the curve: a closed curve through the midpoints.
    FT_Vector points[4] = {{0, 0}, {640, 0}, {640, 640}, {0, 640}};
    // Tag 0 marks a quadratic control point. Two neighbouring ones imply a point on the curve
    // halfway between them, here (320, 0), (640, 320), (320, 640) and (0, 320).
    char tags[4] = {0, 0, 0, 0};
    short contours[1] = {3};
    FT_Outline outline{1, 4, points, tags, contours, 0};
    ASSERT_EQ(StrokerAppendOutline(&s, &outline, false), 0);
    // More than four points on the border shows that the implied points were added and the contour
    // was not treated as a plain square.
    EXPECT_GT(Points(0), 4u);
}

} // namespace
