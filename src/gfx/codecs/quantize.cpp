// Palette reduction of ARGB pixels and bitmaps: the exact path for few colours, median cut
// with an inverse colour map and optional dithering, and the monochrome reduction.
#include "gfx/codecs/quantize.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/filters/filters.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace
{

inline int Cell(int r, int g, int b)
{
    // Blue varies fastest, then green, then red. The arguments are cell numbers (r >> 3, g >> 2, b
    // >> 3), not 8-bit components.
    return (r * kHistGreen + g) * kHistBlue + b;
}

// The value of the fast path: the pixel without its alpha byte.
inline uint32_t PixelValue(const uint8_t *p, int format, int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        // BGRA32 and RGBA32 keep alpha in the low byte, the other 32-bit formats in the top one.
        // With it masked off, pixels that differ in alpha alone count as one colour.
        return (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) ? v & 0xFFFFFF00u : v & 0x00FFFFFFu;
    }
    }
}

// Distinct values in first-seen order with an open-addressed position table.
struct ValueList {
    // A power of two, so that the mask in Find and Add wraps the probe. With at most 256 values
    // three quarters of the slots stay empty, which guarantees that each probe ends.
    static constexpr int kSlots = 1024; // four times the largest list
    uint32_t values[256];
    int16_t slots[kSlots]; // list position, -1 empty
    int count = 0;

    ValueList() { std::fill(std::begin(slots), std::end(slots), int16_t{-1}); }
    // The product wraps at 32 bits and its top 10 bits give a slot from 0 to 1023: value 1 lands
    // in 632, value 2 in 241.
    static int Hash(uint32_t v) { return static_cast<int>((v * 2654435761u) >> 22); }
    // Position of the value, or -1.
    int Find(uint32_t v) const
    {
        // Colliding values sit in the following slots, so the first empty slot proves the value
        // absent. This holds because nothing is ever removed.
        for (int s = Hash(v);; s = (s + 1) & (kSlots - 1)) {
            if (slots[s] < 0) return -1;
            if (values[slots[s]] == v) return slots[s];
        }
    }
    // The caller must have made sure that the value is absent and that fewer than 256 are held;
    // neither is tested here.
    void Add(uint32_t v)
    {
        int s = Hash(v);
        while (slots[s] >= 0)
            s = (s + 1) & (kSlots - 1);
        slots[s] = static_cast<int16_t>(count);
        values[count++] = v;
    }
};

// Tries to map the picture exactly; false when it holds more than the limit's colours.
bool FastPath(QuantizeJob *job, int limit)
{
    auto *list = new (std::nothrow) ValueList;
    // Without memory for the list the answer is the same as for too many colours, and
    // QuantizePixels goes on to the median cut.
    if (!list) return false;
    const auto *base = static_cast<const uint8_t *>(job->pixels);
    // rowLength counts pixels, not bytes, and may be larger than the width.
    const int64_t rowBytes = int64_t{job->rowLength} * job->bytesPerPixel;
    for (int y = 0; y < job->height; y++) {
        const uint8_t *p = base + y * rowBytes;
        for (int x = 0; x < job->width; x++, p += job->bytesPerPixel) {
            uint32_t v = PixelValue(p, job->pixelFormat, job->bytesPerPixel);
            if (list->Find(v) >= 0) continue;
            // Tested before adding, so exactly limit colours still pass and the next new one ends
            // the attempt. QuantizePixels caps the limit at 256, the size of the list.
            if (list->count >= limit) {
                delete list;
                return false;
            }
            list->Add(v);
        }
    }
    // Indices are written in a second pass, once the whole picture is known to fit, so a failed
    // attempt leaves the job's output untouched.
    uint8_t *out = job->indices;
    for (int y = 0; y < job->height; y++) {
        const uint8_t *p = base + y * rowBytes;
        for (int x = 0; x < job->width; x++, p += job->bytesPerPixel)
            *out++ = static_cast<uint8_t>(list->Find(PixelValue(p, job->pixelFormat, job->bytesPerPixel)));
    }
    for (int j = 0; j < list->count; j++) {
        // The list holds raw pixel values; the palette and the key colour are compared as RGB,
        // hence the conversion first.
        uint32_t colour = PixelFormatToARGB(list->values[j], job->pixelFormat, 0) & 0xFFFFFF;
        job->palette[j] = colour;
        // The first entry that equals the key is taken. If no pixel has the key colour, keyIndex
        // stays at the -1 set by QuantizePixels.
        if (job->keyIndex < 0 && job->keyColour != -1 && colour == static_cast<uint32_t>(job->keyColour))
            job->keyIndex = j;
    }
    *job->colourCount = list->count + (job->reserve ? 1 : 0);
    job->done = 1;
    delete list;
    return true;
}

