// Colour filters: per-pixel kernels for 32-bit and 16-bit pixels and the front-ends that lock
// the bitmap and pick the kernel by the lock's pixel size.
#include "gfx/filters/filters.h"

#include "common/error_codes.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filter_pixels.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace filters;

namespace
{

// Multiplying by this brings a channel from 0..255 into 0..1.
constexpr double kInv255 = 0.00392156862745098;

// The shift rounds down, so the two directions differ at level 255: from 0 toward 255 it gives
// 65025 >> 8 = 254, one short of k, while from 255 toward 0 it gives -255 and reaches 0. Level 0
// returns c unchanged. TintBitMap hands level 255 to a plain fill instead.
inline int TintChannel(int c, int k, int level)
{
    return c + ((level * (k - c)) >> 8);
}

// Blends the three fields of two PIXFMT_RGB16 words: field(a) + ((f x (field(b) - field(a))) >> 8).
inline uint16_t MixFields16(uint16_t a, uint16_t b, int f)
{
    // Each field is blended at its own width, 5, 6 and 5 bits, without widening to 8 first. The
    // masks keep a result that leaves its field, as a level outside 0..255 can produce, from
    // spilling into the neighbouring field when the word is put together.
    int r = TintChannel(a >> 11, b >> 11, f) & 31;
    int g = TintChannel((a >> 5) & 63, (b >> 5) & 63, f) & 63;
    int bl = TintChannel(a & 31, b & 31, f) & 31;
    return static_cast<uint16_t>((r << 11) | (g << 5) | bl);
}

// A null plane gives null data, which MixBitMaps relies on to treat a missing mask as no mask.
// Whatever is not a mask is asked for its alpha data.
uint8_t *PlaneData(BitMap *plane)
{
    if (!plane) return nullptr;
    return reinterpret_cast<uint8_t *>(
        QueryBitMapAttr(plane, plane->kind == BITMAP_MASK ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
}

// Unlike PlaneData this reads the plane straight away, so it must not be given null; MixBitMaps
// asks for a mask's row size only once PlaneData has returned data for it.
int PlaneBytesPerRow(BitMap *plane)
{
    return static_cast<int>(
        QueryBitMapAttr(plane, plane->kind == BITMAP_MASK ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
}

} // namespace

// ---- Kernels --------------------------------------------------------------------------------

void TintPixels32(uint32_t *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                  int rowLength, int pixelFormat)
{
    // The key colour is taken apart as ARGB whatever the pixel format, and its top byte plays no
    // part in the blend.
    int kr = (colour >> 16) & 0xFF, kg = (colour >> 8) & 0xFF, kb = colour & 0xFF;
    MapPixels32(pixels + int64_t{y} * rowLength + x, width, height, rowLength, pixelFormat,
                [&](int &r, int &g, int &b) {
                    r = TintChannel(r, kr, level) & 0xFF;
                    g = TintChannel(g, kg, level) & 0xFF;
                    b = TintChannel(b, kb, level) & 0xFF;
                });
}

// The colour must already be a PIXFMT_RGB16 word, since MixFields16 splits both of its words at
// the same bit positions; the pixels themselves may be in another 16-bit format, as they pass
// through ToWork16 and FromWork16.
void TintPixels16(uint16_t *pixels, int x, int y, int width, int height, uint16_t colour, int level,
                  int rowLength, int pixelFormat)
{
    for (int i = 0; i < height; i++) {
        uint16_t *row = pixels + int64_t{y + i} * rowLength + x;
        for (int j = 0; j < width; j++)
            row[j] = FromWork16(pixelFormat, MixFields16(ToWork16(pixelFormat, row[j]), colour, level));
    }
}

// Both pictures are read with the one pixelFormat, and the mask shares the source's coordinates,
// not the destination's. Nothing is clipped here: the caller must pass rectangles that lie inside
// both pictures and the mask.
void MixPixels32(uint32_t *destination, int dx, int dy, int destinationRowLength, const uint32_t *source,
                 int sx, int sy, int sourceRowLength, int width, int height, int level, const uint8_t *mask,
                 int maskBytesPerRow, int pixelFormat)
{
    // The blend starts at the source and moves toward the destination by f, so level 255 makes f 0
    // and copies the source colour. Level 0 makes f 255, where rounding can still leave a step:
    // source 0 over destination 255 gives 254.
    int f = 255 - level;
    // A bitmap mixed into itself at another place keeps the pixel-by-pixel order below.
    const bool apart = source != destination || (sx == dx && sy == dy);
    // MixPixelRect32 is given neither a mask nor a pixel format, so a masked mix or another
    // channel order has to take the loop below.
    if (!mask && pixelFormat == PIXFMT_ARGB32 && apart) {
        // The whole-picture mix of a crossfade: the source is under, the destination over.
        uint32_t *d = destination + int64_t{dy} * destinationRowLength + dx;
        MixPixelRect32(d, destinationRowLength, source + int64_t{sy} * sourceRowLength + sx, sourceRowLength,
                       d, destinationRowLength, width, height, f);
        return;
    }
    // Rows go top to bottom and pixels left to right. When a bitmap is mixed into itself at
    // another place, later pixels may read what earlier ones wrote, so changing this order changes
    // the picture.
    for (int i = 0; i < height; i++) {
        uint32_t *d = destination + int64_t{dy + i} * destinationRowLength + dx;
        const uint32_t *s = source + int64_t{sy + i} * sourceRowLength + sx;
        const uint8_t *bits = mask ? mask + int64_t{sy + i} * maskBytesPerRow : nullptr;
        for (int j = 0; j < width; j++) {
            // A clear mask bit leaves the destination pixel as it was. The bit index counts from
            // the start of the mask row, hence sx + j.
            if (bits && !MaskBit(bits, int64_t{sx} + j)) continue;
            uint32_t a = ToWork32(pixelFormat, s[j]), b = ToWork32(pixelFormat, d[j]);
            int r = TintChannel((a >> 16) & 0xFF, (b >> 16) & 0xFF, f) & 0xFF;
            int g = TintChannel((a >> 8) & 0xFF, (b >> 8) & 0xFF, f) & 0xFF;
            int bl = TintChannel(a & 0xFF, b & 0xFF, f) & 0xFF;
            d[j] = FromWork32(pixelFormat, r, g, bl);
        }
    }
}

void MixPixels16(uint16_t *destination, int dx, int dy, int destinationRowLength, const uint16_t *source,
                 int sx, int sy, int sourceRowLength, int width, int height, int level, const uint8_t *mask,
                 int maskBytesPerRow, int pixelFormat)
{
    // The same weighting as in MixPixels32: f is the share of the destination, and the source is
    // the starting point. The fields are mixed at their 5 and 6 bit widths, so steps are coarser
    // than in the 32-bit kernel.
    int f = 255 - level;
    for (int i = 0; i < height; i++) {
        uint16_t *d = destination + int64_t{dy + i} * destinationRowLength + dx;
        const uint16_t *s = source + int64_t{sy + i} * sourceRowLength + sx;
        const uint8_t *bits = mask ? mask + int64_t{sy + i} * maskBytesPerRow : nullptr;
        for (int j = 0; j < width; j++) {
            if (bits && !MaskBit(bits, int64_t{sx} + j)) continue;
            d[j] = FromWork16(pixelFormat,
                              MixFields16(ToWork16(pixelFormat, s[j]), ToWork16(pixelFormat, d[j]), f));
        }
    }
}

namespace
{

// The flag is captured by value because the returned lambda outlives this call. With blackAndWhite
// set, a grey of 128 becomes 0 and 129 becomes 255.
auto GrayOp(int blackAndWhite)
{
    return [blackAndWhite](int &r, int &g, int &b) {
        int v = static_cast<int>(Luma(r, g, b));
        if (blackAndWhite) v = v > 128 ? 255 : 0;
        r = g = b = v;
    };
}

// Only values strictly above the threshold are inverted. With threshold 128, 200 becomes 55 and
// 100 stays; threshold 255 changes nothing, and threshold 0 inverts all but 0 itself.
auto SolarizeOp(int threshold)
{
    return [threshold](int &r, int &g, int &b) {
        if (r > threshold) r = 255 - r;
        if (g > threshold) g = 255 - g;
        if (b > threshold) b = 255 - b;
    };
}

// A table is read only when its flag bit is set, so the pointer of an unflagged channel may stay
// null. The lambda keeps the job's address, so the job and its tables must live until the mapping
// is done.
auto GammaOp(const GammaJob *job)
{
    return [job](int &r, int &g, int &b) {
        if (job->flags & 1) r = job->red[r];
        if (job->flags & 2) g = job->green[g];
        if (job->flags & 4) b = job->blue[b];
    };
}

} // namespace

void GrayPixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int blackAndWhite)
{
    MapPixels32(pixels, width, height, rowLength, pixelFormat, GrayOp(blackAndWhite));
}

void GrayPixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int blackAndWhite)
{
    MapPixels16(pixels, width, height, rowLength, pixelFormat, GrayOp(blackAndWhite));
}

// All 32 bits are flipped, the byte that holds no colour included, which is why no pixel format is
// needed. Running it twice restores the picture.
void InvertPixels32(uint32_t *pixels, int width, int height, int rowLength)
{
    for (int i = 0; i < height; i++) {
        uint32_t *row = pixels + int64_t{i} * rowLength;
        for (int j = 0; j < width; j++)
            row[j] = ~row[j];
    }
}

// A field's complement is the same operation wherever the field lies in the word, so this works
// for any 16-bit channel order.
void InvertPixels16(uint16_t *pixels, int width, int height, int rowLength)
{
    for (int i = 0; i < height; i++) {
        uint16_t *row = pixels + int64_t{i} * rowLength;
        for (int j = 0; j < width; j++)
            row[j] = static_cast<uint16_t>(~row[j]);
    }
}

// In the 16-bit kernel the 8-bit complement, packed back, is the complement of the field.
void SolarizePixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold)
{
    MapPixels32(pixels, width, height, rowLength, pixelFormat, SolarizeOp(std::clamp(threshold, 0, 255)));
}

// The threshold is on the 8-bit scale of the widened channels, not on that of the 5 or 6 bit
// fields.
void SolarizePixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold)
{
    MapPixels16(pixels, width, height, rowLength, pixelFormat, SolarizeOp(std::clamp(threshold, 0, 255)));
}

