// The polygon coverage module: polygon fills, outlines and lines into 8-bit planes drawn
// with OpenCV's drawing functions, behind the plain C table of text/draw/coverage_module.h.
// No exception leaves this file.
#include "text/draw/coverage_module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Draws polygons, outlines and lines of value 255 into 8-bit planes, and thick outlines for just a
// window of a larger plane. FillPoly, Polylines and Line check their arguments and let OpenCV draw
// on the caller's pixels. PolylinesWindow draws by itself: it turns points into 16.16 fixed point
// and hands each segment to ThickSegment, which gives a quad to FixedQuad and round ends to Disc.
// These end in PutPoint and PutRow, which clip to the window and write. Everything before that
// counts in plane coordinates, so the window's position does not alter the rounding.
bool PlaneValid(const vxCoveragePlane *plane)
{
    return plane && plane->pixels && plane->width > 0 && plane->height > 0 &&
           plane->bytesPerRow >= plane->width;
}

bool LineTypeValid(int32_t lineType)
{
    // The value goes to OpenCV unchanged, so these constants have to equal the library's own line
    // type numbers.
    return lineType == VX_COVERAGE_LINE_8 || lineType == VX_COVERAGE_LINE_AA;
}

bool CoordinateValid(int32_t value)
{
    return value >= -VX_COVERAGE_MAX_COORDINATE && value <= VX_COVERAGE_MAX_COORDINATE;
}

bool PointsValid(const vxCoveragePoint *points, int32_t count)
{
    if (!points || count < 1) return false;
    for (int32_t i = 0; i < count; i++)
        if (!CoordinateValid(points[i].x) || !CoordinateValid(points[i].y)) return false;
    return true;
}

cv::Mat Wrap(const vxCoveragePlane *plane)
{
    return cv::Mat(plane->height, plane->width, CV_8UC1, plane->pixels,
                   static_cast<size_t>(plane->bytesPerRow));
}

std::vector<cv::Point> Points(const vxCoveragePoint *points, int32_t count)
{
    std::vector<cv::Point> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
        out[static_cast<size_t>(i)] = cv::Point(points[i].x, points[i].y);
    return out;
}

int FillPoly(const vxCoveragePlane *plane, const vxCoveragePoint *points, int32_t count, int32_t lineType)
{
    if (!PlaneValid(plane) || !PointsValid(points, count) || !LineTypeValid(lineType)) return -1;
    // The vectors and OpenCV can throw, and an exception must not cross the C table, so it becomes
    // the same -1 as a refused argument.
    try {
        cv::Mat image = Wrap(plane);
        std::vector<std::vector<cv::Point>> polygons{Points(points, count)};
        cv::fillPoly(image, polygons, cv::Scalar(255), lineType);
        return 0;
    } catch (...) {
        return -1;
    }
}

int Polylines(const vxCoveragePlane *plane, const vxCoveragePoint *points, int32_t count, int32_t closed,
              int32_t thickness, int32_t lineType)
{
    if (!PlaneValid(plane) || !PointsValid(points, count) || !LineTypeValid(lineType) || thickness < 1 ||
        thickness > VX_COVERAGE_MAX_THICKNESS)
        return -1;
    try {
        cv::Mat image = Wrap(plane);
        std::vector<std::vector<cv::Point>> lines{Points(points, count)};
        cv::polylines(image, lines, closed != 0, cv::Scalar(255), thickness, lineType);
        return 0;
    } catch (...) {
        return -1;
    }
}

int Line(const vxCoveragePlane *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
         int32_t lineType)
{
    if (!PlaneValid(plane) || !LineTypeValid(lineType) || thickness < 1 ||
        thickness > VX_COVERAGE_MAX_THICKNESS || !CoordinateValid(x1) || !CoordinateValid(y1) ||
        !CoordinateValid(x2) || !CoordinateValid(y2))
        return -1;
    try {
        cv::Mat image = Wrap(plane);
        cv::line(image, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), thickness, lineType);
        return 0;
    } catch (...) {
        return -1;
    }
}