// error_limit over -255..255: identity below 16, half slope up to 48, then 32.
void InitErrorLimit(int *table)
{
    // The pointer must address the middle of 511 entries, since the table is filled at negative
    // indices too. An error of 10 stays 10, 40 becomes 28, and from 48 on the result is 32;
    // negative errors mirror this.
    int out = 0, in = 0;
    for (; in < 16; in++, out++)
        table[in] = out, table[-in] = -out;
    // out grows each time in reaches an even number: 16 and 17 give 16, 18 gives 17, and 47 gives
    // 31. The step to 48 leaves out at 32 for the last loop.
    for (; in < 48; in++, out += (in & 1) ? 0 : 1)
        table[in] = out, table[-in] = -out;
    for (; in <= 255; in++)
        table[in] = out, table[-in] = -out;
}

// The histogram serves twice: first as pixel counts for the splitting, then, once cleared, as the
// inverse map, where 0 means not yet computed and n means palette index n - 1. The destructor
// frees the arrays on every way out of RunMedianCut.
struct MedianCut {
    QuantizeJob *job;
    uint16_t *histogram = nullptr;
    ColorBox *boxes = nullptr;
    int (*colours)[3] = nullptr; // palette colours that the inverse map searches
    int boxCount = 0;

    ~MedianCut()
    {
        MemFree(histogram);
        MemFree(boxes);
        MemFree(colours);
    }
};

void BuildHistogram(MedianCut &m)
{
    QuantizeJob *job = m.job;
    const auto *base = static_cast<const uint8_t *>(job->pixels);
    const int64_t rowBytes = int64_t{job->rowLength} * job->bytesPerPixel;
    for (int y = 0; y < job->height; y++) {
        const uint8_t *p = base + y * rowBytes;
        for (int x = 0; x < job->width; x++, p += job->bytesPerPixel) {
            int r, g, b;
            ReadPixelRGB(p, job->pixelFormat, job->bytesPerPixel, &r, &g, &b);
            // Key pixels get a palette entry of their own, so they must not pull a box towards
            // their colour.
            if (job->keyColour != -1 && ((r << 16) | (g << 8) | b) == job->keyColour) continue;
            // The colour 200, 100, 50 counts in cell 25, 25, 6.
            uint16_t &cell = m.histogram[Cell(r >> 3, g >> 2, b >> 3)];
            // Counts stop at 65535: wrapping to 0 would make the most crowded cell look empty.
            if (cell < 65535) cell++;
        }
    }
}

// The box that the next split takes, or -1.
int ChooseBox(const MedianCut &m, bool byPopulation)
{
    int best = -1;
    int64_t most = 0;
    for (int i = 0; i < m.boxCount; i++) {
        const ColorBox &b = m.boxes[i];
        if (byPopulation) {
            // colourCount is the number of occupied cells, not of pixels. A volume of 0 means a
            // single cell, which cannot be split, so such a box is passed over in both modes; on a
            // tie the earlier box wins.
            if (b.colourCount > most && b.volume > 0) most = b.colourCount, best = i;
        } else if (b.volume > most) {
            most = b.volume, best = i;
        }
    }
    return best;
}