// Fills the table with 255 x (i / 255) ^ (1 / gamma), rounded to nearest. Gamma 0 has no
// reciprocal to use and gets an all-black table of its own.
void MakeGammaTable(uint8_t table[256], double gamma)
{
    if (gamma == 0.0) {
        std::memset(table, 0, 256);
        return;
    }
    // A gamma above 1 brightens: with gamma 2, entry 64 is sqrt(64 / 255) x 255 = 127.7, stored as
    // 128. An infinite gamma makes e 0 and fills the table with 255, because pow(x, 0) is 1.
    double e = 1.0 / gamma;
    for (int i = 0; i < 256; i++) {
        double v = std::pow(i / 255.0, e) * 255.0;
        // The range tests come before the cast because converting NaN or an out-of-range double to
        // an integer type is undefined.
        table[i] = static_cast<uint8_t>(std::isnan(v) || v < 0 ? 0
                                        : v > 255              ? 255
                                                               : static_cast<int>(v + 0.5));
    }
}

void GammaPixels32(const GammaJob *job)
{
    MapPixels32(static_cast<uint32_t *>(job->pixels), job->width, job->height, job->rowLength,
                job->pixelFormat, GammaOp(job));
}

void GammaPixels16(const GammaJob *job)
{
    MapPixels16(static_cast<uint16_t *>(job->pixels), job->width, job->height, job->rowLength,
                job->pixelFormat, GammaOp(job));
}

