// Coefficients, result sizes and the resampling loop of the distortion engine.
#include "gfx/distort/distort.h"

#include "common/memory.h"
#include "common/number_conversions.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Warps a picture by mapping each result pixel back into the source and sampling there.
// GenerateDistortCoefficients checks the request and turns the method's arguments into
// coefficients of that backward mapping, along with the result's origin and size. DistortPixels
// then needs the same request with those coefficients and both images described; it copies single
// pixels, or when smoothing averages an ellipse of source pixels and falls back to interpolation.
// DistortBitMap runs the whole sequence on bitmaps: coefficients first, because they decide the
// size to allocate, then locking, resampling, unlocking and handing over the results.
constexpr double PI = 3.141592653589793;
constexpr double EPSILON = 0.000001;

double Nearest(double x)
{
    // Halves go up: 2.5 gives 3 and -0.5 gives 0.
    return std::floor(x + 0.5);
}

// x minus its nearest whole number.
double Wrap(double x)
{
    // The result lies from -0.5 up to but not including 0.5: 0.75 gives -0.25. Applied to an angle
    // in turns, it picks the shorter way round.
    return x - Nearest(x);
}

// A position within solver noise of a whole number is that number, so that a mapping that
// is the identity up to rounding takes each pixel from its own place, not its neighbour.
double SnapNoise(double x)
{
    double n = std::nearbyint(x);
    // For example 6.9999999999 becomes 7, so a later floor gives 7 and not 6.
    return std::fabs(x - n) < 1e-9 ? n : x;
}

// ---- Pixels --------------------------------------------------------------------------------

uint32_t ReadRGB(const DistortImage *image, int x, int y)
{
    // The row length counts pixels, not bytes, and y is widened first so that large pictures do
    // not overflow. The caller must have checked that x and y lie inside.
    auto *p = static_cast<const uint8_t *>(image->pixels) +
              int64_t{image->bytesPerPixel} * (x + int64_t{y} * image->rowLength);
    switch (image->bytesPerPixel) {
    case 2:
        // The top byte is dropped because alpha is taken from the separate plane.
        return PixelFormatToARGB(*reinterpret_cast<const uint16_t *>(p), image->pixelFormat, 0) & 0xFFFFFF;
    case 3:
        if (image->pixelFormat == PIXFMT_BGR24) return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    case 4:
        return PixelFormatToARGB(*reinterpret_cast<const uint32_t *>(p), image->pixelFormat, 0) & 0xFFFFFF;
    default:
        return 0;
    }
}

void WriteRGB(DistortImage *image, int x, int y, uint32_t rgb)
{
    auto *p = static_cast<uint8_t *>(image->pixels) +
              int64_t{image->bytesPerPixel} * (x + int64_t{y} * image->rowLength);
    // The converted value serves the 2- and 4-byte formats; 3-byte pixels are stored straight from
    // rgb in the format's byte order.
    uint32_t value = ARGBToPixelFormat(rgb, image->pixelFormat, 0);
    switch (image->bytesPerPixel) {
    case 2:
        *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(value);
        break;
    case 3:
        if (image->pixelFormat == PIXFMT_BGR24)
            p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = (rgb >> 16) & 0xFF;
        else
            p[0] = (rgb >> 16) & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = rgb & 0xFF;
        break;
    case 4:
        *reinterpret_cast<uint32_t *>(p) = value;
        break;
    default:
        break;
    }
}