void SplitBoxes(MedianCut &m, int wanted)
{
    while (m.boxCount < wanted) {
        // The first half of the boxes goes by population, the rest by volume. With 256 wanted,
        // counts 1 to 128 split the box with the most colours and 129 to 255 the largest one.
        int chosen = ChooseBox(m, m.boxCount * 2 <= wanted);
        // Nothing left to split: the picture has fewer occupied cells than boxes wanted, and the
        // palette comes out shorter.
        if (chosen < 0) break;
        ColorBox &a = m.boxes[chosen];
        ColorBox &b = m.boxes[m.boxCount];
        b = a;
        // Lengths are cell counts times cell size times a weight: red 8 * 2, green 4 * 3, blue 8 *
        // 1, the weights that FillInverseColorMap uses as well. Green wins a tie, because the
        // others must be strictly longer.
        int r = (a.rmax - a.rmin) * 16, g = (a.gmax - a.gmin) * 12, bl = (a.bmax - a.bmin) * 8;
        int axis = 1, longest = g;
        if (r > longest) axis = 0, longest = r;
        if (bl > longest) axis = 2;
        if (axis == 0) {
            // Red 4 to 9 splits into 4 to 6 and 7 to 9. UpdateColorBox had drawn the sides in to
            // occupied planes, so both halves hold at least one colour.
            int mid = (a.rmin + a.rmax) / 2;
            a.rmax = mid, b.rmin = mid + 1;
        } else if (axis == 1) {
            int mid = (a.gmin + a.gmax) / 2;
            a.gmax = mid, b.gmin = mid + 1;
        } else {
            int mid = (a.bmin + a.bmax) / 2;
            a.bmax = mid, b.bmin = mid + 1;
        }
        // Both halves are measured again, since the next ChooseBox relies on their volume and
        // colourCount.
        UpdateColorBox(m.histogram, &a);
        UpdateColorBox(m.histogram, &b);
        m.boxCount++;
    }
}

void BoxColour(const uint16_t *histogram, const ColorBox &box, int *out)
{
    // The result is the mean of the cell centres weighted by their counts. Red cell 3 counted
    // three times and cell 4 once have centres 28 and 36: (84 + 36 + 2) / 4 = 30, the added n / 2
    // rounding to nearest.
    int64_t n = 0, rs = 0, gs = 0, bs = 0;
    for (int r = box.rmin; r <= box.rmax; r++)
        for (int g = box.gmin; g <= box.gmax; g++)
            for (int b = box.bmin; b <= box.bmax; b++) {
                int64_t c = histogram[Cell(r, g, b)];
                if (!c) continue;
                n += c;
                rs += c * (r * 8 + 4);
                gs += c * (g * 4 + 2);
                bs += c * (b * 8 + 4);
            }
    // A box without pixels, as when the histogram is empty, gets white instead of a division by
    // zero.
    if (n == 0 || box.rmin > box.rmax) {
        out[0] = out[1] = out[2] = 255;
        return;
    }
    out[0] = static_cast<int>((rs + n / 2) / n);
    out[1] = static_cast<int>((gs + n / 2) / n);
    out[2] = static_cast<int>((bs + n / 2) / n);
}

inline int Lookup(MedianCut &m, int r, int g, int b)
{
    int cr = r >> 3, cg = g >> 2, cb = b >> 3;
    uint16_t &cell = m.histogram[Cell(cr, cg, cb)];
    // Cells are computed on first use, a block at a time. The reference points into the histogram,
    // so after the fill it already reads the new value; the map keeps index + 1, hence the
    // subtraction.
    if (cell == 0) FillInverseColorMap(m.histogram, m.colours, m.boxCount, cr, cg, cb);
    return cell - 1;
}

void MapPixels(MedianCut &m, int keyIndex)
{
    QuantizeJob *job = m.job;
    const auto *base = static_cast<const uint8_t *>(job->pixels);
    const int64_t rowBytes = int64_t{job->rowLength} * job->bytesPerPixel;
    uint8_t *out = job->indices;
    for (int y = 0; y < job->height; y++) {
        const uint8_t *p = base + y * rowBytes;
        for (int x = 0; x < job->width; x++, p += job->bytesPerPixel) {
            int r, g, b;
            ReadPixelRGB(p, job->pixelFormat, job->bytesPerPixel, &r, &g, &b);
            // The key is compared at full 8 bits before the lookup, so neighbours in the same cell
            // are still mapped as ordinary colours. Indices are packed without gaps between rows,
            // whatever rowLength is.
            if (keyIndex >= 0 && ((r << 16) | (g << 8) | b) == job->keyColour)
                *out++ = static_cast<uint8_t>(keyIndex);
            else
                *out++ = static_cast<uint8_t>(Lookup(m, r, g, b));
        }
    }
}

