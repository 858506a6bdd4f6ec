// Anti-aliased coverage of an outline in one pass: flattening, accumulation of the lines'
// signed areas, and the row sums with the fill rule.
#include "text/vector/outline_coverage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace
{

// Curves become lines no further than this from them (pixels).
constexpr double Tolerance = 0.05;
constexpr int MaxPieces = 256;

// A position within the columns [0, width]; NaN counts as 0.
double Column(double x, double width)
{
    return x >= width ? width : x > 0 ? x : 0;
}

// Cells are marked in blocks of this many columns, so that a row's sum can pass over the
// blocks no piece touched (adding their zeros changes no sum).
constexpr int kBlock = 64;

struct Accumulator {
    std::vector<float> cells;     // (width + 2) per row: the pixel's own share, then the rest of the row's
    std::vector<uint8_t> touched; // per row, one flag per block of cells written
    size_t blocks = 0;            // blocks per row
    int32_t width = 0;
    int32_t top = 0, rows = 0; // the strip of rows kept
    double x = 0, y = 0;       // the pen, in pixels

    bool Reaches(double lowest, double highest) const { return highest > top && lowest < top + rows; }

    // A piece inside the plane's columns [0, width].
    void Piece(double x0, double y0, double x1, double y1)
    {
        if (y0 == y1) return;
        const float dir = y0 < y1 ? 1.0f : -1.0f;
        if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
        const int32_t bottom = top + rows;
        if (y1 <= top || y0 >= bottom) return;
        const double dxdy = (x1 - x0) / (y1 - y0);
        // A piece too flat for its slope to be a number covers nothing of any row.
        if (!std::isfinite(dxdy)) return;
        double px = x0;
        if (y0 < top) px += (top - y0) * dxdy, y0 = top;
        const size_t stride = size_t(width) + 2;
        const int last = int(std::min<double>(bottom, std::ceil(y1)));
        for (int row = int(y0); row < last; row++) {
            float *line = cells.data() + size_t(row - top) * stride;
            uint8_t *marks = touched.data() + size_t(row - top) * blocks;
            const double dy = std::min<double>(row + 1, y1) - std::max<double>(row, y0);
            const double xnext = px + dxdy * dy;
            const float d = float(dy) * dir;
            // The ends lie in the columns [0, width]; the steps along a steep, far-reaching
            // piece may round past them, and never index outside the row.
            const double w = width;
            const double from = Column(px, w), to = Column(xnext, w);
            const double a = std::min(from, to), b = std::max(from, to);
            const double aFloor = std::floor(a), bCeil = std::ceil(b);
            const int ai = int(aFloor), bi = int(bCeil);
            for (int block = ai / kBlock, lastBlock = (bi + 1) / kBlock; block <= lastBlock; block++)
                marks[block] = 1;
            if (bi <= ai + 1) {
                // Within one column: the part right of the line's middle is covered.
                const float middle = float(0.5 * (from + to) - aFloor);
                line[ai] += d - d * middle;
                line[ai + 1] += d * middle;
            } else {
                const double s = 1.0 / (b - a);
                const double af = a - aFloor;
                const double a0 = 0.5 * s * (1 - af) * (1 - af);
                const double bf = b - bCeil + 1;
                const double am = 0.5 * s * bf * bf;
                line[ai] += float(d * a0);
                if (bi == ai + 2) {
                    line[ai + 1] += float(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - af);
                    line[ai + 1] += float(d * (a1 - a0));
                    for (int i = ai + 2; i < bi - 1; i++)
                        line[i] += float(d * s);
                    const double a2 = a1 + (bi - ai - 3) * s;
                    line[bi - 1] += float(d * (1 - a2 - am));
                }
                line[bi] += float(d * am);
            }
            px = xnext;
        }
    }

    // A line from the pen: what lies left or right of the plane runs along its edge there,
    // which covers the same of what is inside.
    void Line(double x1, double y1)
    {
        const double x0 = x, y0 = y;
        x = x1, y = y1;
        if ((y0 <= top && y1 <= top) || (y0 >= top + rows && y1 >= top + rows)) return;
        const double w = width;
        double cuts[4] = {0, 1, 1, 1};
        int n = 1;
        for (double edge : {0.0, w})
            if ((x0 < edge) != (x1 < edge) && x0 != x1) {
                const double t = (edge - x0) / (x1 - x0);
                if (t > 0 && t < 1) cuts[n++] = t;
            }
        if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
        cuts[n] = 1;
        for (int i = 0; i < n; i++) {
            const double t0 = cuts[i], t1 = cuts[i + 1];
            double ax = x0 + (x1 - x0) * t0, bx = x0 + (x1 - x0) * t1;
            const double ay = y0 + (y1 - y0) * t0, by = y0 + (y1 - y0) * t1;
            ax = std::clamp(ax, 0.0, w), bx = std::clamp(bx, 0.0, w);
            Piece(ax, ay, bx, by);
        }
    }
};

double Px(FT_Pos v)
{
    return double(v) / 64.0;
}

Accumulator &Of(void *user)
{
    return *static_cast<Accumulator *>(user);
}

int MoveTo(const FT_Vector *to, void *user)
{
    Accumulator &a = Of(user);
    a.x = Px(to->x), a.y = Px(to->y);
    return 0;
}

int LineTo(const FT_Vector *to, void *user)
{
    Of(user).Line(Px(to->x), Px(to->y));
    return 0;
}

int Pieces(double bend)
{
    // Uniform steps keep within the tolerance when n^2 >= bend / (8 tolerance) per degree.
    const double n = std::ceil(std::sqrt(bend / Tolerance));
    return n < 1 || !std::isfinite(n) ? 1 : int(std::min<double>(n, MaxPieces));
}

int ConicTo(const FT_Vector *control, const FT_Vector *to, void *user)
{
    Accumulator &a = Of(user);
    const double x0 = a.x, y0 = a.y, x1 = Px(control->x), y1 = Px(control->y), x2 = Px(to->x), y2 = Px(to->y);
    const int n = Pieces(0.25 * std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2));
    for (int i = 1; i < n; i++) {
        const double t = double(i) / n, u = 1 - t;
        a.Line(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
    }
    a.Line(x2, y2);
    return 0;
}

int CubicTo(const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user)
{
    Accumulator &a = Of(user);
    const double x0 = a.x, y0 = a.y, x1 = Px(control1->x), y1 = Px(control1->y);
    const double x2 = Px(control2->x), y2 = Px(control2->y), x3 = Px(to->x), y3 = Px(to->y);
    // A curve lies within its control points: one wholly above or below the strip is skipped.
    if (!a.Reaches(std::min({y0, y1, y2, y3}), std::max({y0, y1, y2, y3}))) {
        a.x = x3, a.y = y3;
        return 0;
    }
    const double bend = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                                 std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    const int n = Pieces(0.75 * bend);
    for (int i = 1; i < n; i++) {
        const double t = double(i) / n, u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        a.Line(b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3, b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3);
    }
    a.Line(x3, y3);
    return 0;
}

} // namespace