// Takes the colour to hue, saturation and brightness, moves only the brightness along a sine
// curve, and converts back. A positive sign pushes brightness away from the middle, a negative one
// pulls it toward the middle.
void ContrastRGB(int *red, int *green, int *blue, int sign)
{
    int R = *red, G = *green, B = *blue;
    int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    double b = 0, s = 0, h = 0;
    // Black skips this block: it would divide by mx, and its brightness, saturation and hue are
    // all 0 anyway.
    if (mx != 0) {
        b = mx * kInv255;
        s = double(mx - mn) / mx;
        if (mx != mn) {
            double d = mx - mn;
            if (R == mx)
                h = (G - B) / d;
            else if (G != mx)
                h = 4 + (R - G) / d;
            else
                h = 2 + (B - R) / d;
            // Until here h counts sixths of the colour circle from red. Only the red branch can be
            // negative, when blue exceeds green: 255, 0, 128 gives -0.50, then -0.08 after the
            // division, and wraps to 0.92.
            h = h / 6;
            if (h < 0) h += 1;
        }
    }
    // t is the distance from b to the curve, and half of it is applied. For b = 0.75 the curve
    // gives 0.854, so t is 0.104 and b2 becomes 0.802 with sign 1 or 0.698 with sign -1.
    // Brightness 0, 0.5 and 1 lie on the curve and stay put.
    double t = 0.5 * (std::sin(M_PI * (b - 0.5)) + 1) - b;
    double b2 = std::clamp(b + 0.5 * sign * t, 0.0, 1.0);
    double v = b2 * 255;
    // Without saturation there is no hue to rebuild, and all three channels equal the new
    // brightness.
    if (s == 0) {
        *red = *green = *blue = Channel(v);
        return;
    }
    // Taking off the floor turns an h that rounding brought to exactly 1 back into 0, so the
    // sector number i stays in 0..5.
    double w = (h - std::floor(h)) * 6;
    int i = static_cast<int>(std::floor(w));
    double f = w - i;
    // v is the largest channel and p the smallest; between them q falls and r rises as f crosses
    // the sector. The switch only decides which channel gets which: in sector 1, yellow to green,
    // green holds v, red falls with q and blue stays at p.
    double p = (1 - s) * b2 * 255, q = (1 - s * f) * b2 * 255, r = (1 - s * (1 - f)) * b2 * 255;
    double out[3];
    switch (i) {
    case 1:
        out[0] = q, out[1] = v, out[2] = p;
        break;
    case 2:
        out[0] = p, out[1] = v, out[2] = r;
        break;
    case 3:
        out[0] = p, out[1] = q, out[2] = v;
        break;
    case 4:
        out[0] = r, out[1] = p, out[2] = v;
        break;
    case 5:
        out[0] = v, out[1] = p, out[2] = q;
        break;
    default:
        out[0] = v, out[1] = r, out[2] = p;
        break;
    }
    *red = Channel(out[0]);
    *green = Channel(out[1]);
    *blue = Channel(out[2]);
}

void ContrastPixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int sign)
{
    MapPixels32(pixels, width, height, rowLength, pixelFormat,
                [sign](int &r, int &g, int &b) { ContrastRGB(&r, &g, &b, sign); });
}

void ContrastPixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int sign)
{
    MapPixels16(pixels, width, height, rowLength, pixelFormat,
                [sign](int &r, int &g, int &b) { ContrastRGB(&r, &g, &b, sign); });
}

// All three results are in 0..1, with hue 0 and 1 both meaning red. A grey, where the channels are
// equal, reports hue 0 and saturation 0.
void RGBToHSL(int red, int green, int blue, double *hue, double *saturation, double *lightness)
{
    double R = red * kInv255, G = green * kInv255, B = blue * kInv255;
    double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    double L = (mx + mn) * 0.5, H = 0, S = 0;
    if (mx != mn) {
        double d = mx - mn;
        // Neither divisor can be 0 here: mx is above mn, so their sum is positive in the dark half
        // and below 2 in the light half.
        S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
        // The d / 2 terms cancel in the differences below, leaving for example (G - B) / (6d) when
        // red is largest. Pure green has r and b equal, so H is 1/3.
        double r = ((mx - R) / 6 + d / 2) / d, g = ((mx - G) / 6 + d / 2) / d, b = ((mx - B) / 6 + d / 2) / d;
        if (R == mx)
            H = b - g;
        else if (G == mx)
            H = 1.0 / 3.0 + r - b;
        else
            H = 2.0 / 3.0 + g - r;
        // Red largest with more blue than green gives a small negative hue, which belongs at the
        // upper end of the circle.
        if (H < 0) H += 1;
        if (H > 1) H -= 1;
    }
    *hue = H;
    *saturation = S;
    *lightness = L;
}