// Floyd-Steinberg, rows left to right, errors in sixteenths.
bool MapPixelsDithered(MedianCut &m, int keyIndex)
{
    QuantizeJob *job = m.job;
    // Three components per pixel and a spare entry at each end, so that the first pixel can write
    // its share to the lower left without a special case.
    const size_t entries = (size_t(job->width) + 2) * 3;
    auto *errors = static_cast<int16_t *>(MemAlloc(entries * sizeof(int16_t), 1));
    auto *limitTable = static_cast<int *>(MemAlloc(511 * sizeof(int), 0));
    if (!errors || !limitTable) {
        MemFree(errors);
        MemFree(limitTable);
        return false;
    }
    // Moved to the middle, so that errors from -255 to 255 can index it directly.
    int *limit = limitTable + 255;
    InitErrorLimit(limit);
    const auto *base = static_cast<const uint8_t *>(job->pixels);
    const int64_t rowBytes = int64_t{job->rowLength} * job->bytesPerPixel;
    uint8_t *out = job->indices;
    for (int y = 0; y < job->height; y++) {
        const uint8_t *p = base + y * rowBytes;
        int16_t *e = errors; // the entry before the pixel's own
        int cur[3] = {0, 0, 0}, below[3] = {0, 0, 0}, belowPrev[3] = {0, 0, 0};
        for (int x = 0; x < job->width; x++, p += job->bytesPerPixel, e += 3) {
            int rgb[3];
            ReadPixelRGB(p, job->pixelFormat, job->bytesPerPixel, &rgb[0], &rgb[1], &rgb[2]);
            // The source colour is tested, before any error is added, so dithering cannot turn
            // another pixel into the key.
            if (keyIndex >= 0 && ((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]) == job->keyColour) {
                *out++ = static_cast<uint8_t>(keyIndex);
                e[0] = e[1] = e[2] = e[3] = 0;
                continue;
            }
            int v[3];
            for (int c = 0; c < 3; c++) {
                // cur holds the share from the left neighbour, e[3 + c] that from the row above,
                // both in sixteenths; adding 8 rounds. A share of 70 alone gives 78 >> 4 = 4. The
                // clamp keeps the index inside the limit table.
                int index = std::clamp((cur[c] + e[3 + c] + 8) >> 4, -255, 255);
                v[c] = std::clamp(rgb[c] + limit[index], 0, 255);
            }
            int code = Lookup(m, v[0], v[1], v[2]);
            *out++ = static_cast<uint8_t>(code);
            for (int c = 0; c < 3; c++) {
                // Measured from the adjusted value v, so whatever the limit table or the clamp cut
                // off is not passed on.
                int err = v[c] - m.colours[code][c];
                // Repeated adding yields the shares 1, 3, 5 and 7. For an error of 10: 30 goes
                // below left, 50 below, 10 below right and 70 to the next pixel.
                int next = err, delta = err * 2;
                err += delta; // x3
                // The entry below left is complete now: belowPrev already holds the shares of the
                // two pixels before, and this pixel's 3/16 is the last. Its old value was read one
                // step earlier, so one row of errors is enough.
                e[c] = static_cast<int16_t>(belowPrev[c] + err);
                err += delta; // x5
                belowPrev[c] = below[c] + err;
                below[c] = next;
                err += delta; // x7
                cur[c] = err;
            }
        }
        // The last pixel has no right neighbour to complete its entry, so the pending sum is
        // stored here for the next row.
        for (int c = 0; c < 3; c++)
            e[c] = static_cast<int16_t>(belowPrev[c]);
    }
    MemFree(errors);
    MemFree(limitTable);
    return true;
}