FT_Error RenderOutlineCoverage(const FT_Outline *outline, uint8_t *plane, int32_t bytesPerRow, int32_t width,
                               int32_t height)
{
    return RenderOutlineCoverageWindow(outline, width, height, 0, 0, width, height, plane, bytesPerRow);
}

FT_Error RenderOutlineCoverageWindow(const FT_Outline *outline, int32_t planeWidth, int32_t planeHeight,
                                     int32_t x, int32_t y, int32_t width, int32_t height, uint8_t *window,
                                     int32_t bytesPerRow)
{
    if (!outline || !window || planeWidth < 1 || planeHeight < 1 || width < 1 || height < 1 || x < 0 ||
        y < 0 || x > planeWidth - width || y > planeHeight - height || bytesPerRow < width)
        return FT_Err_Invalid_Argument;
    try {
        // The strips, and every sum, are those of the whole plane: the window's pixels come out
        // the same to the last bit, whatever part of the plane it is.
        const size_t stride = size_t(planeWidth) + 2;
        const int32_t strip =
            int32_t(std::clamp<int64_t>(kOutlineCoverageStripPixels / int64_t(stride), 1, planeHeight));
        Accumulator a;
        a.width = planeWidth;
        a.cells.resize(stride * size_t(strip));
        a.blocks = (stride + kBlock - 1) / kBlock;
        a.touched.resize(a.blocks * size_t(strip));
        static const FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        const bool evenOdd = (outline->flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
        const int32_t right = x + width;
        for (int32_t top = y / strip * strip; top < y + height; top += strip) {
            a.top = top;
            a.rows = std::min(strip, planeHeight - top);
            // Each contour ends where it began: the walk closes it with a line.
            if (FT_Error error = FT_Outline_Decompose(const_cast<FT_Outline *>(outline), &funcs, &a))
                return error;
            const int32_t first = std::max(top, y), last = std::min(top + a.rows, y + height);
            for (int32_t row = first; row < last; row++) {
                const float *line = a.cells.data() + size_t(row - top) * stride;
                const uint8_t *marks = a.touched.data() + size_t(row - top) * a.blocks;
                uint8_t *to = window + ptrdiff_t(row - y) * bytesPerRow;
                float sum = 0;
                // Left of the window only the touched blocks add anything, in the same order.
                for (int32_t block = 0; int64_t{block} * kBlock < x; block++) {
                    if (!marks[block]) continue;
                    for (int32_t column = block * kBlock, end = std::min(column + kBlock, x); column < end;
                         column++)
                        sum += line[column];
                }
                for (int32_t column = x; column < right; column++) {
                    sum += line[column];
                    float c = std::fabs(sum);
                    if (evenOdd) {
                        c = std::fmod(c, 2.0f);
                        if (c > 1) c = 2 - c;
                    }
                    // Uncovered pixels keep what the plane held, as with FreeType.
                    if (const auto v = uint8_t(std::min(255.0f, c * 256.0f))) to[column - x] = v;
                }
            }
            // Back to zeros for the next strip: only the blocks written.
            for (int32_t row = 0; row < a.rows; row++) {
                uint8_t *marks = a.touched.data() + size_t(row) * a.blocks;
                float *line = a.cells.data() + size_t(row) * stride;
                for (size_t block = 0; block < a.blocks; block++)
                    if (marks[block]) {
                        const size_t from = block * kBlock, to = std::min(from + kBlock, stride);
                        std::fill(line + from, line + to, 0.0f);
                        marks[block] = 0;
                    }
            }
        }
        return FT_Err_Ok;
    } catch (const std::bad_alloc &) {
        return FT_Err_Out_Of_Memory;
    }
}