// ---- Thick 8-connected outlines, drawn for a window of their plane ---------------------------
//
// The library clips every edge to the plane it draws on and steps the clipped edge from where
// it enters, so a window drawn on its own plane differs from the whole plane in scattered
// pixels. These steps are the library's for the whole plane (the same fixed-point quads, edges
// and joints), with each pixel kept only when it falls in the window; the module's test holds
// them to the library's own drawing on the whole plane.

constexpr int kShift = 16;
constexpr int64_t kOne = int64_t{1} << kShift;

// The plane size decides how edges are cut and stepped; the window decides only which pixels are
// stored. pixels points at the window's top-left pixel, not the plane's.
struct WindowTarget {
    uint8_t *pixels;
    int64_t bytesPerRow;
    int64_t x, y, width, height;     // the window inside the plane
    int64_t planeWidth, planeHeight; // the plane the steps clip to
};

// A position with 16 fraction bits: pixel 3 is 196608 and half a pixel is 32768.
struct FixedPoint {
    int64_t x, y;
};

void PutPoint(const WindowTarget &t, int64_t x, int64_t y)
{
    // Rounding can carry an end that was clipped to the plane one pixel past it, to column
    // planeWidth for example; such points are dropped here.
    if (x < 0 || y < 0 || x >= t.planeWidth || y >= t.planeHeight) return;
    if (x < t.x || y < t.y || x >= t.x + t.width || y >= t.y + t.height) return;
    // For a window at (10, 5) with a pitch of 8, plane pixel (12, 7) is byte 2 * 8 + 2 = 18.
    t.pixels[(y - t.y) * t.bytesPerRow + (x - t.x)] = 255;
}

// Columns x1..x2 of a row, already inside the plane.
void PutRow(const WindowTarget &t, int64_t y, int64_t x1, int64_t x2)
{
    if (y < t.y || y >= t.y + t.height) return;
    // Both ends are inclusive: columns 0..9 against a window at x 4 of width 3 become 4..6, three
    // bytes.
    x1 = std::max(x1, t.x);
    x2 = std::min(x2, t.x + t.width - 1);
    if (x2 < x1) return;
    std::memset(t.pixels + (y - t.y) * t.bytesPerRow + (x1 - t.x), 255, size_t(x2 - x1 + 1));
}

// The edge cut to [0, right] x [0, bottom] (16.16) as the library cuts it before stepping.
bool ClipToPlane(int64_t right, int64_t bottom, FixedPoint &p1, FixedPoint &p2)
{
    int64_t &x1 = p1.x, &y1 = p1.y, &x2 = p2.x, &y2 = p2.y;
    // One bit for each side the point lies beyond: 1 left, 2 right, 4 above, 8 below; 0 means
    // inside.
    int c1 = (x1 < 0) + (x1 > right) * 2 + (y1 < 0) * 4 + (y1 > bottom) * 8;
    int c2 = (x2 < 0) + (x2 > right) * 2 + (y2 < 0) * 4 + (y2 > bottom) * 8;
    // A shared bit means both ends lie beyond the same side, so the edge is rejected uncut.
    // Without one, an end above or below differs in y from the other, which keeps the divisions
    // below from dividing by zero.
    if ((c1 & c2) == 0 && (c1 | c2) != 0) {
        int64_t a;
        // Rows are cut first, then columns. In whole pixels, (-4, -2) to (4, 6) first moves its
        // start to (-2, 0), and the column cut then moves it to (0, 2).
        if (c1 & 12) {
            a = c1 < 8 ? 0 : bottom;
            x1 += int64_t(double(a - y1) * double(x2 - x1) / double(y2 - y1));
            y1 = a;
            c1 = (x1 < 0) + (x1 > right) * 2;
        }
        if (c2 & 12) {
            a = c2 < 8 ? 0 : bottom;
            x2 += int64_t(double(a - y2) * double(x2 - x1) / double(y2 - y1));
            y2 = a;
            c2 = (x2 < 0) + (x2 > right) * 2;
        }
        // Moving the ends to the top or bottom can leave both beyond the same side, so the codes
        // are tested again.
        if ((c1 & c2) == 0 && (c1 | c2) != 0) {
            if (c1) {
                a = c1 == 1 ? 0 : right;
                y1 += int64_t(double(a - x1) * double(y2 - y1) / double(x2 - x1));
                x1 = a;
                c1 = 0;
            }
            if (c2) {
                a = c2 == 1 ? 0 : right;
                y2 += int64_t(double(a - x2) * double(y2 - y1) / double(x2 - x1));
                x2 = a;
                c2 = 0;
            }
        }
    }
    return (c1 | c2) == 0;
}