namespace
{

// Returns one channel for its place x on the hue circle: rising from m1 to m2 up to 1/6, flat at
// m2 up to 1/2, falling back until 2/3, then flat at m1.
double HueValue(double m1, double m2, double x)
{
    // One turn of correction is enough, since ModulateRGB passes a hue in 0..1 shifted by at most
    // a third.
    if (x < 0)
        x += 1;
    else if (x > 1)
        x -= 1;
    if (6 * x < 1) return m1 + (m2 - m1) * 6 * x;
    if (2 * x < 1) return m2;
    if (3 * x < 2) return m1 + (m2 - m1) * 6 * (2.0 / 3.0 - x);
    return m1;
}

} // namespace

// The three settings are percentages, 100 meaning unchanged. The colour goes through RGBToHSL, is
// adjusted there, and comes back by reading HueValue at three places a third of a circle apart.
void ModulateRGB(int *red, int *green, int *blue, int lightness, int saturation, int hue)
{
    double H, S, L;
    RGBToHSL(*red, *green, *blue, &H, &S, &L);
    // 100 percent of hue is half a turn: 100 adds nothing, 150 adds a quarter turn, 0 takes off
    // half a turn, and 300 comes round to the start.
    H += (hue * 0.01 - 1) * 0.5;
    // Bounded: H is in 0..1 and the hue percentage is at most INT_MAX.
    if (std::isfinite(H)) {
        // Whole turns are removed in one step, which HueValue's single correction depends on: -0.3
        // gains 1 and becomes 0.7, and 2.5 loses 2 and becomes 0.5.
        if (H < 0) H += std::ceil(-H);
        if (H > 1) H -= std::ceil(H - 1);
    }
    // Saturation and lightness are not limited here and may exceed 1 for settings above 100; the
    // conversion through Channel limits the final values instead.
    S = S * saturation * 0.01;
    L = L * lightness * 0.01;
    if (S == 0) {
        *red = *green = *blue = Channel(L * 255);
        return;
    }
    // m1 and m2 are the lowest and highest channel values, placed evenly about L: with L 0.5 and S
    // 1 they are 0 and 1.
    double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    double m1 = 2 * L - m2;
    *red = Channel(HueValue(m1, m2, H + 1.0 / 3.0) * 255);
    *green = Channel(HueValue(m1, m2, H) * 255);
    *blue = Channel(HueValue(m1, m2, H - 1.0 / 3.0) * 255);
}

namespace
{

// Holds the job by address, so the job must outlive the mapping and stay unchanged during it.
auto ModulateOp(const ModulateJob *job)
{
    return
        [job](int &r, int &g, int &b) { ModulateRGB(&r, &g, &b, job->lightness, job->saturation, job->hue); };
}

} // namespace

void ModulatePixels32(const ModulateJob *job)
{
    MapPixels32(static_cast<uint32_t *>(job->pixels), job->width, job->height, job->rowLength,
                job->pixelFormat, ModulateOp(job));
}

void ModulatePixels16(const ModulateJob *job)
{
    MapPixels16(static_cast<uint16_t *>(job->pixels), job->width, job->height, job->rowLength,
                job->pixelFormat, ModulateOp(job));
}

namespace
{

// Works on brightness alone, offsetting it differently per channel: red highest, green a little
// lower, blue lowest. For threshold 80 a luma of 50 gives red 225, green 211 and blue 36.
auto SepiaOp(int threshold)
{
    double t = threshold, t76 = 7.0 * t / 6.0, t6 = t / 6.0;
    // The lowest value allowed for green and blue. With threshold 80 it is 11, so black comes out
    // as 175, 161, 11 instead of having no blue; the floor for green comes into play only at high
    // thresholds.
    int floor7 = static_cast<int>(t / 7.0);
    return [=](int &r, int &g, int &b) {
        double I = Luma(r, g, b);
        r = Channel(I > t ? 255 : I + 255 - t);
        g = Channel(I > t76 ? 255 : I + 255 - t76);
        b = Channel(I < t6 ? 0 : I - t6);
        if (g < floor7) g = floor7;
        if (b < floor7) b = floor7;
    };
}

} // namespace

void SepiaPixels32(uint32_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold)
{
    MapPixels32(pixels, width, height, rowLength, pixelFormat, SepiaOp(std::clamp(threshold, 0, 255)));
}

void SepiaPixels16(uint16_t *pixels, int width, int height, int rowLength, int pixelFormat, int threshold)
{
    MapPixels16(pixels, width, height, rowLength, pixelFormat, SepiaOp(std::clamp(threshold, 0, 255)));
}

// Finds the values that cut off a share of the darkest and brightest entries. For 100 pixels with
// lowCount 2 and highCount 99, low is the value of the third darkest pixel and high that of the
// second brightest.
void HistogramBounds(const uint32_t histogram[256], int64_t total, int64_t lowCount, int64_t highCount,
                     int *low, int *high)
{
    int64_t sum = 0;
    int lo = 0;
    // If the running count does not pass lowCount, lo ends at 256, one past the table; the limit
    // to 255 at the end keeps the result a valid channel value.
    for (; lo < 256; lo++) {
        sum += histogram[lo];
        if (sum > lowCount) break;
    }
    sum = 0;
    int hi = 255;
    // The scan stops at 0 without testing it, so hi is 0 when no higher value passes the count.
    for (; hi > 0; hi--) {
        sum += histogram[hi];
        if (sum > total - highCount) break;
    }
    *low = std::min(lo, 255);
    *high = hi;
}