bool Inside(const DistortImage *image, int64_t x, int64_t y)
{
    // Takes 64-bit coordinates so that far-off positions are compared as they are, without first
    // being cut to 32 bits.
    return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

// Colour and alpha of a source pixel; outside the source or cleared in its mask it is
// transparent black.
void SourcePixel(const DistortImage *image, int64_t x, int64_t y, double *rgba)
{
    // The bounds test must come first, since the mask lookup is valid for inside positions alone.
    if (!Inside(image, x, y) || (image->mask && !MaskBit(image->mask + y * image->maskBytesPerRow, x))) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    uint32_t c = ReadRGB(image, static_cast<int>(x), static_cast<int>(y));
    rgba[0] = (c >> 16) & 0xFF, rgba[1] = (c >> 8) & 0xFF, rgba[2] = c & 0xFF;
    rgba[3] = image->alpha ? image->alpha[y * image->alphaBytesPerRow + x] : 255;
}

// Alpha and visibility take effect only where the result has the matching plane, so callers can
// pass both regardless.
void StoreResult(DistortImage *out, int x, int y, uint32_t rgb, int alpha, bool maskVisible)
{
    WriteRGB(out, x, y, rgb);
    if (out->alpha) out->alpha[int64_t{y} * out->alphaBytesPerRow + x] = static_cast<uint8_t>(alpha);
    if (out->mask) {
        uint8_t *row = out->mask + int64_t{y} * out->maskBytesPerRow;
        maskVisible ? SetMaskBit(row, x) : ClearMaskBit(row, x);
    }
}

int ToByte(double v)
{
    // Written as a negated comparison so that NaN also ends up as 0; converting NaN to int would
    // be undefined.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int>(v + 0.5);
}

// ---- Result sizes --------------------------------------------------------------------------

struct Box {
    // The bounds start inverted, so the first point added sets all four. A box that got no point
    // stays infinite and is refused by SetResultBox.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
    void Add(double x, double y)
    {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

// The result's origin and size from a bounding box; false when it cannot be a bitmap.
bool SetResultBox(DistortRequest *r, const Box &box)
{
    if (!std::isfinite(box.minX) || !std::isfinite(box.maxX) || !std::isfinite(box.minY) ||
        !std::isfinite(box.maxY))
        return false;
    // Rounding noise of the solver must not add a row or column.
    double x0 = std::floor(box.minX + EPSILON), y0 = std::floor(box.minY + EPSILON);
    // With minX = -0.0000002 and maxX = 100.0000003 the origin is 0 and the width 100; without the
    // tolerance they would be -1 and 102.
    double w = std::ceil(box.maxX - EPSILON) - x0, h = std::ceil(box.maxY - EPSILON) - y0;
    // Checked before the casts below, because converting a double beyond the int range is
    // undefined.
    if (w > INT32_MAX || h > INT32_MAX) return false;
    r->resultX = x0, r->resultY = y0;
    r->resultWidth = std::max(1, static_cast<int>(w)), r->resultHeight = std::max(1, static_cast<int>(h));
    return true;
}

bool PerspectiveCoefficients(DistortRequest *r)
{
    const double *p = r->arguments;
    int n = r->argumentCount;
    // Each group of four numbers pairs a source point (u, v) with its result point (x, y). Four
    // pairs give the eight equations needed for eight unknowns; further pairs are fitted by least
    // squares.
    if (n < 16 || n % 4) return false;
    double **matrix = NewMatrix(8, 8), **vectors = NewMatrix(1, 8);
    if (!matrix || !vectors) {
        FreeMatrix(matrix, 8), FreeMatrix(vectors, 1);
        // The error code is already set, and the caller does not replace it with the usage error.
        r->error = ERR_MEM;
        return true;
    }
    for (int i = 0; i < n; i += 4) {
        double u = p[i], v = p[i + 1], x = p[i + 2], y = p[i + 3];
        // From u * (c6 x + c7 y + 1) = c0 x + c1 y + c2 follows an equation linear in the
        // coefficients: u = c0 x + c1 y + c2 - c6 x u - c7 y u. The row for v is built the same
        // way with c3 to c5.
        double termsU[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
        double termsV[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
        AddLeastSquaresTerms(matrix, vectors, termsU, &u, 8, 1);
        AddLeastSquaresTerms(matrix, vectors, termsV, &v, 8, 1);
    }
    bool solved = GaussJordanSolve(matrix, vectors, 8, 1);
    double *c = r->coefficients;
    if (solved) std::copy(vectors[0], vectors[0] + 8, c);
    FreeMatrix(matrix, 8), FreeMatrix(vectors, 1);
    if (!solved) return false;
    for (int i = 0; i < 8; i++)
        if (!std::isfinite(c[i])) return false;
    // Stores the denominator's sign at the first result point. DistortPixels uses it to tell the
    // visible side of the horizon from the mirrored one.
    c[8] = (c[6] * p[2] + c[7] * p[3] + 1) < 0 ? -1 : 1;
    double inverse[8];
    // The coefficients lead from result to source, so the inverse is needed to carry the source
    // corners into the result and find its extent.
    InvertPerspectiveCoefficients(c, inverse);
    Box box;
    const double corners[4][2] = {{0, 0},
                                  {double(r->source.width), 0},
                                  {0, double(r->source.height)},
                                  {double(r->source.width), double(r->source.height)}};
    for (const auto &k : corners) {
        double d = inverse[6] * k[0] + inverse[7] * k[1] + 1;
        // A corner that falls on the horizon would divide by zero; it is placed with a divisor of
        // 1.
        if (std::fabs(d) <= EPSILON) d = 1;
        box.Add((inverse[0] * k[0] + inverse[1] * k[1] + inverse[2]) / d,
                (inverse[3] * k[0] + inverse[4] * k[1] + inverse[5]) / d);
    }
    return SetResultBox(r, box);
}

// Arguments in order: arc angle in degrees, rotation in degrees, outer radius, inner radius. Until
// the box is computed c[1] holds the angle and c[3] the thickness of the ring; afterwards both
// become scales.
bool ArcCoefficients(DistortRequest *r)
{
    const double *p = r->arguments;
    int n = r->argumentCount;
    double *c = r->coefficients;
    if (n > 4) return false;
    if (n >= 1 && p[0] < EPSILON) return false;
    if (n >= 3 && p[2] < EPSILON) return false;
    double w = r->source.width, h = r->source.height;
    // With y pointing down, -90 degrees is up, so an unrotated arc has its middle at the top.
    c[0] = -PI / 2;
    if (n >= 2) c[0] += p[1] * PI / 180;
    c[0] = Wrap(c[0] / (2 * PI)) * 2 * PI;
    c[1] = n >= 1 ? p[0] * PI / 180 : PI / 2;
    c[3] = h - 1;
    // Places the ring so that its middle line is as long as the source is wide. For 200 x 101 and
    // the default 90 degrees the middle radius is 127.3 and the outer one 177.3.
    c[2] = w / c[1] + c[3] / 2;
    if (n >= 3) {
        // With the outer radius alone, the thickness is scaled in proportion. This reads the
        // computed radius, so it must precede the assignment to c[2].
        c[3] = n >= 4 ? p[2] - p[3] : c[3] * p[2] / c[2];
        c[2] = p[2];
    }
    c[4] = (w - 1) / 2;
    Box box;
    double a0 = c[0] - c[1] / 2, a1 = c[0] + c[1] / 2;
    for (double radius : {c[2], c[2] - c[3]}) {
        box.Add(radius * std::cos(a0), radius * std::sin(a0));
        box.Add(radius * std::cos(a1), radius * std::sin(a1));
        // An arc's outermost points are its ends or the places where it crosses an axis, so each
        // multiple of 90 degrees inside it is added. The default arc from -135 to -45 degrees adds
        // just -90.
        for (double q = std::ceil(a0 / (PI / 2)) * (PI / 2); q < a1; q += PI / 2)
            box.Add(radius * std::cos(q), radius * std::sin(q));
    }
    if (!SetResultBox(r, box)) return false;
    // The angles are no longer needed, so c[1] becomes source columns per full turn (200 columns
    // over 90 degrees give 800) and c[3] source rows per unit of radius.
    c[1] = w * 2 * PI / c[1];
    c[3] = h / c[3];
    // A ring of zero thickness makes the division infinite and is refused here.
    return std::isfinite(c[3]);
}

bool PolarCoefficients(DistortRequest *r)
{
    const double *p = r->arguments;
    int n = r->argumentCount;
    double *c = r->coefficients;
    // Arguments in order: outer radius, inner radius, centre x and y, start and end angle in
    // degrees. Three are refused because the centre needs both numbers.
    if (n > 6 || n == 3) return false;
    double w = r->source.width, h = r->source.height;
    c[0] = n >= 1 ? p[0] : 0;
    c[1] = n >= 2 ? p[1] : 0;
    c[2] = n >= 4 ? p[2] : w / 2, c[3] = n >= 4 ? p[3] : h / 2;
    c[4] = n >= 5 ? p[4] * PI / 180 : -PI;
    c[5] = n >= 6 ? p[5] * PI / 180 : c[4];
    // Equal angles, which is also the result of giving a start angle alone, mean a full turn and
    // not an empty range.
    if (std::fabs(c[5] - c[4]) < EPSILON) c[5] = c[4] + 2 * PI;
    if (c[0] < EPSILON) {
        if (c[0] == 0) {
            // Radius 0 asks for the largest circle around the centre that fits the source, and -1
            // for one reaching the farthest corner. For 100 x 60 with the default centre these are
            // 30 and 58.3. Other negative values stay and fail the test below, as does a centre on
            // the edge with radius 0.
            c[0] = std::min({c[2], c[3], w - c[2], h - c[3]});
        } else if (c[0] == -1) {
            double dx = std::max(c[2], w - c[2]), dy = std::max(c[3], h - c[3]);
            c[0] = std::sqrt(dx * dx + dy * dy);
        }
        if (!(c[0] >= EPSILON)) return false;
    }
    if (c[1] < -EPSILON || !(c[0] > c[1])) return false;
    // Source columns per radian and source rows per unit of radius; the tests above keep both
    // divisors from being zero.
    c[6] = w / (c[5] - c[4]);
    c[7] = h / (c[0] - c[1]);
    double side = std::ceil(2 * c[0] - EPSILON);
    if (side > INT32_MAX) return false;
    r->resultX = c[2] - c[0], r->resultY = c[3] - c[0];
    r->resultWidth = r->resultHeight = std::max(1, static_cast<int>(side));
    return true;
}

bool BarrelCoefficients(DistortRequest *r)
{
    const double *p = r->arguments;
    int n = r->argumentCount;
    double *c = r->coefficients;
    // Four numbers are one polynomial for both axes and eight are one for each axis; six and ten
    // add the centre after them.
    if (n != 4 && n != 6 && n != 8 && n != 10) return false;
    // Scales the radius so that 1 is half the shorter side: for 200 x 100 s is 0.02 and a radius
    // of 50 counts as 1. Folding the powers of s into the coefficients lets the pixel loop use
    // plain pixel distances.
    double w = r->source.width, h = r->source.height, s = 2 / std::min(w, h);
    const double scale[4] = {s * s * s, s * s, s, 1};
    for (int i = 0; i < 4; i++) {
        c[i] = p[i] * scale[i];
        c[4 + i] = n >= 8 ? p[4 + i] * scale[i] : c[i];
    }
    int centre = n == 6 ? 4 : n == 10 ? 8 : -1;
    c[8] = centre >= 0 ? p[centre] : (w - 1) / 2;
    c[9] = centre >= 0 ? p[centre + 1] : (h - 1) / 2;
    r->resultX = r->resultY = 0;
    r->resultWidth = r->source.width, r->resultHeight = r->source.height;
    return true;
}

} // namespace

// ---- Matrices ------------------------------------------------------------------------------

double **NewMatrix(int rows, int columns)
{
    if (rows <= 0 || columns <= 0) return nullptr;
    auto **m = static_cast<double **>(MemAlloc(sizeof(double *) * size_t(rows), 1));
    if (!m) return nullptr;
    for (int i = 0; i < rows; i++) {
        m[i] = static_cast<double *>(MemAlloc(sizeof(double) * size_t(columns), 1));
        if (!m[i]) {
            // Only the first i rows exist at this point, so just those are released with the row
            // table.
            FreeMatrix(m, i);
            return nullptr;
        }
    }
    return m;
}

// The row count must be the one given to NewMatrix, since it is not stored with the matrix.
void FreeMatrix(double **matrix, int rows)
{
    if (!matrix) return;
    for (int i = 0; i < rows; i++)
        MemFree(matrix[i]);
    MemFree(matrix);
}

// Gauss-Jordan elimination in place with full pivoting. On success the matrix holds its inverse
// and each vectors[k], a right-hand side on entry, holds its solution. On failure both may be left
// partly changed.
bool GaussJordanSolve(double **matrix, double **vectors, int rank, int vectorCount)
{
    if (rank <= 0) return false;
    auto *columns = static_cast<int *>(MemAlloc(sizeof(int) * size_t(rank), 1));
    auto *rows = static_cast<int *>(MemAlloc(sizeof(int) * size_t(rank), 1));
    auto *pivots = static_cast<int *>(MemAlloc(sizeof(int) * size_t(rank), 1));
    bool ok = columns && rows && pivots;
    for (int i = 0; ok && i < rank; i++) {
        double largest = 0;
        int row = 0, column = 0;
        for (int j = 0; ok && j < rank; j++) {
            if (pivots[j] == 1) continue;
            for (int k = 0; k < rank; k++) {
                if (pivots[k] == 0) {
                    // Accepting equality lets an all-zero remainder still choose an unused cell,
                    // so that the zero pivot test below reports the matrix as singular.
                    if (std::fabs(matrix[j][k]) >= largest)
                        largest = std::fabs(matrix[j][k]), row = j, column = k;
                } else if (pivots[k] > 1) {
                    ok = false;
                    break;
                }
            }
        }
        if (!ok) break;
        // If no cell passed the comparison, as with NaN, row and column are still 0, and a second
        // use of column 0 is refused here.
        if (++pivots[column] > 1) {
            ok = false;
            break;
        }
        // Brings the pivot onto the diagonal by swapping row pointers; the right-hand sides must
        // follow or they would belong to other equations.
        if (row != column) {
            std::swap(matrix[row], matrix[column]);
            for (int k = 0; k < vectorCount; k++)
                std::swap(vectors[k][row], vectors[k][column]);
        }
        rows[i] = row, columns[i] = column;
        if (matrix[column][column] == 0) {
            ok = false;
            break;
        }
        double scale = 1 / matrix[column][column];
        // Putting 1 here before scaling leaves 1 / pivot in the cell, which builds the inverse in
        // the matrix's own storage. A 1 x 1 matrix of 4 with right-hand side 8 ends as 0.25 and 2.
        matrix[column][column] = 1;
        for (int j = 0; j < rank; j++)
            matrix[column][j] *= scale;
        for (int k = 0; k < vectorCount; k++)
            vectors[k][column] *= scale;
        for (int j = 0; j < rank; j++) {
            if (j == column) continue;
            double factor = matrix[j][column];
            // The same device: the cell is cleared after its factor is saved, so the subtraction
            // leaves the inverse's entry there.
            matrix[j][column] = 0;
            for (int k = 0; k < rank; k++)
                matrix[j][k] -= matrix[column][k] * factor;
            for (int k = 0; k < vectorCount; k++)
                vectors[k][j] -= vectors[k][column] * factor;
        }
    }
    // Row swaps have left the inverse's columns permuted; undoing them in reverse order restores
    // it. The solutions are already in order.
    for (int j = rank - 1; ok && j >= 0; j--) {
        if (columns[j] == rows[j]) continue;
        for (int i = 0; i < rank; i++)
            std::swap(matrix[i][rows[j]], matrix[i][columns[j]]);
    }
    MemFree(columns), MemFree(rows), MemFree(pivots);
    return ok;
}

// Adds one equation to the normal equations, so matrix and vectors must be zero before the first
// call. Terms {2, 1} with result 5 add {4, 2} and {2, 1} to the matrix rows and {10, 5} to the
// vector.
void AddLeastSquaresTerms(double **matrix, double **vectors, const double *terms, const double *results,
                          int rank, int vectorCount)
{
    for (int i = 0; i < rank; i++)
        for (int j = 0; j < rank; j++)
            matrix[i][j] += terms[i] * terms[j];
    for (int k = 0; k < vectorCount; k++)
        for (int i = 0; i < rank; i++)
            vectors[k][i] += results[k] * terms[i];
}

void InvertPerspectiveCoefficients(const double *c, double *inverse)
{
    // The inverse is the adjugate matrix divided by its last element, which this expression is, so
    // that its constant term becomes 1 again. A shift of c[2] = 5 thus inverts to -5. If the
    // element is 0, the whole inverse becomes 0 and not infinite.
    double determinant = c[0] * c[4] - c[1] * c[3];
    double d = determinant != 0 ? 1 / determinant : 0;
    inverse[0] = d * (c[4] - c[7] * c[5]);
    inverse[1] = d * (c[7] * c[2] - c[1]);
    inverse[2] = d * (c[1] * c[5] - c[4] * c[2]);
    inverse[3] = d * (c[6] * c[5] - c[3]);
    inverse[4] = d * (c[0] - c[6] * c[2]);
    inverse[5] = d * (c[3] * c[2] - c[0] * c[5]);
    inverse[6] = d * (c[3] * c[7] - c[6] * c[4]);
    inverse[7] = d * (c[6] * c[1] - c[0] * c[7]);
}

// ---- Sampling ------------------------------------------------------------------------------

void InitResampleFilter(ResampleFilter *filter, int64_t sourcePixels)
{
    // The index stands for a squared distance, so an exponential in it is a Gaussian in the
    // distance itself, starting at weight 1 in the centre.
    for (int i = 0; i < RESAMPLE_WEIGHTS; i++)
        filter->weights[i] = std::exp(-i * 0.0027076061740622863);
    filter->sourcePixels = sourcePixels;
    filter->A = filter->B = filter->C = filter->F = 0;
    filter->uLimit = filter->vLimit = filter->slope = 0;
    filter->tooSmall = filter->tooLarge = 0;
}

// The arguments are du/dx, du/dy, dv/dx and dv/dy, the source step per result pixel. They define
// the ellipse A u² + B u v + C v² = F around the sample point. The added 1 in A and C keeps it
// from collapsing where the mapping hardly moves. When a flag is set the limits may be stale, so
// callers must test the flags first.
void SetResampleEllipse(ResampleFilter *filter, double a, double b, double c, double d)
{
    filter->A = c * c + d * d + 1;
    filter->C = a * a + b * b + 1;
    filter->B = -2 * (a * c + b * d);
    filter->F = filter->A * filter->C - filter->B * filter->B / 4;
    filter->tooSmall = filter->tooLarge = 0;
    // Up to solver noise, F = 4 is the identity's ellipse.
    if (!(filter->F > 4 + 1e-9)) {
        filter->tooSmall = 1;
        return;
    }
    if (!(filter->F <= 1000000)) {
        filter->tooLarge = 1;
        return;
    }
    // vLimit is the ellipse's half height and uLimit its half width along a row, each with one
    // pixel to spare; slope shifts the row's middle as v changes. Halving a picture (a = d = 2)
    // gives A = C = 5, F = 25 and limits of 3.24.
    filter->vLimit = std::sqrt(filter->A) + 1;
    filter->uLimit = std::sqrt(filter->F / filter->A) + 1;
    filter->slope = filter->B / (-2 * filter->A);
    // A region of more than 20 times the source's pixel count would cost too much per result
    // pixel, so it is left to interpolation.
    if (4 * filter->vLimit * filter->uLimit > 20.0 * double(filter->sourcePixels)) filter->tooLarge = 1;
}

void InterpolatePixel(const DistortImage *source, double u, double v, double *rgba)
{
    // Whole numbers mean pixel centres here, so the caller has already subtracted the half pixel.
    u = SnapNoise(u), v = SnapNoise(v);
    double x0 = std::floor(u), y0 = std::floor(v), fu = u - x0, fv = v - y0;
    int64_t x = DoubleToInt64Saturated(x0), y = DoubleToInt64Saturated(y0);
    double p[4][4];
    SourcePixel(source, x, y, p[0]);
    SourcePixel(source, x + 1, y, p[1]);
    SourcePixel(source, x, y + 1, p[2]);
    SourcePixel(source, x + 1, y + 1, p[3]);
    // At u = 10.25 and v = 4 the pixels in columns 10 and 11 of row 4 get 0.75 and 0.25, and the
    // row below gets 0.
    const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
    double alpha = 0;
    for (int i = 0; i < 4; i++)
        alpha += w[i] * p[i][3];
    // Colours are weighted by alpha so that hidden pixels do not darken their neighbours: opaque
    // 200 halfway to transparent black gives alpha 127.5 and still colour 200. The divisor of 1
    // avoids dividing by a vanishing alpha.
    double divisor = alpha <= EPSILON ? 1 : alpha;
    for (int ch = 0; ch < 3; ch++) {
        double sum = 0;
        for (int i = 0; i < 4; i++)
            sum += w[i] * p[i][ch] * p[i][3];
        rgba[ch] = sum / divisor;
    }
    rgba[3] = alpha;
}

void FreeDistortRequest(DistortRequest *request)
{
    // The coefficients are all the request owns; the arguments and image planes stay with the
    // caller. Clearing the pointer lets the request be generated again.
    MemFree(request->coefficients);
    request->coefficients = nullptr;
}

void GenerateDistortCoefficients(DistortRequest *r)
{
    r->error = 0;
    // An array from an earlier run is reused. It stays with the request even after an error, so
    // FreeDistortRequest is needed in either case.
    if (!r->coefficients) {
        r->coefficients = static_cast<double *>(MemAlloc(sizeof(double) * DISTORT_COEFFICIENTS, 1));
        if (!r->coefficients) {
            r->error = ERR_MEM;
            return;
        }
    }
    if (r->argumentCount < 0 || (r->argumentCount > 0 && !r->arguments) || r->source.width <= 0 ||
        r->source.height <= 0) {
        r->error = ERR_WRONGUSAGE;
        return;
    }
    for (int i = 0; i < r->argumentCount; i++)
        if (!std::isfinite(r->arguments[i])) {
            r->error = ERR_WRONGUSAGE;
            return;
        }
    bool ok = false;
    switch (r->method) {
    case DISTORT_PERSPECTIVE:
        ok = PerspectiveCoefficients(r);
        break;
    case DISTORT_ARC:
        ok = ArcCoefficients(r);
        break;
    case DISTORT_POLAR:
        ok = PolarCoefficients(r);
        break;
    case DISTORT_BARREL:
        ok = BarrelCoefficients(r);
        break;
    default:
        break;
    }
    // An unknown method leaves ok false and gets the usage error, while a memory error set by the
    // method is kept.
    if (!ok && !r->error) r->error = ERR_WRONGUSAGE;
}

void DistortPixels(DistortRequest *r)
{
    const double *c = r->coefficients;
    const DistortImage *src = &r->source;
    DistortImage *out = &r->destination;
    if (!c || !out->pixels) {
        r->error = ERR_WRONGUSAGE;
        return;
    }
    auto *filter = static_cast<ResampleFilter *>(MemAlloc(sizeof(ResampleFilter), 0));
    if (!filter) {
        r->error = ERR_MEM;
        return;
    }
    InitResampleFilter(filter, int64_t{src->width} * src->height);
    double perspectiveMax = std::max(std::fabs(c[6]), std::fabs(c[7]));
    for (int j = 0; j < out->height; j++) {
        for (int i = 0; i < out->width; i++) {
            // Samples at the pixel's centre, moved by the result's origin into the coordinates the
            // coefficients were made for.
            double x = i + 0.5 + r->resultX, y = j + 0.5 + r->resultY;
            double u = 0, v = 0, a = 1, b = 0, cc = 0, d = 1;
            bool valid = true;
            switch (r->method) {
            case DISTORT_PERSPECTIVE: {
                double p = c[6] * x + c[7] * y + 1;
                double U = c[0] * x + c[1] * y + c[2], V = c[3] * x + c[4] * y + c[5];
                // Valid points have a denominator of the same sign as the first control point. One
                // step along an axis changes p by at most perspectiveMax, so the next line also
                // admits points less than about half a pixel beyond the horizon.
                valid = c[8] * p >= 0;
                if (2 * std::fabs(p) < perspectiveMax) valid = valid || 0.5 - c[8] * p / perspectiveMax > 0;
                if (valid && p != 0) {
                    u = U / p, v = V / p;
                    double p2 = p * p;
                    // The partial derivatives of U / p and V / p by the quotient rule; they shape
                    // the sampling ellipse.
                    a = (c[0] * p - U * c[6]) / p2, b = (c[1] * p - U * c[7]) / p2;
                    cc = (c[3] * p - V * c[6]) / p2, d = (c[4] * p - V * c[7]) / p2;
                } else {
                    valid = false;
                }
                break;
            }
            case DISTORT_ARC: {
                // t is the signed part of a turn from the arc's middle. With 800 columns per turn
                // and a width of 200, 45 degrees clockwise gives t = 0.125 and u = 200, the right
                // edge. The outer radius maps to v = 0.
                double t = Wrap((std::atan2(y, x) - c[0]) / (2 * PI)), radius = std::hypot(x, y);
                u = t * c[1] + c[4] + 0.5, v = (c[2] - radius) * c[3];
                a = radius > EPSILON ? c[1] / (2 * PI * radius) : 2.0 * out->width, b = cc = 0, d = c[3];
                break;
            }
            case DISTORT_POLAR: {
                double dx = x - c[2], dy = y - c[3];
                // Swapping the usual atan2 order makes 0 point down, so the default range from
                // -180 to 180 degrees has its seam at the top. The range's middle angle lands on
                // the middle source column.
                double t = Wrap((std::atan2(dx, dy) - (c[4] + c[5]) / 2) / (2 * PI)),
                       radius = std::hypot(dx, dy);
                u = t * 2 * PI * c[6] + src->width / 2.0, v = (radius - c[1]) * c[7];
                a = radius > EPSILON ? c[6] / (2 * PI * radius) : 2.0 * out->width, b = cc = 0, d = c[7];
                break;
            }
            case DISTORT_BARREL: {
                double dx = x - c[8], dy = y - c[9], radius = std::sqrt(dx * dx + dy * dy);
                // The derivatives below divide by the radius, so the centre uses their limits, the
                // constant terms.
                if (radius <= EPSILON) {
                    u = c[8], v = c[9], a = c[3], b = cc = 0, d = c[7];
                } else {
                    double fx = ((c[0] * radius + c[1]) * radius + c[2]) * radius + c[3];
                    double fy = ((c[4] * radius + c[5]) * radius + c[6]) * radius + c[7];
                    // The polynomial's derivative divided by the radius. Multiplied by dx * dx or
                    // dx * dy it adds the change of the factor itself to the partial derivatives.
                    double gx = ((3 * c[0] * radius + 2 * c[1]) * radius + c[2]) / radius;
                    double gy = ((3 * c[4] * radius + 2 * c[5]) * radius + c[6]) / radius;
                    u = dx * fx + c[8], v = dy * fy + c[9];
                    a = gx * dx * dx + fx, b = gx * dx * dy, cc = gy * dx * dy, d = gy * dy * dy + fy;
                }
                break;
            }
            default:
                valid = false;
                break;
            }
            // Turns positions with centres at .5 into pixel indices: the first pixel's centre,
            // 0.5, becomes 0.
            u -= 0.5, v -= 0.5;
            if (!valid || !std::isfinite(u) || !std::isfinite(v)) {
                StoreResult(out, i, j, 0, 0, false);
                continue;
            }
            // Copies one source pixel with its own alpha and mask bit, without mixing; a position
            // outside is stored as cleared.
            auto plain = [&] {
                int64_t sx = DoubleToInt64Saturated(SnapNoise(u)), sy = DoubleToInt64Saturated(SnapNoise(v));
                if (!Inside(src, sx, sy)) {
                    StoreResult(out, i, j, 0, 0, false);
                    return;
                }
                bool visible = !src->mask || MaskBit(src->mask + sy * src->maskBytesPerRow, sx);
                int alpha = src->alpha ? src->alpha[sy * src->alphaBytesPerRow + sx] : 255;
                StoreResult(out, i, j, ReadRGB(src, int(sx), int(sy)), alpha, visible);
            };
            if (!r->smooth) {
                plain();
                continue;
            }
            SetResampleEllipse(filter, a, b, cc, d);
            double rgba[4] = {0, 0, 0, 0};
            bool done = false;
            if (!filter->tooSmall && !filter->tooLarge) {
                double du = std::sqrt(filter->C) + 1, dv = std::sqrt(filter->A) + 1;
                // The ellipse's bounding box misses the source completely, so the sample point is
                // outside too and plain stores a cleared pixel without the costly sum.
                if (u + du < 0 || u - du >= src->width || v + dv < 0 || v - dv >= src->height) {
                    plain();
                    continue;
                }
                double weightSum = 0, sums[4] = {0, 0, 0, 0};
                int counted = 0;
                int64_t rowFirst = DoubleToInt64Saturated(v - filter->vLimit);
                int64_t rowEnd = DoubleToInt64Saturated(v + filter->vLimit + 1);
                int64_t columns = DoubleToInt64Saturated(2 * filter->uLimit + 1);
                for (int64_t row = rowFirst; row < rowEnd; row++) {
                    double start = (static_cast<double>(row) - v) * filter->slope + u - filter->uLimit;
                    int64_t column = DoubleToInt64Saturated(start);
                    double dvv = static_cast<double>(row) - v;
                    for (int64_t k = 0; k < columns; k++, column++) {
                        double duu = static_cast<double>(column) - u;
                        // Scaled so that the ellipse's edge falls at RESAMPLE_WEIGHTS; values
                        // below it index the weight table and the rest of the row is outside the
                        // ellipse.
                        double q = (filter->A * duu * duu + filter->B * duu * dvv + filter->C * dvv * dvv) *
                                   RESAMPLE_WEIGHTS / filter->F;
                        if (!(q >= 0 && q < RESAMPLE_WEIGHTS)) continue;
                        double weight = filter->weights[static_cast<int>(q)], px[4];
                        // Positions outside the source bring alpha 0 but still add their weight,
                        // so alpha fades out at the picture's edge.
                        SourcePixel(src, column, row, px);
                        weightSum += weight;
                        for (int ch = 0; ch < 4; ch++)
                            sums[ch] += weight * px[ch];
                        counted++;
                    }
                }
                // Too few pixels or too little weight make the average unreliable; done stays
                // false and the pixel is interpolated below.
                if (counted > 3 && weightSum >= 1.0) {
                    for (int ch = 0; ch < 4; ch++)
                        rgba[ch] = sums[ch] / weightSum;
                    done = true;
                }
            }
            if (!done) InterpolatePixel(src, u, v, rgba);
            int alpha = ToByte(rgba[3]);
            uint32_t rgb = (uint32_t(ToByte(rgba[0])) << 16) | (uint32_t(ToByte(rgba[1])) << 8) |
                           uint32_t(ToByte(rgba[2]));
            // The mask follows the rounded alpha: 0.4 rounds to 0 and is hidden, 0.5 rounds to 1
            // and is visible.
            StoreResult(out, i, j, rgb, alpha, alpha != 0);
        }
    }
    MemFree(filter);
}

// ---- Bitmaps -------------------------------------------------------------------------------

namespace
{

// A plane that is not given leaves its fields null from the request's initialisation, which the
// sampling code takes as fully visible or opaque.
void DescribePlanes(DistortImage *image, BitMap *mask, BitMap *alpha)
{
    if (mask) {
        image->mask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
        image->maskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    }
    if (alpha) {
        image->alpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        image->alphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    }
}

// The size is passed separately because the area may be smaller than the bitmap. The pixel pointer
// is usable only while the lock is held.
void DescribeLock(DistortImage *image, const BitMapLock &lock, int width, int height)
{
    image->width = width, image->height = height;
    image->pixels = lock.pixels, image->rowLength = lock.rowLength;
    image->pixelFormat = lock.pixelFormat, image->bytesPerPixel = lock.bytesPerPixel;
}

} // namespace

ErrorCode DistortBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int method,
                        int argumentCount, const double *arguments, int smooth, BitMap **outBitMap,
                        BitMap **outMask, BitMap **outAlpha, int *outWidth, int *outHeight)
{
    // Planes smaller than the area would be read past their ends.
    if (!bitmap || width > bitmap->width || height > bitmap->height ||
        (mask && (width > mask->width || height > mask->height)) ||
        (alpha && (width > alpha->width || height > alpha->height)))
        return ERR_WRONGUSAGE;
    DistortRequest request{};
    request.method = method, request.argumentCount = argumentCount, request.arguments = arguments;
    request.smooth = smooth;
    // The source size must be set before the coefficients are made, since the default centres,
    // radii and result size derive from it.
    request.source.width = width, request.source.height = height;
    GenerateDistortCoefficients(&request);
    if (request.error) {
        FreeDistortRequest(&request);
        return request.error;
    }
    int w = request.resultWidth, h = request.resultHeight;
    // A warped picture can leave parts of its rectangle uncovered, so a source without planes
    // still gets one: alpha when smoothing, which can hold soft edges, otherwise a mask. Planes
    // that were given are carried over.
    bool wantAlpha = alpha || (!mask && smooth), wantMask = mask || (!alpha && !smooth);
    BitMap *result = PlaneBufferBytes(w, int64_t{w} * 4, h) ? NewBitMap(w, h, 0, nullptr) : nullptr;
    BitMap *resultMask = nullptr, *resultAlpha = nullptr;
    ErrorCode error = 0;
    if (!result)
        error = ERR_BITMAP;
    else if (wantMask && !(resultMask = NewMask(result, w, h, 1, nullptr, 0)))
        error = ERR_ALLOCMASK;
    else if (wantAlpha && !(resultAlpha = NewAlphaChannel(w, h, 1, nullptr, 0)))
        error = ERR_ALLOCALPHA;
    if (!error) {
        BitMapLock in{}, out{};
        bool lockedIn = LockBitMapPixels(bitmap, BMLOCK_READ, &in) != 0;
        // The second lock is tried only after the first succeeded, and the two flags make sure
        // that just the locks obtained are released, in reverse order.
        bool lockedOut = lockedIn && LockBitMapPixels(result, 0, &out) != 0;
        if (!lockedIn || !lockedOut) {
            error = ERR_LOCKBMAP;
        } else {
            DescribeLock(&request.source, in, width, height);
            DescribePlanes(&request.source, mask, alpha);
            DescribeLock(&request.destination, out, w, h);
            DescribePlanes(&request.destination, resultMask, resultAlpha);
            DistortPixels(&request);
            error = request.error;
        }
        if (lockedOut) UnlockBitMapPixels(&out);
        if (lockedIn) UnlockBitMapPixels(&in);
    }
    FreeDistortRequest(&request);
    if (error) {
        // On an error nothing is handed out, and the caller's output variables keep their values.
        DisposeBitMap(result), DisposeMask(resultMask), DisposeAlphaChannel(resultAlpha);
        return error;
    }
    *outBitMap = result;
    // Ownership of a plane passes to the caller if there is a place for it; otherwise the plane is
    // disposed of here so that it does not leak.
    if (outMask)
        *outMask = resultMask;
    else
        DisposeMask(resultMask);
    if (outAlpha)
        *outAlpha = resultAlpha;
    else
        DisposeAlphaChannel(resultAlpha);
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
    return 0;
}