void RunMedianCut(QuantizeJob *job)
{
    MedianCut m{job};
    bool keyed = job->keyColour != -1;
    // With a key or a reserved entry at most 255 boxes are made, which leaves index 255 free for
    // the extra entry.
    int wanted = std::clamp(*job->colourCount, 1, (keyed || job->reserve) ? 255 : 256);
    *job->colourCount = wanted;
    m.histogram = static_cast<uint16_t *>(MemAlloc(kHistCells * sizeof(uint16_t), 1));
    m.boxes = static_cast<ColorBox *>(MemAlloc(sizeof(ColorBox) * size_t(wanted), 1));
    m.colours = static_cast<int(*)[3]>(MemAlloc(sizeof(int[3]) * 256, 1));
    // done is still 0 here, which is how QuantizeARGB learns of the failure; the destructor frees
    // what was allocated.
    if (!m.histogram || !m.boxes || !m.colours) return;

    BuildHistogram(m);
    // The first box spans the whole histogram; UpdateColorBox draws it in and works out its volume
    // and colour count.
    m.boxes[0] = ColorBox{0, kHistRed - 1, 0, kHistGreen - 1, 0, kHistBlue - 1, 0, 0};
    UpdateColorBox(m.histogram, &m.boxes[0]);
    m.boxCount = 1;
    SplitBoxes(m, wanted);
    // The means need the pixel counts, so they must be taken before the histogram is cleared.
    for (int i = 0; i < m.boxCount; i++)
        BoxColour(m.histogram, m.boxes[i], m.colours[i]);

    int keyIndex = keyed ? m.boxCount : -1;
    // A count left behind would be taken by Lookup for a finished map entry.
    ClearColorHistogram(m.histogram);
    // The inverse map searches the box colours only, so that no other pixel takes the
    // key colour's entry and turns transparent.
    if (job->dither) {
        if (!MapPixelsDithered(m, keyIndex)) return;
    } else {
        MapPixels(m, keyIndex);
    }
    for (int i = 0; i < m.boxCount; i++)
        job->palette[i] =
            uint32_t(m.colours[i][0]) << 16 | uint32_t(m.colours[i][1]) << 8 | uint32_t(m.colours[i][2]);
    // The extra entry follows the box colours. When a key and a reserved entry are both asked for,
    // they share this one.
    if (keyed)
        job->palette[m.boxCount] = static_cast<uint32_t>(job->keyColour) & 0xFFFFFF;
    else if (job->reserve)
        job->palette[m.boxCount] = 0;
    *job->colourCount = m.boxCount + ((keyed || job->reserve) ? 1 : 0);
    job->keyIndex = keyIndex;
    job->done = 1;
}

} // namespace

void ReadPixelRGB(const uint8_t *p, int pixelFormat, int bytesPerPixel, int *r, int *g, int *b)
{
    uint32_t value;
    if (bytesPerPixel == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        value = v;
    } else if (bytesPerPixel == 3) {
        value = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    } else {
        std::memcpy(&value, p, 4);
    }
    // The raw value is put together with the same byte order as in PixelValue, and the conversion
    // brings any format to ARGB, of which the alpha is dropped.
    uint32_t argb = PixelFormatToARGB(value, pixelFormat, 0);
    *r = (argb >> 16) & 0xFF;
    *g = (argb >> 8) & 0xFF;
    *b = argb & 0xFF;
}

void ClearColorHistogram(uint16_t *histogram)
{
    std::memset(histogram, 0, kHistCells * sizeof(uint16_t));
}