void NormalizePixels(const NormalizeJob *job)
{
    int w = job->width, h = job->height;
    // Other pixel sizes must leave here, because the counting loop takes whatever is not 4 bytes
    // wide as 16-bit words.
    if (w <= 0 || h <= 0 || (job->bytesPerPixel != 2 && job->bytesPerPixel != 4)) return;
    uint32_t histogram[256] = {};
    bool wide = job->bytesPerPixel == 4;
    // Counting only reads: one colour (low equals high) must leave every word as it was.
    for (int i = 0; i < h; i++) {
        for (int j = 0; j < w; j++) {
            int r, g, b;
            if (wide) {
                uint32_t c =
                    ToWork32(job->pixelFormat,
                             static_cast<const uint32_t *>(job->pixels)[int64_t{i} * job->rowLength + j]);
                r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            } else {
                Split16(ToWork16(job->pixelFormat,
                                 static_cast<const uint16_t *>(job->pixels)[int64_t{i} * job->rowLength + j]),
                        &r, &g, &b);
            }
            histogram[static_cast<int>(Luma(r, g, b))]++;
        }
    }
    int low, high;
    HistogramBounds(histogram, int64_t{w} * h, job->lowCount, job->highCount, &low, &high);
    // Equal bounds would also make the stretch below divide by zero.
    if (low == high) return;
    uint8_t table[256];
    for (int v = 0; v < 256; v++)
        table[v] =
            static_cast<uint8_t>(v < low    ? 0
                                 : v > high ? 255
                                            : static_cast<int>(double(v - low) * 255 / double(high - low)));
    // The one table, built from luma bounds, serves all three channels, so a channel beyond the
    // bounds saturates even where the pixel's luma is inside. With low 50 and high 200, a channel
    // of 125 becomes 75 x 255 / 150 = 127.
    auto map = [&](int &r, int &g, int &b) {
        r = table[r];
        g = table[g];
        b = table[b];
    };
    if (wide)
        MapPixels32(static_cast<uint32_t *>(job->pixels), w, h, job->rowLength, job->pixelFormat, map);
    else
        MapPixels16(static_cast<uint16_t *>(job->pixels), w, h, job->rowLength, job->pixelFormat, map);
}

// colours holds pairs of old and new value, ended by a -1 in the old place, so the word 0xFFFFFFFF
// cannot be searched for. The old value is compared unmasked and must have no bits outside
// compareMask; the new value replaces the whole word.
void ReplaceColors32(uint32_t *pixels, int width, int height, const int32_t *colours, int rowLength,
                     uint32_t compareMask)
{
    for (int i = 0; i < height; i++) {
        uint32_t *row = pixels + int64_t{i} * rowLength;
        for (int j = 0; j < width; j++) {
            // The pairs run in order on the changing value: with A to B followed by B to C, a
            // pixel of A ends as C.
            uint32_t p = row[j];
            for (const int32_t *c = colours; c[0] != -1; c += 2)
                if ((p & compareMask) == static_cast<uint32_t>(c[0])) p = static_cast<uint32_t>(c[1]);
            row[j] = p;
        }
    }
}

void ReplaceColors16(uint16_t *pixels, int width, int height, const int32_t *colours, int rowLength)
{
    for (int i = 0; i < height; i++) {
        uint16_t *row = pixels + int64_t{i} * rowLength;
        for (int j = 0; j < width; j++) {
            // Kept at 32 bits while the pairs are tried, so that a 16-bit pixel of 0xFFFF is 65535
            // and distinct from the -1 that ends the list.
            int32_t p = row[j];
            for (const int32_t *c = colours; c[0] != -1; c += 2)
                if (p == c[0]) p = c[1];
            row[j] = static_cast<uint16_t>(p);
        }
    }
}

// A set bit marks a pixel that differs from the key. Both outcomes are written, so the mask's
// earlier contents do not matter within the width.
void KeyColorToMask32(const uint32_t *pixels, int width, int height, int rowLength, uint32_t key,
                      uint32_t compareMask, uint8_t *mask, int maskBytesPerRow)
{
    // The ignored byte must go from the key as well, or a key carrying alpha bits would match no
    // pixel.
    key &= compareMask;
    for (int i = 0; i < height; i++) {
        const uint32_t *row = pixels + int64_t{i} * rowLength;
        uint8_t *bits = mask + int64_t{i} * maskBytesPerRow;
        for (int j = 0; j < width; j++) {
            if ((row[j] & compareMask) != key)
                SetMaskBit(bits, j);
            else
                ClearMaskBit(bits, j);
        }
    }
}

void KeyColorToMask16(const uint16_t *pixels, int width, int height, int rowLength, uint16_t key,
                      uint8_t *mask, int maskBytesPerRow)
{
    for (int i = 0; i < height; i++) {
        const uint16_t *row = pixels + int64_t{i} * rowLength;
        uint8_t *bits = mask + int64_t{i} * maskBytesPerRow;
        for (int j = 0; j < width; j++) {
            if (row[j] != key)
                SetMaskBit(bits, j);
            else
                ClearMaskBit(bits, j);
        }
    }
}

// ---- Front-ends -----------------------------------------------------------------------------

