/*
 * Turns a command-line operation and its arguments into an engine call on a FilterImage. The
 * calling order is FindFilterOp, then ParseFilterArguments, then the run pointer of the entry
 * found. The parser enforces the number counts in Ops, and the run functions rely on that: they
 * index required numbers directly and use At for optional ones. Most operations change the bitmap
 * in place, while those that go through Distort swap in a new bitmap and alpha channel. Errors
 * travel as text, with an empty string meaning success.
 */
#include "filter_ops.h"

#include "gfx/distort/distort.h"
#include "gfx/draw/flood_fill.h"
#include "gfx/draw/gradient.h"
#include "gfx/filters/filters.h"
#include "gfx/kernels/geometric_bitmap.h"
#include "gfx/kernels/geometric_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace
{

using Numbers = std::vector<double>;

// An error code of zero gives the empty string, which callers take as success.
std::string Result(ErrorCode e)
{
    return e ? "failed with error " + std::to_string(e) : std::string();
}

// Clamps before the cast because converting a double outside the int range is undefined, and
// ParseNumber lets through values up to 4294967295. The cast drops the fraction towards zero, so
// 2.9 gives 2 and -2.9 gives -2.
int Int(double v)
{
    return int(std::clamp(v, -1e9, 1e9));
}

// Negative input becomes 0, as a negative double has no defined conversion to unsigned. The upper
// end relies on ParseNumber, whose limit of 4294967295 is the largest value that fits.
uint32_t Colour(double v)
{
    return v < 0 ? 0 : uint32_t(v);
}

// Reads an optional trailing number. Numbers are filled from the left, so giving a later one means
// giving those before it too.
double At(const Numbers &n, size_t i, double fallback)
{
    return i < n.size() ? n[i] : fallback;
}

// Read from the current bitmap at each call, so the size stays right after Distort has replaced
// the bitmap.
int W(const FilterImage *image)
{
    return image->bitmap->width;
}

int H(const FilterImage *image)
{
    return image->bitmap->height;
}

// ---- Colour filters ----

std::string Tint(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(TintBitMap(image->bitmap, 0, 0, W(image), H(image), Colour(n[0]), Int(n[1])));
}

std::string Grey(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(GrayBitMap(image->bitmap, W(image), H(image), Int(At(n, 0, 0)), nullptr));
}

std::string Invert(FilterImage *image, int, const Numbers &, bool)
{
    return Result(InvertBitMap(image->bitmap, W(image), H(image), nullptr));
}

std::string Solarize(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(SolarizeBitMap(image->bitmap, W(image), H(image), Int(n[0])));
}

// With two numbers the blue channel falls back to the first, not the second: 2 1.5 gives 2, 1.5,
// 2.
std::string Gamma(FilterImage *image, int, const Numbers &n, bool)
{
    // One number is used for all three channels.
    return Result(GammaBitMap(image->bitmap, W(image), H(image), n[0], At(n, 1, n[0]), At(n, 2, n[0])));
}

std::string Contrast(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(ContrastBitMap(image->bitmap, W(image), H(image), Int(n[0]), Int(At(n, 1, 1)), nullptr));
}

std::string Modulate(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(ModulateBitMap(image->bitmap, W(image), H(image), n[0], n[1], n[2]));
}

std::string Sepia(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(SepiaBitMap(image->bitmap, W(image), H(image), Int(n[0])));
}

std::string Normalize(FilterImage *image, int, const Numbers &, bool)
{
    return Result(NormalizeBitMap(image->bitmap, W(image), H(image), nullptr));
}

// ---- Convolution and painterly filters ----

template <int Mode> std::string Convolve(FilterImage *image, int, const Numbers &n, bool)
{
    // Mode is a template argument so that each kind has its own function with the plain signature
    // the run pointer needs.
    return Result(ConvolveBitMap(Mode, image->bitmap, image->alpha, W(image), H(image), n[0], n[1], nullptr));
}

std::string Charcoal(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(CharcoalBitMap(image->bitmap, image->alpha, W(image), H(image), n[0], n[1]));
}

std::string OilPaint(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(OilPaintBitMap(image->bitmap, W(image), H(image), n[0]));
}

// ---- Geometric kernels ----

std::string Swirl(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(SwirlBitMap(image->bitmap, nullptr, image->alpha, W(image), H(image), Int(n[0])));
}

std::string Ripple(FilterImage *image, int, const Numbers &n, bool)
{
    // The phase defaults to 0 and both centre values to 0.5. With four numbers the centre's X is
    // the given one and its Y stays 0.5.
    return Result(WaterRippleBitMap(image->bitmap, nullptr, image->alpha, W(image), H(image), n[0], n[1],
                                    At(n, 2, 0), At(n, 3, 0.5), At(n, 4, 0.5)));
}

std::string Pixelate(FilterImage *image, int, const Numbers &n, bool)
{
    return Result(PixelateBitMap(image->bitmap, nullptr, image->alpha, W(image), H(image), Int(n[0])));
}

// Locks a bitmap for the duration of an operation.
struct PixelLock {
    // Must stay declared before ok: members are initialised in declaration order, and the
    // initialiser of ok fills this structure. The other way round, the braces here would clear it
    // again after locking.
    BitMapLock lock{};
    bool ok;
    PixelLock(BitMap *bitmap, int flags) : ok(LockBitMapPixels(bitmap, flags, &lock)) {}
    // Unlocks only what was locked. Roll and Fill keep the object as a local, so their early error
    // returns release the bitmap as well.
    ~PixelLock()
    {
        if (ok) UnlockBitMapPixels(&lock);
    }
};

// The band of LENGTH lines after the position is folded back over the band before it, like a
// page curling at the position (rows, or columns when the flag is set).
std::string Roll(FilterImage *image, int, const Numbers &n, bool)
{
    const int position = Int(n[0]), length = Int(n[1]), columns = Int(At(n, 2, 0)) != 0;
    // The lower bound keeps the division by length below valid, and the upper one limits the size
    // of the curve table.
    if (length < 1 || length > 65536) return "the curl length must be 1 to 65536";
    PixelLock pixels(image->bitmap, 0);
    if (!pixels.ok) return "cannot lock the bitmap";
    const BitMapLock &l = pixels.lock;
    if (l.bytesPerPixel != 2 && l.bytesPerPixel != 4) return "roll needs 2 or 4 bytes per pixel";
    auto *from = static_cast<uint8_t *>(l.pixels);
    // The whole pixel area is copied first, so that the curl reads unchanged lines while it writes
    // to the bitmap. The row length counts pixels, hence the factor of bytes per pixel: 320 by 200
    // at 4 bytes copies 256000 bytes.
    std::vector<uint8_t> source(from,
                                from + size_t(l.rowLength) * size_t(l.height) * size_t(l.bytesPerPixel));
    // The attribute query returns the address as an integer. Without an alpha channel the pointer
    // stays null, and both alpha pointers of the job are then null too.
    auto *alpha = image->alpha ? reinterpret_cast<uint8_t *>(QueryBitMapAttr(image->alpha, BMATTR_ALPHA_DATA))
                               : nullptr;
    int alphaBpr = image->alpha ? int(QueryBitMapAttr(image->alpha, BMATTR_ALPHA_BPR)) : 0;
    std::vector<uint8_t> sourceAlpha;
    // The row count comes from the colour bitmap, so the alpha channel must have at least as many
    // rows.
    if (alpha) sourceAlpha.assign(alpha, alpha + size_t(alphaBpr) * size_t(l.height));
    // Spreads one full turn over the band, sampled at the middle of each step and running
    // downwards. For a length of 4 the step is about 1.571 and the table holds about 5.50, 3.93,
    // 2.36 and 0.79.
    const double step = 2 * std::numbers::pi / length;
    std::vector<double> curve(static_cast<size_t>(length));
    for (int i = 0; i < length; i++)
        curve[size_t(i)] = step * (length - 1 - i + 0.5);
    // The job only borrows pointers into the local vectors and the locked bitmap, so these must
    // outlive the RollCurlPixels call.
    RollJob job{};
    job.source = source.data();
    job.destination = l.pixels;
    job.sourceAlpha = alpha ? sourceAlpha.data() : nullptr;
    job.destinationAlpha = alpha;
    job.curve = curve.data();
    // The copy keeps the layout of the bitmap, so source and destination share one row length.
    job.sourceRowLength = job.destinationRowLength = l.rowLength;
    job.width = l.width;
    job.height = l.height;
    job.sourceAlphaBytesPerRow = job.destinationAlphaBytesPerRow = alphaBpr;
    job.columns = columns;
    job.curveLength = length;
    job.position = position;
    job.bytesPerPixel = l.bytesPerPixel;
    RollCurlPixels(&job);
    return {};
}

// ---- Drawing ----

const char *const GradientTypes[] = {"linear", "radial", "conical", nullptr};

std::string Gradient(FilterImage *image, int type, const Numbers &n, bool)
{
    GradientSpec spec{};
    // The type is the index of the matched word, so GradientTypes must keep the order of the
    // engine's constants counting up from LINEAR.
    spec.type = LINEAR + type;
    // Keeps the low 24 bits, so 0xFF102030 becomes 0x102030.
    spec.startColour = Colour(n[0]) & 0xFFFFFF;
    spec.endColour = Colour(n[1]) & 0xFFFFFF;
    spec.angle = Int(At(n, 2, 0));
    spec.centreX = At(n, 3, 0.5);
    spec.centreY = At(n, 4, 0.5);
    spec.balance = At(n, 5, 0.5);
    spec.border = At(n, 6, 0);
    DrawGradient(image->bitmap, 0, 0, W(image), H(image), &spec);
    return {};
}

std::string Fill(FilterImage *image, int, const Numbers &n, bool)
{
    const int x = Int(n[0]), y = Int(n[1]);
    // Checked before locking, since the fill starts from this pixel. X equal to the width is
    // already outside.
    if (x < 0 || y < 0 || x >= W(image) || y >= H(image)) return "the point lies outside the image";
    PixelLock pixels(image->bitmap, 0);
    if (!pixels.ok) return "cannot lock the bitmap";
    const BitMapLock &l = pixels.lock;
    FloodFillJob job{};
    job.pixels = l.pixels;
    job.width = l.width;
    job.height = l.height;
    job.rowLength = l.rowLength;
    // The fill works on raw pixels, so both colours are first converted to the format of the
    // locked bitmap.
    job.fillColour = ARGBToPixelFormat(Colour(n[2]), l.pixelFormat, 0);
    job.borderColour = ARGBToPixelFormat(Colour(n[3]), l.pixelFormat, 0);
    if (l.bytesPerPixel == 4) return Result(FloodFillScan32(&job, x, y, 0xFFFFFF));
    if (l.bytesPerPixel == 2) return Result(FloodFillScan16(&job, x, y));
    return "fill needs 2 or 4 bytes per pixel";
}

// ---- Distortions ----

std::string Distort(FilterImage *image, int method, const Numbers &n, bool smooth)
{
    BitMap *out = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    // On an error this returns before anything is disposed of, leaving the image with its old
    // bitmap and alpha channel.
    if (ErrorCode e = DistortBitMap(image->bitmap, nullptr, image->alpha, W(image), H(image), method,
                                    int(n.size()), n.data(), smooth, &out, &mask, &alpha, &width, &height))
        return Result(e);
    DisposeMask(mask);
    // The old bitmaps can go only now, as the call above read from them. The image then owns the
    // new ones.
    DisposeBitMap(image->bitmap);
    DisposeAlphaChannel(image->alpha);
    image->bitmap = out;
    image->alpha = alpha;
    // In the empty case image->bitmap is already null, so no further operation may run on this
    // image.
    return out ? std::string() : "the result is empty";
}

// The corners (0, 0), (W, 0), (W, H), (0, H) go to the eight numbers, in that order.
std::string Perspective(FilterImage *image, int, const Numbers &n, bool smooth)
{
    const double w = W(image), h = H(image), from[8] = {0, 0, w, 0, w, h, 0, h};
    Numbers pairs;
    // Interleaves each source corner with its target as X, Y, new X, new Y. For a 640 by 480 image
    // whose second corner goes to 600 20, the second group is 640, 0, 600, 20. Distort thus
    // receives sixteen numbers.
    for (int i = 0; i < 4; i++)
        pairs.insert(pairs.end(), {from[2 * i], from[2 * i + 1], n[size_t(2 * i)], n[size_t(2 * i + 1)]});
    return Distort(image, DISTORT_PERSPECTIVE, pairs, smooth);
}

template <int Method> std::string DistortBy(FilterImage *image, int, const Numbers &n, bool smooth)
{
    return Distort(image, Method, n, smooth);
}

// The minimum count of an entry must cover every number its function indexes without At; lowering
// it alone would cause reads past the end. The order here is also the order of the usage text.
const FilterOp Ops[] = {
    {"tint", "COLOUR LEVEL", nullptr, 2, 2, false, Tint},
    {"grey", "[BLACKANDWHITE]", nullptr, 0, 1, false, Grey},
    {"invert", "", nullptr, 0, 0, false, Invert},
    {"solarize", "THRESHOLD", nullptr, 1, 1, false, Solarize},
    {"gamma", "RED [GREEN BLUE]", nullptr, 1, 3, false, Gamma},
    {"contrast", "SHARPEN [PASSES]", nullptr, 1, 2, false, Contrast},
    {"modulate", "BRIGHTNESS SATURATION HUE", nullptr, 3, 3, false, Modulate},
    {"sepia", "THRESHOLD", nullptr, 1, 1, false, Sepia},
    {"normalize", "", nullptr, 0, 0, false, Normalize},
    {"blur", "RADIUS SIGMA", nullptr, 2, 2, false, Convolve<CONVOLVE_BLUR>},
    {"emboss", "RADIUS SIGMA", nullptr, 2, 2, false, Convolve<CONVOLVE_EMBOSS>},
    {"edge", "RADIUS SIGMA", nullptr, 2, 2, false, Convolve<CONVOLVE_EDGE>},
    {"sharpen", "RADIUS SIGMA", nullptr, 2, 2, false, Convolve<CONVOLVE_SHARPEN>},
    {"charcoal", "RADIUS SIGMA", nullptr, 2, 2, false, Charcoal},
    {"oilpaint", "RADIUS", nullptr, 1, 1, false, OilPaint},
    {"swirl", "DEGREES", nullptr, 1, 1, false, Swirl},
    {"ripple", "WAVELENGTH AMPLITUDE [PHASE [CENTREX CENTREY]]", nullptr, 2, 5, false, Ripple},
    {"pixelate", "BLOCKSIZE", nullptr, 1, 1, false, Pixelate},
    {"roll", "POSITION LENGTH [COLUMNS]", nullptr, 2, 3, false, Roll},
    {"gradient", "linear|radial|conical START END [ANGLE [CENTREX CENTREY [BALANCE [BORDER]]]]",
     GradientTypes, 2, 7, false, Gradient},
    {"fill", "X Y COLOUR BORDERCOLOUR", nullptr, 4, 4, false, Fill},
    {"perspective", "X0 Y0 X1 Y1 X2 Y2 X3 Y3 [smooth]", nullptr, 8, 8, true, Perspective},
    {"arc", "[ANGLE [ROTATION [TOP [BOTTOM]]]] [smooth]", nullptr, 0, 4, true, DistortBy<DISTORT_ARC>},
    {"polar", "[OUTER [INNER [CENTREX CENTREY [START [END]]]]] [smooth]", nullptr, 0, 6, true,
     DistortBy<DISTORT_POLAR>},
    {"barrel", "A B C D [CENTREX CENTREY] or AX BX CX DX AY BY CY DY [CENTREX CENTREY] [smooth]", nullptr, 4,
     10, true, DistortBy<DISTORT_BARREL>},
};

bool ParseNumber(const char *text, double *out)
{
    // strtod reads 0x hex too, for colours.
    char *end = nullptr;
    // The whole text must be consumed, so 12px is refused, as are empty text, infinities and NaN.
    // The limit equals 0xFFFFFFFF, which lets a full 32-bit colour through.
    double v = std::strtod(text, &end);
    if (!*text || *end || !std::isfinite(v) || std::fabs(v) > 4294967295.0) return false;
    *out = v;
    return true;
}

} // namespace