void UpdateColorBox(const uint16_t *h, ColorBox *box)
{
    int r0 = box->rmin, r1 = box->rmax, g0 = box->gmin, g1 = box->gmax, b0 = box->bmin, b1 = box->bmax;
    // The lambdas read the bounds by reference, so after red has shrunk the green and blue scans
    // cover the smaller box. The order changes the work, not the result.
    auto redPlane = [&](int r) {
        for (int g = g0; g <= g1; g++)
            for (int b = b0; b <= b1; b++)
                if (h[Cell(r, g, b)]) return true;
        return false;
    };
    auto greenPlane = [&](int g) {
        for (int r = r0; r <= r1; r++)
            for (int b = b0; b <= b1; b++)
                if (h[Cell(r, g, b)]) return true;
        return false;
    };
    auto bluePlane = [&](int b) {
        for (int r = r0; r <= r1; r++)
            for (int g = g0; g <= g1; g++)
                if (h[Cell(r, g, b)]) return true;
        return false;
    };
    // Each side moves in to the first plane that holds a colour.
    auto shrink = [](int &lo, int &hi, const auto &occupied) {
        // A side one plane thick cannot shrink. If a box holds no colour at all, neither loop
        // finds a plane and the bounds stay as they were.
        if (hi <= lo) return;
        for (int v = lo; v <= hi; v++)
            if (occupied(v)) {
                lo = v;
                break;
            }
        for (int v = hi; v >= lo; v--)
            if (occupied(v)) {
                hi = v;
                break;
            }
    };
    shrink(r0, r1, redPlane);
    shrink(g0, g1, greenPlane);
    shrink(b0, b1, bluePlane);
    box->rmin = r0, box->rmax = r1, box->gmin = g0, box->gmax = g1, box->bmin = b0, box->bmax = b1;
    // The volume is the squared weighted diagonal: two red steps and one green give 32 * 32 + 12 *
    // 12 = 1168. A single cell gives 0, which ChooseBox takes as not splittable.
    int64_t dr = (r1 - r0) * 16, dg = (g1 - g0) * 12, db = (b1 - b0) * 8;
    box->volume = dr * dr + dg * dg + db * db;
    int64_t count = 0;
    for (int r = r0; r <= r1; r++)
        for (int g = g0; g <= g1; g++)
            for (int b = b0; b <= b1; b++)
                if (h[Cell(r, g, b)]) count++;
    box->colourCount = count;
}

void FillInverseColorMap(uint16_t *histogram, const int (*colours)[3], int colourCount, int r, int g, int b)
{
    // One call fills a block of 4 x 8 x 4 cells, 32 colour units along each side, and r, g and b
    // may name any cell in it. Red cell 25 belongs to cells 24 to 27, whose centres run from minR
    // 196 to maxR 220.
    const int r0 = r & ~3, g0 = g & ~7, b0 = b & ~3;
    const int minR = (r >> 2) * 32 + 4, maxR = minR + 24;
    const int minG = (g >> 3) * 32 + 2, maxG = minG + 28;
    const int minB = (b >> 2) * 32 + 4, maxB = minB + 24;
    const int centreR = (minR + maxR) >> 1, centreG = (minG + maxG) >> 1, centreB = (minB + maxB) >> 1;

    auto axis = [](int x, int lo, int hi, int centre, int scale, int *minDist, int *maxDist) {
        // Gives the smallest and largest squared weighted distance from one component to the
        // block. Red 180 against 196 to 220 with scale 2 gives 32 * 32 = 1024 and 80 * 80 = 6400.
        // Inside the range the smallest is 0 and the farther end sets the largest.
        int far;
        if (x < lo) {
            *minDist = (x - lo) * scale * (x - lo) * scale;
            far = x - hi;
        } else if (x > hi) {
            *minDist = (x - hi) * scale * (x - hi) * scale;
            far = x - lo;
        } else {
            *minDist = 0;
            far = x <= centre ? x - hi : x - lo;
        }
        *maxDist = far * scale * far * scale;
    };

    int minDist[256];
    int64_t minMax = INT64_MAX;
    for (int i = 0; i < colourCount; i++) {
        int a, bmax, total = 0, totalMax = 0;
        axis(colours[i][0], minR, maxR, centreR, 2, &a, &bmax);
        total += a, totalMax += bmax;
        axis(colours[i][1], minG, maxG, centreG, 3, &a, &bmax);
        total += a, totalMax += bmax;
        axis(colours[i][2], minB, maxB, centreB, 1, &a, &bmax);
        total += a, totalMax += bmax;
        minDist[i] = total;
        // minMax is the distance within which some colour reaches every cell of the block. A
        // colour whose nearest point lies beyond it cannot win a cell and is left out below.
        if (totalMax < minMax) minMax = totalMax;
    }
    uint8_t candidates[256];
    int candidateCount = 0;
    for (int i = 0; i < colourCount; i++)
        if (minDist[i] <= minMax) candidates[candidateCount++] = static_cast<uint8_t>(i);

    constexpr int kStepR = 16, kStepG = 12, kStepB = 8;
    int best[4 * 8 * 4];
    uint8_t winner[4 * 8 * 4] = {};
    std::fill(std::begin(best), std::end(best), INT32_MAX);
    for (int k = 0; k < candidateCount; k++) {
        int c = candidates[k];
        int incR = (minR - colours[c][0]) * 2, incG = (minG - colours[c][1]) * 3,
            incB = (minB - colours[c][2]);
        // Squared distance to the block's first cell centre; the loops then move on by additions
        // alone. From d to d + s the square grows by 2ds + s * s, and that growth itself rises by
        // 2 * s * s. With d = 10 and s = 16: 100 + 576 = 676 = 26 * 26.
        int dist0 = incR * incR + incG * incG + incB * incB;
        incR = incR * (2 * kStepR) + kStepR * kStepR;
        incG = incG * (2 * kStepG) + kStepG * kStepG;
        incB = incB * (2 * kStepB) + kStepB * kStepB;
        int cell = 0, xr = incR;
        for (int ir = 0; ir < 4; ir++) {
            int dist1 = dist0, xg = incG;
            for (int ig = 0; ig < 8; ig++) {
                int dist2 = dist1, xb = incB;
                for (int ib = 0; ib < 4; ib++, cell++) {
                    // The strict comparison leaves a tie with the lower palette index.
                    if (dist2 < best[cell]) best[cell] = dist2, winner[cell] = static_cast<uint8_t>(c);
                    dist2 += xb;
                    xb += 2 * kStepB * kStepB;
                }
                dist1 += xg;
                xg += 2 * kStepG * kStepG;
            }
            dist0 += xr;
            xr += 2 * kStepR * kStepR;
        }
    }
    // Cells are visited in the order in which winner was filled. The stored index + 1 reaches 256,
    // which is why the map needs 16 bits.
    int cell = 0;
    for (int ir = 0; ir < 4; ir++)
        for (int ig = 0; ig < 8; ig++)
            for (int ib = 0; ib < 4; ib++)
                histogram[Cell(r0 + ir, g0 + ig, b0 + ib)] = static_cast<uint16_t>(winner[cell++] + 1);
}