namespace
{

// Runs the 32-bit or the 16-bit kernel on the locked area; other pixel sizes are left alone.
template <class K32, class K16>
ErrorCode RunOnLock(BitMap *bitmap, BitMapLock *callerLock, int flags, int width, int height, K32 k32,
                    K16 k16)
{
    // callerLock may be null, as several of the front-ends below pass it.
    FilterLock lock(bitmap, callerLock, flags);
    if (!lock.ok()) return ERR_LOCKBMAP;
    // Limit may change width and height, so the empty test and the kernels must use the values
    // after it.
    lock.Limit(&width, &height);
    BitMapLock *l = lock.get();
    if (width <= 0 || height <= 0) return 0;
    if (l->bytesPerPixel == 4)
        k32(static_cast<uint32_t *>(l->pixels), width, height, l->rowLength, l->pixelFormat);
    else if (l->bytesPerPixel == 2)
        k16(static_cast<uint16_t *>(l->pixels), width, height, l->rowLength, l->pixelFormat);
    return 0;
}

} // namespace

ErrorCode TintBitMap(BitMap *bitmap, int x, int y, int width, int height, uint32_t colour, int level)
{
    FilterLock lock(bitmap, nullptr, 0);
    if (!lock.ok()) return ERR_LOCKBMAP;
    BitMapLock *l = lock.get();
    // Only the part of the rectangle inside the bitmap.
    int64_t x0 = std::max(0, x), y0 = std::max(0, y);
    // The sums are made in 64 bits so that x + width cannot overflow. For x = -10 and width 30, x0
    // is 0 and x1 is 20, leaving 20 columns.
    int64_t x1 = std::min<int64_t>(int64_t{x} + width, l->width),
            y1 = std::min<int64_t>(int64_t{y} + height, l->height);
    if (x1 <= x0 || y1 <= y0) return 0;
    int w = int(x1 - x0), h = int(y1 - y0);
    // The tint kernels are called with the pixel format, so that every channel order works.
    if (level == 255 || (l->bytesPerPixel != 2 && l->bytesPerPixel != 4))
        FillPixelRect(l->pixels, int(x0), int(y0), w, h, colour, level, l->rowLength, l->pixelFormat);
    else if (l->bytesPerPixel == 4)
        TintPixels32(static_cast<uint32_t *>(l->pixels), int(x0), int(y0), w, h, colour, level, l->rowLength,
                     l->pixelFormat);
    else
        TintPixels16(static_cast<uint16_t *>(l->pixels), int(x0), int(y0), w, h,
                     static_cast<uint16_t>(ARGBToPixelFormat(colour, PIXFMT_RGB16, 0)), level, l->rowLength,
                     l->pixelFormat);
    return 0;
}

// Trims the rectangle against both bitmaps, then takes one of two routes: with a source alpha
// plane it blits through a scaled copy of that plane, and otherwise it locks both bitmaps and runs
// a mix kernel. The mask is used only on the second route.
ErrorCode MixBitMaps(BitMap *destination, BitMap *source, BitMap *sourceMask, int dx, int dy, int sx, int sy,
                     int width, int height, int level, BitMap *sourceAlpha, int alphaWidth, int alphaHeight)
{
    if (!destination || !source) return ERR_LOCKBMAP;
    // Only the part of the rectangle inside both bitmaps and the source plane.
    if (dx < 0) sx -= dx, width += dx, dx = 0;
    // Trimming one side shifts the other by the same amount to keep the pictures aligned: dy = -5,
    // sy = 0, height 20 becomes dy 0, sy 5, height 15. Destination first, then source, leaves both
    // starts at 0 or more, as the source steps can only raise the destination.
    if (dy < 0) sy -= dy, height += dy, dy = 0;
    if (sx < 0) dx -= sx, width += sx, sx = 0;
    if (sy < 0) dy -= sy, height += sy, sy = 0;
    // The results may be zero or negative when the rectangles miss each other; both routes test
    // for that before touching pixels.
    int64_t w = std::min({int64_t{width}, int64_t{destination->width} - dx, int64_t{source->width} - sx});
    int64_t h = std::min({int64_t{height}, int64_t{destination->height} - dy, int64_t{source->height} - sy});
    if (sourceAlpha) {
        // A scaled copy of the source channel, made row by row so that any row padding lines up.
        const uint8_t *from = PlaneData(sourceAlpha);
        int aw = std::min(sourceAlpha->width, alphaWidth), ah = std::min(sourceAlpha->height, alphaHeight);
        // At least 1 x 1 is requested even for an empty area; the limits on w and h below still
        // use aw and ah, so such an area blits nothing.
        BitMap *scaled = NewAlphaChannel(std::max(aw, 1), std::max(ah, 1), 1, nullptr, 0);
        if (!scaled) return ERR_ALLOCALPHA;
        uint8_t *to = PlaneData(scaled);
        int fromBpr = PlaneBytesPerRow(sourceAlpha), toBpr = PlaneBytesPerRow(scaled);
        // The level scales the alpha values: level 128 on an alpha of 200 stores 25600 / 255 =
        // 100.
        int intensity = std::clamp(level, 0, 255);
        for (int i = 0; from && to && i < ah; i++)
            for (int j = 0; j < aw; j++)
                to[int64_t{i} * toBpr + j] =
                    static_cast<uint8_t>(intensity * from[int64_t{i} * fromBpr + j] / 255);
        // The copy keeps the source's coordinates, so what remains of it is counted from sx and
        // sy.
        w = std::min(w, int64_t{aw} - sx);
        h = std::min(h, int64_t{ah} - sy);
        if (w > 0 && h > 0) BltBitMapAlpha(source, sx, sy, destination, dx, dy, int(w), int(h), scaled);
        DisposeAlphaChannel(scaled);
        return 0;
    }
    FilterLock d(destination, nullptr, 0);
    if (!d.ok()) return ERR_LOCKBMAP;
    FilterLock s(source, nullptr, BMLOCK_READ);
    if (!s.ok()) return ERR_LOCKBMAP;
    BitMapLock *dl = d.get(), *sl = s.get();
    const uint8_t *bits = PlaneData(sourceMask);
    int bitsPerRow = bits ? PlaneBytesPerRow(sourceMask) : 0;
    if (bits) {
        // The mask lies over the source, so its size limits the rectangle from sx and sy, not from
        // the destination's corner.
        w = std::min(w, int64_t{sourceMask->width} - sx);
        h = std::min(h, int64_t{sourceMask->height} - sy);
    }
    // Bitmaps of different pixel sizes are left unmixed, and the call still returns 0.
    if (w <= 0 || h <= 0 || dl->bytesPerPixel != sl->bytesPerPixel) return 0;
    if (dl->bytesPerPixel == 4)
        MixPixels32(static_cast<uint32_t *>(dl->pixels), dx, dy, dl->rowLength,
                    static_cast<const uint32_t *>(sl->pixels), sx, sy, sl->rowLength, int(w), int(h), level,
                    bits, bitsPerRow, dl->pixelFormat);
    else if (dl->bytesPerPixel == 2)
        MixPixels16(static_cast<uint16_t *>(dl->pixels), dx, dy, dl->rowLength,
                    static_cast<const uint16_t *>(sl->pixels), sx, sy, sl->rowLength, int(w), int(h), level,
                    bits, bitsPerRow, dl->pixelFormat);
    return 0;
}

