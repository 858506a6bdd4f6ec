// The one-pass outline filler against FreeType's smooth rasteriser on the same outlines: fill
// rules, curves, outlines reaching past every side of the plane, planes taller than a strip,
// and what it declines.
#include "text/vector/outline_coverage.h"

#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// An outline of polygons and cubic curves, in pixels, y down as in the plane.
struct Shape {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    bool evenOdd = false;
    Shape &At(double x, double y, char tag = FT_CURVE_TAG_ON)
    {
        points.push_back(FT_Vector{FT_Pos(x * 64), FT_Pos(y * 64)});
        tags.push_back(tag);
        return *this;
    }
    Shape &Cubic(double x1, double y1, double x2, double y2, double x, double y)
    {
        return At(x1, y1, FT_CURVE_TAG_CUBIC).At(x2, y2, FT_CURVE_TAG_CUBIC).At(x, y);
    }
    Shape &End()
    {
        contours.push_back(short(points.size() - 1));
        return *this;
    }
    FT_Outline Outline()
    {
        FT_Outline o{};
        o.n_points = short(points.size());
        o.n_contours = short(contours.size());
        o.points = points.data();
        o.tags = tags.data();
        o.contours = contours.data();
        o.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
        return o;
    }
};

std::vector<uint8_t> FreeTypePlane(FT_Outline o, int width, int height)
{
    std::vector<uint8_t> plane(size_t(width) * height, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = -width;
    bitmap.buffer = plane.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(OsFreeTypeLibrary(), &o, &bitmap), 0);
    return plane;
}

// Ours beside FreeType's on a plane whose rows are wider than it.
void ExpectSameCoverage(const FT_Outline &o, int W, int H)
{
    const std::vector<uint8_t> theirs = FreeTypePlane(o, W, H);
    // What lies beyond the width stays untouched.
    const int Row = W + 7;
    std::vector<uint8_t> ours(size_t(Row) * H, 0);
    for (int y = 0; y < H; y++)
        std::fill_n(ours.begin() + ptrdiff_t(y) * Row + W, Row - W, uint8_t{0xAB});
    ASSERT_EQ(RenderOutlineCoverage(&o, ours.data(), Row, W, H), 0);
    long total = 0, sumOurs = 0, sumTheirs = 0;
    int worst = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const int a = ours[size_t(y) * Row + x], b = theirs[size_t(y) * W + x];
            worst = std::max(worst, std::abs(a - b));
            total += std::abs(a - b);
            sumOurs += a, sumTheirs += b;
        }
        for (int x = W; x < Row; x++)
            ASSERT_EQ(ours[size_t(y) * Row + x], 0xAB) << x << "," << y;
    }
    EXPECT_GT(sumOurs, 0);
    // Both measure the covered area; they differ only in rounding and in how finely curves
    // become lines (FreeType's steps are the coarser: a pixel along a curve may differ by
    // a tenth).
    EXPECT_LT(double(total) / (double(W) * H), 0.5) << "ours " << sumOurs << ", FreeType " << sumTheirs;
    EXPECT_LE(worst, 40);
}

TEST(OutlineCoverage, MatchesFreeTypesRasteriser)
{
    ASSERT_NE(OsFreeTypeLibrary(), nullptr);
    Shape star;
    star.At(50, 5).At(76, 90).At(5, 37).At(95, 37).At(24, 90).End();
    Shape starEvenOdd = star;
    starEvenOdd.evenOdd = true;
    Shape blob;
    blob.At(10, 50).Cubic(10, -10, 90, -10, 90, 40).Cubic(90, 80, 40, 60, 10, 50).End();
    // A ring: the inner contour turns the other way, so both rules leave a hole.
    Shape ring;
    ring.At(10.3, 10.6).At(90.2, 10.6).At(90.2, 80.1).At(10.3, 80.1).End();
    ring.At(30.5, 30.25).At(30.5, 60.75).At(70.8, 60.75).At(70.8, 30.25).End();
    // Overlapping contours turning the same way: covered once under non-zero, a hole under
    // even-odd.
    Shape overlap;
    overlap.At(5, 5).At(60, 5).At(60, 60).At(5, 60).End();
    overlap.At(40.5, 40.5).At(95.5, 40.5).At(95.5, 95.5).At(40.5, 95.5).End();
    Shape overlapEvenOdd = overlap;
    overlapEvenOdd.evenOdd = true;
    // Reaching past every side of the plane, with slanted edges crossing the plane's sides.
    Shape beyond;
    beyond.At(-40, 20).At(50, -30).At(140, 45).At(60, 150).At(-20, 90.5).End();
    struct Case {
        const char *name;
        Shape *shape;
    } cases[] = {
        {"star non-zero", &star},
        {"star even-odd", &starEvenOdd},
        {"curves", &blob},
        {"ring", &ring},
        {"overlap non-zero", &overlap},
        {"overlap even-odd", &overlapEvenOdd},
        {"beyond the plane", &beyond},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameCoverage(c.shape->Outline(), 100, 100);
    }
}

TEST(OutlineCoverage, PlanesTallerThanAStripMatchToo)
{
    // A narrow plane whose rows do not fit one strip: the walk runs once per strip, and lines
    // and curves crossing the strips' seams must add up as in one pass.
    constexpr int W = 12, H = int(kOutlineCoverageStripPixels / (W + 2)) * 2 + 37;
    Shape tall;
    tall.At(0.5, 1.25).At(11.3, 3).Cubic(14, H * 0.4, -3, H * 0.6, 9.7, H - 2.5).At(1.1, H - 0.75).End();
    ExpectSameCoverage(tall.Outline(), W, H);
}

TEST(OutlineCoverage, RefusesBadPlanesAndFillsAWholeSquare)
{
    Shape square;
    square.At(0, 0).At(4, 0).At(4, 4).At(0, 4).End();
    const FT_Outline o = square.Outline();
    std::vector<uint8_t> plane(16, 0);
    EXPECT_NE(RenderOutlineCoverage(nullptr, plane.data(), 4, 4, 4), 0);
    EXPECT_NE(RenderOutlineCoverage(&o, nullptr, 4, 4, 4), 0);
    EXPECT_NE(RenderOutlineCoverage(&o, plane.data(), 3, 4, 4), 0);
    EXPECT_NE(RenderOutlineCoverage(&o, plane.data(), 4, 0, 4), 0);
    EXPECT_EQ(plane, std::vector<uint8_t>(16, 0));
    ASSERT_EQ(RenderOutlineCoverage(&o, plane.data(), 4, 4, 4), 0);
    EXPECT_EQ(plane, std::vector<uint8_t>(16, 255));
}

} // namespace