// A one-pixel edge between two 16.16 points.
void FixedEdge(const WindowTarget &t, FixedPoint p1, FixedPoint p2)
{
    if (!ClipToPlane((t.planeWidth << kShift) - 1, (t.planeHeight << kShift) - 1, p1, p2)) return;
    int64_t dx = p2.x - p1.x, dy = p2.y - p1.y;
    // j and i are -1 for a negative difference and 0 otherwise; the xor and subtraction then give
    // the absolute value, and negate the other difference when the ends are swapped.
    const int64_t j = dx < 0 ? -1 : 0, ax = (dx ^ j) - j;
    const int64_t i = dy < 0 ? -1 : 0, ay = (dy ^ i) - i;
    int64_t xStep = 0, yStep = 0, count = 0;
    // The edge runs from its left (or top) end.
    if (ax > ay) {
        dy = (dy ^ j) - j;
        if (j) std::swap(p1, p2);
        xStep = kOne;
        // The | 1 keeps the divisor from being zero, which matters in the other branch when both
        // ends coincide. For (0, 0) to (4, 2) the step is 32767 and count is 4, giving five pixels
        // in rows 0, 0, 1, 1, 2.
        yStep = (dy * kOne) / (ax | 1);
        count = (p2.x - p1.x) >> kShift;
    } else {
        dx = (dx ^ i) - i;
        if (i) std::swap(p1, p2);
        xStep = (dx * kOne) / (ay | 1);
        yStep = kOne;
        count = (p2.y - p1.y) >> kShift;
    }
    p1.x += kOne >> 1;
    p1.y += kOne >> 1;
    // The far end is put separately, since the truncated step can stop short of it.
    PutPoint(t, (p2.x + (kOne >> 1)) >> kShift, (p2.y + (kOne >> 1)) >> kShift);
    if (ax > ay) {
        for (int64_t x = p1.x >> kShift, y = p1.y; count >= 0; count--, x++, y += yStep)
            PutPoint(t, x, y >> kShift);
    } else {
        for (int64_t x = p1.x, y = p1.y >> kShift; count >= 0; count--, x += xStep, y++)
            PutPoint(t, x >> kShift, y);
    }
}