ErrorCode GrayBitMap(BitMap *bitmap, int width, int height, int blackAndWhite, BitMapLock *lock)
{
    return RunOnLock(
        bitmap, lock, 0, width, height,
        [&](uint32_t *p, int w, int h, int rl, int f) { GrayPixels32(p, w, h, rl, f, blackAndWhite); },
        [&](uint16_t *p, int w, int h, int rl, int f) { GrayPixels16(p, w, h, rl, f, blackAndWhite); });
}

ErrorCode InvertBitMap(BitMap *bitmap, int width, int height, BitMapLock *lock)
{
    return RunOnLock(
        bitmap, lock, 0, width, height,
        [](uint32_t *p, int w, int h, int rl, int) { InvertPixels32(p, w, h, rl); },
        [](uint16_t *p, int w, int h, int rl, int) { InvertPixels16(p, w, h, rl); });
}

ErrorCode SolarizeBitMap(BitMap *bitmap, int width, int height, int threshold)
{
    return RunOnLock(
        bitmap, nullptr, 0, width, height,
        [&](uint32_t *p, int w, int h, int rl, int f) { SolarizePixels32(p, w, h, rl, f, threshold); },
        [&](uint16_t *p, int w, int h, int rl, int f) { SolarizePixels16(p, w, h, rl, f, threshold); });
}

ErrorCode GammaBitMap(BitMap *bitmap, int width, int height, double red, double green, double blue)
{
    // NaN and negative gammas become 0, for which MakeGammaTable gives a black table.
    auto limit = [](double g) { return std::isnan(g) || g < 0 ? 0.0 : g; };
    red = limit(red), green = limit(green), blue = limit(blue);
    // Gamma 1 changes nothing, so the bitmap is not even locked.
    if (red == 1.0 && green == 1.0 && blue == 1.0) return 0;
    uint8_t tables[3][256];
    GammaJob job{};
    if (red != 1.0) MakeGammaTable(tables[0], red), job.red = tables[0], job.flags |= 1;
    if (green != 1.0) {
        // Green is not 1 at this point, so if it equals red then red was not 1 either and the
        // first table has been filled.
        if (green == red) {
            job.green = tables[0];
        } else {
            MakeGammaTable(tables[1], green);
            job.green = tables[1];
        }
        job.flags |= 2;
    }
    if (blue != 1.0) {
        if (blue == red) {
            // The same reasoning covers both reuses: blue is not 1, so the equal channel has its
            // table already, and job.green points to the right one even if green itself shares
            // red's.
            job.blue = tables[0];
        } else if (blue == green) {
            job.blue = job.green;
        } else {
            MakeGammaTable(tables[2], blue);
            job.blue = tables[2];
        }
        job.flags |= 4;
    }
    return RunOnLock(
        bitmap, nullptr, 0, width, height,
        [&](uint32_t *p, int w, int h, int rl, int f) {
            // The pixel fields are known only once the lock is held and the size limited, so the
            // job is completed here; its tables were set before.
            job.pixels = p, job.width = w, job.height = h, job.rowLength = rl, job.pixelFormat = f;
            GammaPixels32(&job);
        },
        [&](uint16_t *p, int w, int h, int rl, int f) {
            job.pixels = p, job.width = w, job.height = h, job.rowLength = rl, job.pixelFormat = f;
            GammaPixels16(&job);
        });
}

ErrorCode ContrastBitMap(BitMap *bitmap, int width, int height, int sharpen, int passes, BitMapLock *lock)
{
    // Any nonzero sharpen raises the contrast and zero lowers it.
    int sign = sharpen ? 1 : -1;
    return RunOnLock(
        bitmap, lock, 0, width, height,
        [&](uint32_t *p, int w, int h, int rl, int f) {
            // Each pass works on the rounded result of the one before, so the effect builds up. A
            // count of zero or less leaves the pixels alone.
            for (int i = 0; i < passes; i++)
                ContrastPixels32(p, w, h, rl, f, sign);
        },
        [&](uint16_t *p, int w, int h, int rl, int f) {
            for (int i = 0; i < passes; i++)
                ContrastPixels16(p, w, h, rl, f, sign);
        });
}