// The match is exact, including case. The pointer refers to the static table, so it stays valid
// and must not be freed; an unknown name gives null.
const FilterOp *FindFilterOp(const std::string &name)
{
    for (const FilterOp &op : Ops)
        if (name == op.name) return &op;
    return nullptr;
}

std::string FilterOpsUsage()
{
    std::string text;
    for (const FilterOp &op : Ops)
        text +=
            std::string("       vxgfx ") + op.name + (*op.arguments ? " " : "") + op.arguments + " IN OUT\n";
    return text;
}

// The error text is set only on failure, when the numbers may already be partly filled and should
// be ignored.
bool ParseFilterArguments(const FilterOp &op, int count, char **arguments, int *word, Numbers *numbers,
                          bool *smooth, std::string *error)
{
    int i = 0;
    *word = 0;
    *smooth = false;
    numbers->clear();
    if (op.words) {
        int k = 0;
        // With no arguments left every word counts as a mismatch, so the search runs to the null
        // end mark without reading past the arguments.
        while (op.words[k] && (i >= count || std::strcmp(arguments[i], op.words[k])))
            k++;
        if (!op.words[k]) {
            *error = std::string(op.name) + ": the first argument must be one of its kinds";
            return false;
        }
        *word = k, i++;
    }
    // Looks at the last argument only and drops it from the count, so the number loop does not see
    // it: 90 smooth leaves the single number 90. In other places, or for an operation without the
    // flag, the word fails as not a number.
    if (op.smooth && count > i && !std::strcmp(arguments[count - 1], "smooth")) *smooth = true, count--;
    for (; i < count; i++) {
        double v = 0;
        if (!ParseNumber(arguments[i], &v)) {
            *error = std::string(op.name) + ": not a number: " + arguments[i];
            return false;
        }
        numbers->push_back(v);
    }
    // Only the total is checked. Four numbers for gamma give "gamma: takes 1 to 3 numbers, got 4".
    if (int(numbers->size()) < op.minNumbers || int(numbers->size()) > op.maxNumbers) {
        *error = std::string(op.name) + ": takes " + std::to_string(op.minNumbers) +
                 (op.maxNumbers != op.minNumbers ? " to " + std::to_string(op.maxNumbers) : std::string()) +
                 " numbers, got " + std::to_string(numbers->size());
        return false;
    }
    return true;
}
