// The polygon filler through the coverage module: fills and outlines against cairo,
// ImageMagick and librsvg drawing the same polygons, arguments the module refuses, and a
// module that cannot be opened.
#include "text/draw/coverage_filler.h"

#include "common/error_codes.h"
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Every test that compares with an outside program uses this plane size and passes it on to that
// program, so that a byte index means the same pixel on both sides.
constexpr int kWidth = 120, kHeight = 100;

// The first point is not repeated at the end of the list; EdgeDistance and the reference drawings
// add the closing edge too.
struct Shape {
    const char *name;
    std::vector<IntPoint> points; // closed by the filler
};

const std::vector<Shape> &Shapes()
{
    static const std::vector<Shape> shapes = {
        {"rectangle", {{10, 12}, {100, 12}, {100, 80}, {10, 80}}},
        {"triangle", {{8, 90}, {60, 6}, {112, 70}}},
        {"concave arrow", {{10, 40}, {60, 5}, {60, 25}, {110, 25}, {110, 55}, {60, 55}, {60, 95}}},
        {"octagon", {{40, 5}, {80, 5}, {110, 35}, {110, 65}, {80, 95}, {40, 95}, {10, 65}, {10, 35}}},
    };
    return shapes;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With a space as separator the rectangle becomes "10,12 100,12 100,80 10,80", a form that both
// ImageMagick's polygon primitive and the SVG points attribute accept.
std::string PointList(const std::vector<IntPoint> &points, const char *separator)
{
    std::ostringstream text;
    for (size_t i = 0; i < points.size(); i++)
        text << (i ? separator : "") << points[i].x << "," << points[i].y;
    return text.str();
}

// Distance from the pixel centre to the nearest edge of the closed polygon.
double EdgeDistance(const std::vector<IntPoint> &points, int x, int y)
{
    double best = 1e9;
    for (size_t i = 0; i < points.size(); i++) {
        // The modulus pairs the last point with the first, which adds the closing edge.
        const IntPoint a = points[i], b = points[(i + 1) % points.size()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Projects the pixel onto the edge, with t = 0 at a and t = 1 at b; the clamp below keeps
        // the nearest point on the segment. For pixel (50, 14) and the rectangle's top edge t is
        // 40 * 90 / 8100 = 0.44, and the distance is 2. A repeated point would give 0 / 0, which
        // fmin turns into 1, so the distance to that point still comes out.
        double t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
        t = std::fmax(0, std::fmin(1, t));
        best = std::fmin(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
    }
    return best;
}

struct Comparison {
    double meanError = 0;   // over the whole plane, in levels
    int farDifferences = 0; // pixels beyond the edge band that differ by more than the tolerance
};

// Both planes must hold kWidth * kHeight bytes, row by row without padding. Renderers may round
// edge pixels differently, so those within the band count only towards the mean, while a larger
// difference further away counts as a fault in the shape itself.
Comparison Compare(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &theirs,
                   const std::vector<IntPoint> &points, double band, int tolerance)
{
    Comparison result;
    double total = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const int difference = std::abs(ours[static_cast<size_t>(y * kWidth + x)] -
                                            theirs[static_cast<size_t>(y * kWidth + x)]);
            total += difference;
            // The distance walks every edge, so it is worked out only for pixels that already
            // differ by more than the tolerance.
            if (difference > tolerance && EdgeDistance(points, x, y) > band) result.farDifferences++;
        }
    // Averaged over 12000 pixels, so a mean of 2.0 allows a total of 24000 levels, or about 94
    // pixels that are wrong by the full 255.
    result.meanError = total / (kWidth * kHeight);
    return result;
}

std::vector<uint8_t> Filled(const std::vector<IntPoint> &points, int lineType)
{
    std::vector<uint8_t> plane(kWidth * kHeight);
    const CoveragePlane target{plane.data(), kWidth, kHeight, kWidth};
    // ASSERT_EQ needs a function returning void, so a failed fill is recorded here and the plane
    // is still returned to the caller.
    EXPECT_EQ(CoverageFillPoly(target, points.data(), static_cast<int>(points.size()), lineType), 0);
    return plane;
}

// Lets a test skip itself, instead of failing, on a machine without the reference program.
bool HaveTool(const char *path)
{
    return access(path, X_OK) == 0;
}

} // namespace

TEST(CoverageFiller, ModuleOpensBesideThePlayer)
{
    // This is an error code, so 0 means that the module is ready.
    EXPECT_EQ(CoverageFillerReady(), 0);
    EXPECT_EQ(OpenCoverageModule("/nonexistent/vxcoverage.so"), nullptr);
    // A shared object without the entry is refused too.
    EXPECT_EQ(OpenCoverageModule("libz.so.1"), nullptr);
}

TEST(CoverageFiller, HardFillsMatchImageMagick)
{
    if (!HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is missing";
    playertest::TempDir folder;
    for (const Shape &shape : Shapes()) {
        const std::string out = folder.File("magick.gray");
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        // In ImageMagick +antialias switches smoothing off, giving hard edges like
        // COVERAGE_LINE_8, and the gray: format at depth 8 writes one bare byte per pixel without
        // a header, which is what Compare indexes.
        const playertest::RunResult run = playertest::RunProgram(
            {"/usr/bin/convert", "-size", size, "xc:black", "+antialias", "-fill", "white", "-draw",
             "polygon " + PointList(shape.points, " "), "-depth", "8", "gray:" + out});
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<uint8_t> theirs = ReadBytes(out);
        // Compare reads by index without looking at the sizes, so a short or missing file has to
        // stop the test here.
        ASSERT_EQ(theirs.size(), static_cast<size_t>(kWidth * kHeight));
        // A tolerance of 0 demands identical pixels more than one pixel away from the edges; only
        // the choice of edge pixels may differ.
        const Comparison c = Compare(Filled(shape.points, COVERAGE_LINE_8), theirs, shape.points, 1.0, 0);
        EXPECT_EQ(c.farDifferences, 0) << shape.name;
        EXPECT_LT(c.meanError, 4.0) << shape.name;
    }
}

TEST(CoverageFiller, AntiAliasedFillsMatchCairoAndLibrsvg)
{
    if (!HaveTool("/usr/bin/python3") || !HaveTool("/usr/bin/rsvg-convert") || !HaveTool("/usr/bin/convert"))
        GTEST_SKIP() << "python3-cairo, librsvg2-bin or ImageMagick is missing";
    playertest::TempDir folder;
    const std::string script = std::string(VX_SOURCE_DIR) + "/tests/text/draw/outline_cairo_reference.py";
    for (const Shape &shape : Shapes()) {
        // The filler's edges are lines through the pixel centres of the vertices, so its fill
        // reaches half a pixel beyond the polygon: the references stroke it 1 pixel wide too.
        // Differences may lie within a pixel of that edge (1.5 from the polygon's).
        const std::vector<uint8_t> ours = Filled(shape.points, COVERAGE_LINE_AA);

        // The script is given the output path, the plane's size, a drawing mode with a width, and
        // then one "x,y" argument for each point.
        std::vector<std::string> command = {"/usr/bin/python3",        script,
                                            folder.File("cairo.gray"), std::to_string(kWidth),
                                            std::to_string(kHeight),   "fill:1"};
        for (const IntPoint &p : shape.points)
            command.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
        const playertest::RunResult cairo = playertest::RunProgram(command);
        ASSERT_EQ(cairo.status, 0) << cairo.output;
        const Comparison withCairo =
            Compare(ours, ReadBytes(folder.File("cairo.gray")), shape.points, 1.5, 2);
        EXPECT_EQ(withCairo.farDifferences, 0) << shape.name;
        EXPECT_LT(withCairo.meanError, 2.0) << shape.name;

        // The same polygon as SVG, its points moved onto pixel centres.
        std::ostringstream svg;
        svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kWidth << "' height='" << kHeight
            << "'><rect width='100%' height='100%' fill='black'/><polygon fill='white' fill-rule='evenodd' "
               "stroke='white' stroke-width='1' "
               "transform='translate(0.5 0.5)' points='"
            << PointList(shape.points, " ") << "'/></svg>";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before rsvg-convert opens it.
        std::ofstream(folder.File("shape.svg")) << svg.str();
        const playertest::RunResult rsvg = playertest::RunProgram(
            {"/usr/bin/rsvg-convert", "-o", folder.File("shape.png"), folder.File("shape.svg")});
        ASSERT_EQ(rsvg.status, 0) << rsvg.output;
        // The PNG is turned into bare gray bytes, so that the same Compare serves both references.
        const playertest::RunResult gray =
            playertest::RunProgram({"/usr/bin/convert", folder.File("shape.png"), "-colorspace", "gray",
                                    "-depth", "8", "gray:" + folder.File("rsvg.gray")});
        ASSERT_EQ(gray.status, 0) << gray.output;
        const Comparison withRsvg = Compare(ours, ReadBytes(folder.File("rsvg.gray")), shape.points, 1.5, 2);
        EXPECT_EQ(withRsvg.farDifferences, 0) << shape.name;
        EXPECT_LT(withRsvg.meanError, 2.0) << shape.name;
    }
}

TEST(CoverageFiller, OutlinesMatchCairoStrokes)
{
    if (!HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3-cairo is missing";
    playertest::TempDir folder;
    const std::string script = std::string(VX_SOURCE_DIR) + "/tests/text/draw/outline_cairo_reference.py";
    for (int thickness : {3, 9}) {
        for (const Shape &shape : Shapes()) {
            std::vector<uint8_t> ours(kWidth * kHeight);
            const CoveragePlane target{ours.data(), kWidth, kHeight, kWidth};
            ASSERT_EQ(CoveragePolylines(target, shape.points.data(), static_cast<int>(shape.points.size()), 1,
                                        thickness, COVERAGE_LINE_AA),
                      0);
            // The reference stroke is widened by 2 to equal the filler's real width: 5 for
            // thickness 3 and 11 for thickness 9.
            std::vector<std::string> command = {
                "/usr/bin/python3",      script,
                folder.File("out.gray"), std::to_string(kWidth),
                std::to_string(kHeight), "stroke:" + std::to_string(thickness + 2)};
            for (const IntPoint &p : shape.points)
                command.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
            ASSERT_EQ(playertest::RunProgram(command).status, 0);
            const std::vector<uint8_t> theirs = ReadBytes(folder.File("out.gray"));
            // The filler's lines of thickness t are t + 2 wide with round ends; both edges of
            // the stroke lie (t + 2) / 2 from the outline. Where two lines overlap at a join the
            // filler's coverage may dip a little below full.
            int far = 0;
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    const size_t at = static_cast<size_t>(y * kWidth + x);
                    const double d = EdgeDistance(shape.points, x, y);
                    // Skips a band of one pixel on either side of each stroke edge. For thickness
                    // 3 the edge lies 2.5 from the outline, so pixels at distances from 1.5 to 3.5
                    // are not judged. The tolerance of 64 levels leaves room for the dips at
                    // joins.
                    if (std::fabs(d - (thickness + 2) / 2.0) > 1.0 && std::abs(ours[at] - theirs[at]) > 64)
                        far++;
                }
            EXPECT_EQ(far, 0) << shape.name << " " << thickness;
        }
    }
}

TEST(CoverageFiller, RefusesWhatTheModuleCannotTake)
{
    std::vector<uint8_t> plane(64 * 64);
    const CoveragePlane target{plane.data(), 64, 64, 64};
    const IntPoint line[2] = {{0, 0}, {63, 63}};
    // One step past the largest coordinate; the calls after the loop use the limit itself and must
    // succeed.
    const IntPoint far[2] = {{0, 0}, {VX_COVERAGE_MAX_COORDINATE + 1, 5}};
    struct Case {
        const char *name;
        ErrorCode code;
    };
    // The calls run while this table is being built, all on the same plane, so every code is
    // already known when the loop checks them.
    const Case cases[] = {
        {"too thick", CoverageLine(target, 0, 0, 63, 63, kCoverageMaxThickness + 1, COVERAGE_LINE_AA)},
        {"no thickness", CoveragePolylines(target, line, 2, 0, 0, COVERAGE_LINE_8)},
        {"far point", CoverageFillPoly(target, far, 2, COVERAGE_LINE_8)},
        {"far end", CoverageLine(target, 0, 0, 5, -VX_COVERAGE_MAX_COORDINATE - 1, 1, COVERAGE_LINE_8)},
        {"no points", CoverageFillPoly(target, line, 0, COVERAGE_LINE_8)},
        {"line type", CoverageFillPoly(target, line, 2, 4)},
        {"empty plane", CoverageFillPoly(CoveragePlane{plane.data(), 0, 64, 64}, line, 2, COVERAGE_LINE_8)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.code, ERR_WRONGUSAGE) << c.name;
    // A refused call must not have drawn anything, so arguments have to be checked before the
    // first pixel is written.
    for (uint8_t value : plane)
        ASSERT_EQ(value, 0);
    // The largest thickness and far coordinates inside the limits draw (clipped to the plane).
    EXPECT_EQ(CoverageLine(target, -VX_COVERAGE_MAX_COORDINATE, 32, VX_COVERAGE_MAX_COORDINATE, 32, 3,
                           COVERAGE_LINE_8),
              0);
    EXPECT_EQ(plane[32 * 64 + 10], 255);
    EXPECT_EQ(CoverageLine(target, 10, 10, 20, 20, kCoverageMaxThickness, COVERAGE_LINE_8), 0);
    // The corner lies about 14 pixels from the nearer end of this short line, so only the great
    // thickness can reach it.
    EXPECT_EQ(plane[0], 255);
}

// A window of a wide outline's plane holds, pixel for pixel, what the whole plane drawn in one
// piece holds there: every width, segment count, repeated point and window, the whole plane
// among them.
TEST(CoverageFiller, OutlineWindowsHoldWhatTheWholePlaneHolds)
{
    // The seed is fixed and the standard defines the generator's output, so a failing shape comes
    // back on every run. Adding or removing a draw changes all the shapes after it.
    std::mt19937 random(20240611);
    // Gives 0 to n - 1, so n must be at least 1.
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    int checked = 0;
    for (int shape = 0; shape < 300; shape++) {
        // Every fourth shape is thin, 2 to 7, and the others range from 2 to 901. The minimum is 2
        // because the window call refuses a thickness of 1, as checked at the end.
        const int thickness = shape % 4 == 0 ? 2 + below(6) : 2 + below(900);
        const int span = 20 + below(260);
        // Points start at thickness / 2 and spread over span pixels, which leaves room for half
        // the thickness on each side. With thickness 5 and span 20 the plane is 26 wide and the
        // points lie from 2 to 21.
        const int width = span + thickness + 1, height = span + thickness + 1;
        std::vector<IntPoint> points;
        for (int i = 0, n = 2 + below(5); i < n; i++) {
            IntPoint p{thickness / 2 + below(span), thickness / 2 + below(span)};
            // About one point in six repeats the one before it, which gives a segment of no
            // length.
            if (i > 0 && below(6) == 0) p = points.back();
            points.push_back(p);
        }
        std::vector<uint8_t> whole(size_t(width) * size_t(height));
        ASSERT_EQ(CoveragePolylines(CoveragePlane{whole.data(), width, height, width}, points.data(),
                                    int(points.size()), 1, thickness, COVERAGE_LINE_8),
                  0);
        for (int w = 0; w < 4; w++) {
            // The start always lies inside the plane and the size is at least 1, so the trimming
            // below never leaves an empty window: with width 26, x = 20 and ww = 15 it leaves 6.
            int x = below(width), y = below(height), ww = 1 + below(width), wh = 1 + below(height);
            if (w == 0) x = y = 0, ww = width, wh = height;
            ww = std::min(ww, width - x), wh = std::min(wh, height - y);
            std::vector<uint8_t> window(size_t(ww) * size_t(wh));
            // The target is only as large as the window; x and y place it in the whole plane,
            // whose size is passed separately, while the points stay in whole-plane coordinates.
            ASSERT_EQ(CoveragePolylinesWindow(CoveragePlane{window.data(), ww, wh, ww}, x, y, width, height,
                                              points.data(), int(points.size()), 1, thickness),
                      0);
            int differ = 0;
            for (int row = 0; row < wh; row++)
                for (int column = 0; column < ww; column++)
                    differ +=
                        window[size_t(row) * ww + column] != whole[size_t(y + row) * width + x + column];
            ASSERT_EQ(differ, 0) << "shape " << shape << " thickness " << thickness << " window " << x << ","
                                 << y << " " << ww << "x" << wh;
            checked++;
        }
    }
    // 300 shapes with 4 windows each, which shows that no combination was passed over.
    EXPECT_EQ(checked, 1200);
    // Windows outside the plane, thin outlines and anti-aliased edges are refused.
    uint8_t pixel = 0;
    const IntPoint line[2] = {{0, 0}, {5, 5}};
    // In a plane 10 wide the last column is 9, so a window at x = 10 is the nearest one wholly
    // outside.
    EXPECT_EQ(CoveragePolylinesWindow(CoveragePlane{&pixel, 1, 1, 1}, 10, 0, 10, 10, line, 2, 1, 4),
              ERR_WRONGUSAGE);
    EXPECT_EQ(CoveragePolylinesWindow(CoveragePlane{&pixel, 1, 1, 1}, 0, 0, 10, 10, line, 2, 1, 1),
              ERR_WRONGUSAGE);
}