// A convex quad of 16.16 corners: its edges, then its rows from the top corner's row.
void FixedQuad(const WindowTarget &t, const FixedPoint *v)
{
    constexpr int n = 4;
    struct Edge {
        int index, step;
        int64_t x, dx;
        int64_t endRow;
    } edge[2];
    const int64_t half = kOne >> 1;
    int64_t top = v[0].y, bottom = v[0].y, left = v[0].x, right = v[0].x;
    int topIndex = 0;
    FixedPoint previous = v[n - 1];
    for (int k = 0; k < n; k++) {
        if (v[k].y < top) top = v[k].y, topIndex = k;
        bottom = std::max(bottom, v[k].y);
        right = std::max(right, v[k].x);
        left = std::min(left, v[k].x);
        // The outline is drawn before the fill and even when the fill returns early; it also
        // covers the bottom row, which the fill leaves out.
        FixedEdge(t, previous, v[k]);
        previous = v[k];
    }
    left = (left + half) >> kShift, right = (right + half) >> kShift;
    top = (top + half) >> kShift, bottom = (bottom + half) >> kShift;
    if (right < 0 || bottom < 0 || left >= t.planeWidth || top >= t.planeHeight) return;
    bottom = std::min(bottom, t.planeHeight - 1);
    // Two chains leave the top corner in opposite directions; adding n - 1 modulo n steps back by
    // one. endRow equal to top makes both load their first edge on the first row.
    edge[0] = Edge{topIndex, 1, -kOne, 0, top};
    edge[1] = Edge{topIndex, n - 1, -kOne, 0, top};
    int edges = n;
    int64_t y = top;
    do {
        for (Edge &e : edge) {
            if (y < e.endRow) continue;
            int from = e.index, to = (from + e.step) % n;
            // Edges that do not reach below the current row after rounding are skipped. Both
            // chains draw on the one count of four edges, which ends the search on a flat quad.
            for (; edges-- > 0;) {
                const int64_t endRow = (v[to].y + half) >> kShift;
                if (endRow > y) {
                    const int64_t xs = v[from].x, xe = v[to].x;
                    e.endRow = endRow;
                    // The x change per row, with half a divisor added for rounding: 10 units over
                    // 4 rows gives (20 + 4) / 8 = 3.
                    e.dx = ((xe - xs) * 2 + (endRow - y)) / (2 * (endRow - y));
                    e.x = xs;
                    e.index = to;
                    break;
                }
                from = to;
                to = (to + e.step) % n;
            }
        }
        // edges goes below zero only when a chain looked for another edge and found none, so the
        // quad has no more rows.
        if (edges < 0) break;
        if (y >= 0) {
            const bool swapped = edge[0].x > edge[1].x;
            int64_t x1 = (edge[swapped ? 1 : 0].x + half) >> kShift;
            int64_t x2 = (edge[swapped ? 0 : 1].x + half) >> kShift;
            if (x2 >= 0 && x1 < t.planeWidth)
                PutRow(t, y, std::max<int64_t>(x1, 0), std::min(x2, t.planeWidth - 1));
        }
        // Both sides advance on rows above the plane or outside the window too; skipping those
        // would shift the rows that follow.
        edge[0].x += edge[0].dx;
        edge[1].x += edge[1].dx;
    } while (++y <= bottom);
}

// A filled disc of whole-pixel centre and radius, row by row.
void Disc(const WindowTarget &t, int64_t cx, int64_t cy, int64_t radius)
{
    int64_t error = 0, dx = radius, dy = 0, plus = 1, minus = (radius << 1) - 1;
    // Each pass fills up to four rows: dy above and below the centre with half width dx, and dx
    // above and below with half width dy. Radius 2 gives rows of 1, 3, 5, 3 and 1 pixels.
    while (dx >= dy) {
        int64_t x11 = cx - dx, x12 = cx + dx, x21 = cx - dy, x22 = cx + dy;
        const int64_t y11 = cy - dy, y12 = cy + dy, y21 = cy - dx, y22 = cy + dx;
        if (x11 < t.planeWidth && x12 >= 0 && y21 < t.planeHeight && y22 >= 0) {
            x11 = std::max<int64_t>(x11, 0), x12 = std::min(x12, t.planeWidth - 1);
            if (y11 >= 0 && y11 < t.planeHeight) PutRow(t, y11, x11, x12);
            if (y12 >= 0 && y12 < t.planeHeight) PutRow(t, y12, x11, x12);
            if (x21 < t.planeWidth && x22 >= 0) {
                x21 = std::max<int64_t>(x21, 0), x22 = std::min(x22, t.planeWidth - 1);
                if (y21 >= 0 && y21 < t.planeHeight) PutRow(t, y21, x21, x22);
                if (y22 >= 0 && y22 < t.planeHeight) PutRow(t, y22, x21, x22);
            }
        }
        dy++;
        error += plus;
        plus += 2;
        // The mask is -1 once error is positive, which shrinks dx by one and corrects error and
        // minus; otherwise it is 0 and changes nothing.
        const int64_t mask = (error <= 0) - 1;
        error -= minus & mask;
        dx += mask;
        minus -= mask & 2;
    }
}