void QuantizePixels(QuantizeJob *job)
{
    job->done = 0;
    job->keyIndex = -1;
    // The reserved entry comes out of the caller's colour count, so the exact path may use one
    // colour less.
    int limit = *job->colourCount - (job->reserve ? 1 : 0);
    if (limit > 256) limit = 256;
    // The exact path reproduces each RGB colour without loss, so it is tried first; the median cut
    // works on cell means.
    if (FastPath(job, limit)) return;
    job->keyIndex = -1;
    RunMedianCut(job);
}

int QuantizeARGB(const void *pixels, int pixelFormat, int bytesPerPixel, int width, int height, int rowLength,
                 uint8_t *indices, uint32_t *palette, int *colourCount, int keyColour, int reserve,
                 int dither, int *keyIndex)
{
    QuantizeJob job{pixels,  pixelFormat, bytesPerPixel, width,   height, rowLength, indices,
                    palette, colourCount, keyColour,     reserve, dither, 0,         -1};
    // Refused before anything is written. A width or height of 0 does pass, and the exact path
    // then succeeds with no colours of its own.
    if (width < 0 || height < 0 || bytesPerPixel < 2 || bytesPerPixel > 4) return 0;
    QuantizePixels(&job);
    if (keyIndex) *keyIndex = job.keyIndex;
    return job.done;
}