ErrorCode ModulateBitMap(BitMap *bitmap, int width, int height, double brightness, double saturation,
                         double hue)
{
    // As with gamma, NaN and negative factors count as 0.
    auto limit = [](double v) { return std::isnan(v) || v < 0 ? 0.0 : v; };
    brightness = limit(brightness), saturation = limit(saturation), hue = limit(hue);
    if (brightness == 1.0 && saturation == 1.0 && hue == 1.0) return 0;
    ModulateJob job{};
    // The factors become whole percentages for ModulateRGB, 0.5 turning into 50. The saturating
    // conversion keeps huge factors within int.
    job.lightness = DoubleToIntSaturated(brightness * 100);
    job.saturation = DoubleToIntSaturated(saturation * 100);
    job.hue = DoubleToIntSaturated(hue * 100);
    return RunOnLock(
        bitmap, nullptr, 0, width, height,
        [&](uint32_t *p, int w, int h, int rl, int f) {
            job.pixels = p, job.width = w, job.height = h, job.rowLength = rl, job.pixelFormat = f;
            ModulatePixels32(&job);
        },
        [&](uint16_t *p, int w, int h, int rl, int f) {
            job.pixels = p, job.width = w, job.height = h, job.rowLength = rl, job.pixelFormat = f;
            ModulatePixels16(&job);
        });
}

ErrorCode SepiaBitMap(BitMap *bitmap, int width, int height, int threshold)
{
    // One lock is held over all three steps and passed down, so they work on the same pixels. The
    // order matters: the toned colours are first stretched to the full range, and the contrast is
    // then raised on that result. An error stops the remaining steps.
    FilterLock lock(bitmap, nullptr, 0);
    if (!lock.ok()) return ERR_LOCKBMAP;
    ErrorCode error = RunOnLock(
        bitmap, lock.get(), 0, width, height,
        [&](uint32_t *p, int w, int h, int rl, int f) { SepiaPixels32(p, w, h, rl, f, threshold); },
        [&](uint16_t *p, int w, int h, int rl, int f) { SepiaPixels16(p, w, h, rl, f, threshold); });
    if (!error) error = NormalizeBitMap(bitmap, width, height, lock.get());
    if (!error) error = ContrastBitMap(bitmap, width, height, 1, 1, lock.get());
    return error;
}

ErrorCode NormalizeBitMap(BitMap *bitmap, int width, int height, BitMapLock *lock)
{
    FilterLock l(bitmap, lock, 0);
    if (!l.ok()) return ERR_LOCKBMAP;
    l.Limit(&width, &height);
    // Multiplied as doubles because the product of two ints could overflow.
    double area = double(width) * double(height);
    NormalizeJob job{};
    job.pixels = l.get()->pixels;
    job.width = width;
    job.height = height;
    job.rowLength = l.get()->rowLength;
    // For a 100 x 100 area the counts are 200 and 9900, so HistogramBounds passes over the 200
    // darkest and the 100 brightest pixels. A few outliers therefore do not stop the stretch.
    job.lowCount = static_cast<int32_t>(area * 0.02);
    job.highCount = static_cast<int32_t>(area * 0.99);
    job.pixelFormat = l.get()->pixelFormat;
    job.bytesPerPixel = l.get()->bytesPerPixel;
    // Empty areas and unsupported pixel sizes are turned away inside, before any pixel is read.
    NormalizePixels(&job);
    return 0;
}

BitMap *MaskFromKeyColor(BitMap *bitmap, int width, int height, uint32_t key)
{
    FilterLock lock(bitmap, nullptr, BMLOCK_READ);
    if (!lock.ok()) return nullptr;
    BitMapLock *l = lock.get();
    // Checked before the mask is made, so this exit has nothing to dispose of. Failures in this
    // function are reported as null.
    if (l->bytesPerPixel != 2 && l->bytesPerPixel != 4) return nullptr;
    lock.Limit(&width, &height);
    // The key arrives as ARGB and is brought into the bitmap's own format once, so the kernels can
    // compare stored words directly.
    uint32_t value = ARGBToPixelFormat(key, l->pixelFormat, 0);
    BitMap *mask = NewMask(bitmap, width, height, 1, nullptr, 0);
    if (!mask) return nullptr;
    uint8_t *bits = PlaneData(mask);
    int bpr = PlaneBytesPerRow(mask);
    if (l->bytesPerPixel == 4) {
        int f = l->pixelFormat;
        // Leaves the alpha byte out of the comparison: it is the lowest byte in the BGRA32 and
        // RGBA32 words and the highest in the others. Pixels of the key colour thus match whatever
        // their alpha.
        uint32_t compare = (f == PIXFMT_BGRA32 || f == PIXFMT_RGBA32) ? 0xFFFFFF00u : 0x00FFFFFFu;
        KeyColorToMask32(static_cast<const uint32_t *>(l->pixels), width, height, l->rowLength, value,
                         compare, bits, bpr);
    } else {
        KeyColorToMask16(static_cast<const uint16_t *>(l->pixels), width, height, l->rowLength,
                         static_cast<uint16_t>(value), bits, bpr);
    }
    return mask;
}