// One segment of the outline: the quad of its thickness and the discs at the ends flags asks for.
void ThickSegment(const WindowTarget &t, FixedPoint p0, FixedPoint p1, int32_t thickness, int flags)
{
    const double dx = double(p0.x - p1.x) / double(kOne), dy = double(p1.y - p0.y) / double(kOne);
    double r = dx * dx + dy * dy;
    const int odd = thickness & 1;
    const int64_t half = int64_t{thickness} << (kShift - 1);
    // A segment of no length has no direction to build a quad from, so only its discs are drawn.
    if (std::fabs(r) > std::numeric_limits<double>::epsilon()) {
        // r turns the segment's length in pixels into a 16.16 offset at right angles to it.
        // Thickness 3 gives 1.5 + 0.5 = 2 pixels to each side.
        r = (double(half) + odd * double(kOne) * 0.5) / std::sqrt(r);
        const FixedPoint d{std::lrint(dy * r), std::lrint(dx * r)};
        const FixedPoint quad[4] = {{p0.x + d.x, p0.y + d.y},
                                    {p0.x - d.x, p0.y - d.y},
                                    {p1.x - d.x, p1.y - d.y},
                                    {p1.x + d.x, p1.y + d.y}};
        FixedQuad(t, quad);
    }
    for (int end = 0; end < 2; end++) {
        // Bit 1 asks for the disc at the start and bit 2 for the one at the end; p0 moves to p1
        // after the first pass.
        if (flags & (end + 1))
            Disc(t, (p0.x + (kOne >> 1)) >> kShift, (p0.y + (kOne >> 1)) >> kShift,
                 (half + (kOne >> 1)) >> kShift);
        p0 = p1;
    }
}

int PolylinesWindow(const vxCoveragePlane *window, int32_t x, int32_t y, int32_t planeWidth,
                    int32_t planeHeight, const vxCoveragePoint *points, int32_t count, int32_t closed,
                    int32_t thickness)
{
    // The window must lie wholly inside the plane. The sums are widened to 64 bits so that a large
    // x or y cannot overflow and pass.
    if (!PlaneValid(window) || !PointsValid(points, count) || thickness < 2 ||
        thickness > VX_COVERAGE_MAX_THICKNESS || planeWidth < 1 || planeHeight < 1 || x < 0 || y < 0 ||
        int64_t{x} + window->width > planeWidth || int64_t{y} + window->height > planeHeight)
        return -1;
    const WindowTarget target{window->pixels, window->bytesPerRow, x,          y,
                              window->width,  window->height,      planeWidth, planeHeight};
    auto fixed = [&](int32_t i) {
        return FixedPoint{int64_t{points[i].x} * kOne, int64_t{points[i].y} * kOne};
    };
    // Each point gets one disc. An open outline starts with both ends and then adds end discs
    // only; a closed one starts with the segment from the last point to the first, whose start
    // disc comes with the final segment.
    int flags = closed ? 2 : 3;
    FixedPoint p0 = fixed(closed ? count - 1 : 0);
    for (int32_t i = closed ? 0 : 1; i < count; i++) {
        const FixedPoint p = fixed(i);
        ThickSegment(target, p0, p, thickness, flags);
        p0 = p;
        flags = 2;
    }
    return 0;
}

const vxCoverageOps Operations = {VX_COVERAGE_MODULE_VERSION, FillPoly, Polylines, Line, PolylinesWindow};

} // namespace

// Default visibility keeps the entry point exported when a build hides symbols. The table is
// static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const vxCoverageOps *vxCoverageModule(void)
{
    return &Operations;
}