ErrorCode QuantizeBitMap(BitMap *bitmap, int width, int height, int colours, int dither)
{
    size_t bytes = PlaneBufferBytes(width, width, height);
    auto *indices = static_cast<uint8_t *>(bytes ? MemAlloc(bytes, 0) : nullptr);
    if (!indices) return ERR_MEM;
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) {
        MemFree(indices);
        return ERR_LOCKBMAP;
    }
    // The buffer was sized for the requested picture; clipping to the locked bitmap keeps both the
    // indices and the pixels within bounds.
    width = std::min(width, lock.width);
    height = std::min(height, lock.height);
    uint32_t palette[256] = {};
    int count = std::clamp(colours, 1, 256);
    if (!QuantizeARGB(lock.pixels, lock.pixelFormat, lock.bytesPerPixel, width, height, lock.rowLength,
                      indices, palette, &count, -1, 0, dither, nullptr)) {
        UnlockBitMapPixels(&lock);
        MemFree(indices);
        return ERR_MEM;
    }
    // The palette is converted once to the bitmap's own format, not again for every pixel. Unused
    // entries were zeroed above, so all 256 can go through.
    uint32_t values[256];
    for (int i = 0; i < 256; i++)
        values[i] = ARGBToPixelFormat(palette[i], lock.pixelFormat, 0);
    // Read in the order in which QuantizeARGB wrote them: packed rows of the clipped width.
    const uint8_t *index = indices;
    for (int y = 0; y < height; y++) {
        auto *p = static_cast<uint8_t *>(lock.pixels) + int64_t{y} * lock.rowLength * lock.bytesPerPixel;
        for (int x = 0; x < width; x++, p += lock.bytesPerPixel) {
            uint32_t v = values[*index++];
            if (lock.bytesPerPixel == 2) {
                auto w = static_cast<uint16_t>(v);
                std::memcpy(p, &w, 2);
            } else if (lock.bytesPerPixel == 3) {
                // The highest byte goes first, as ReadPixelRGB reads it.
                p[0] = static_cast<uint8_t>(v >> 16), p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v);
            } else {
                std::memcpy(p, &v, 4);
            }
        }
    }
    UnlockBitMapPixels(&lock);
    MemFree(indices);
    return 0;
}

ErrorCode MonochromeBitMap(BitMap *bitmap, int width, int height, int dither)
{
    // Without dithering no index buffer is needed, and GrayBitMap works on the bitmap directly.
    if (!dither) return GrayBitMap(bitmap, width, height, 1, nullptr);
    size_t bytes = PlaneBufferBytes(width, width, height);
    auto *indices = static_cast<uint8_t *>(bytes ? MemAlloc(bytes, 0) : nullptr);
    if (!indices) return ERR_MEM;
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) {
        MemFree(indices);
        return ERR_LOCKBMAP;
    }
    width = std::min(width, lock.width);
    height = std::min(height, lock.height);
    uint32_t palette[256] = {};
    int count = 2;
    ErrorCode error = 0;
    // Dithering to two colours, with no key and no reserved entry, so the indices are 0 and 1.
    if (!QuantizeARGB(lock.pixels, lock.pixelFormat, lock.bytesPerPixel, width, height, lock.rowLength,
                      indices, palette, &count, -1, 0, 1, nullptr))
        error = ERR_MEM;
    else if (lock.bytesPerPixel == 4)
        MonochromePixels32(static_cast<uint32_t *>(lock.pixels), indices, width, height, lock.rowLength,
                           lock.pixelFormat);
    else if (lock.bytesPerPixel == 2)
        MonochromePixels16(static_cast<uint16_t *>(lock.pixels), indices, width, height, lock.rowLength);
    // Reached after success and failure alike, so the lock and the buffer are released on both
    // ways.
    UnlockBitMapPixels(&lock);
    MemFree(indices);
    return error;
}

void MonochromePixels32(uint32_t *pixels, const uint8_t *indices, int width, int height, int rowLength,
                        int pixelFormat)
{
    // White leaves the alpha byte at 0, in the position that PixelValue masks for the same
    // formats; black is 0 in each of them.
    uint32_t white =
        (pixelFormat == PIXFMT_BGRA32 || pixelFormat == PIXFMT_RGBA32) ? 0xFFFFFF00u : 0x00FFFFFFu;
    for (int y = 0; y < height; y++) {
        uint32_t *row = pixels + int64_t{y} * rowLength;
        for (int x = 0; x < width; x++)
            row[x] = *indices++ ? white : 0;
    }
}

void MonochromePixels16(uint16_t *pixels, const uint8_t *indices, int width, int height, int rowLength)
{
    for (int y = 0; y < height; y++) {
        // rowLength steps through the pixels, while the indices run on without gaps from row to
        // row.
        uint16_t *row = pixels + int64_t{y} * rowLength;
        for (int x = 0; x < width; x++)
            row[x] = *indices++ ? 0xFFFF : 0;
    }
}
