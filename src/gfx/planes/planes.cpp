// Mask and alpha plane operations over the planes' data and bytes per row.
#include "gfx/planes/planes.h"

#include "gfx/kernels/alpha_rows.h"
#include "gfx/kernels/kernel_dispatch.h"

#include <algorithm>
#include <cstring>

namespace
{

// Users test data for null before calling Row, which does no bounds check itself. The row offset
// is computed in 64 bits.
struct PlaneView {
    uint8_t *data;
    int64_t bytesPerRow;
    uint8_t *Row(int64_t y) const { return data + y * bytesPerRow; }
};

PlaneView MaskView(BitMap *mask)
{
    return {reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA)),
            static_cast<int64_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR))};
}

PlaneView AlphaView(BitMap *alpha)
{
    return {reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)),
            static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR))};
}

// Writes one mask bit for AlphaToMask. The visible, vanilla-copy and invisible modes overwrite the
// bit whatever on is; XOR and OR leave it alone when on is false, AND when on is true. An unknown
// mode changes nothing.
void ApplyMaskMode(uint8_t *row, int64_t x, bool on, int mode)
{
    // o true/false per the mask-mode table of AlphaToMask.
    switch (mode) {
    case MASKVISIBLE:
    case MASKVANILLACOPY:
        on ? SetMaskBit(row, x) : ClearMaskBit(row, x);
        break;
    case MASKINVISIBLE:
        on ? ClearMaskBit(row, x) : SetMaskBit(row, x);
        break;
    case MASKXOR:
        // Bits run from the most significant down: x = 10 lands in byte 1 with mask 0x80 >> 2 =
        // 0x20.
        if (on) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
    case MASKAND:
        if (!on) ClearMaskBit(row, x);
        break;
    case MASKOR:
        if (on) SetMaskBit(row, x);
        break;
    default:
        break;
    }
}

} // namespace

// Does no clipping, so the rectangle must lie inside the plane.
void FillAlphaRect(BitMap *alpha, int x, int y, int width, int height, int value)
{
    PlaneView p = AlphaView(alpha);
    // A negative width would become a huge size_t in the memset below; a negative height just
    // skips the loop.
    if (!p.data || width <= 0) return;
    for (int i = 0; i < height; i++)
        std::memset(p.Row(y + i) + x, value & 0xFF, static_cast<size_t>(width));
}

// Acts as if a fully set source were combined with the rectangle: OR sets, XOR flips, and the
// invisible mode clears. The rectangle is not clipped to the mask.
void FillMaskRect(BitMap *mask, int x, int y, int width, int height, int mode)
{
    PlaneView p = MaskView(mask);
    if (!p.data || width <= 0) return;
    enum { SET, CLEAR, FLIP } op;
    switch (mode) {
    case MASKVISIBLE:
    case MASKVANILLACOPY:
    case MASKOR:
        op = SET;
        break;
    case MASKINVISIBLE:
        op = CLEAR;
        break;
    case MASKXOR:
        op = FLIP;
        break;
    // MASKAND ends here too: a set source bit leaves the destination bit as it is.
    default:
        return;
    }
    // Whole bytes at once, the partial ones at both ends through their bits: wide rows are
    // the common case.
    const auto apply = [op](uint8_t &byte, uint8_t bits) {
        if (op == SET)
            byte |= bits;
        else if (op == CLEAR)
            byte &= static_cast<uint8_t>(~bits);
        else
            byte ^= bits;
    };
    // Inclusive index of the last bit, widened first so that x + width cannot overflow.
    const int64_t last = int64_t{x} + width - 1;
    const int64_t firstByte = int64_t{x} >> 3, lastByte = last >> 3;
    // With x = 3 and width = 10, last is 12: head is 0x1F (bits 3 to 7 of byte 0) and tail is 0xF8
    // (bits 8 to 12, in byte 1).
    const auto head = static_cast<uint8_t>(0xFF >> (x & 7));
    const auto tail = static_cast<uint8_t>(0xFF << (7 - (last & 7)));
    for (int i = 0; i < height; i++) {
        uint8_t *row = p.Row(y + i);
        // Both ends share one byte, so the masks are intersected: x = 2, width = 3 gives 0x3F &
        // 0xF8 = 0x38. Applying them in turn would touch bits outside the run, and the middle byte
        // count below would be negative.
        if (firstByte == lastByte) {
            apply(row[firstByte], head & tail);
            continue;
        }
        apply(row[firstByte], head);
        uint8_t *middle = row + firstByte + 1;
        // Zero when the two end bytes are neighbours, which leaves the middle step with nothing to
        // do.
        const size_t bytes = static_cast<size_t>(lastByte - firstByte - 1);
        if (op == FLIP)
            for (size_t j = 0; j < bytes; j++)
                middle[j] ^= 0xFF;
        else
            std::memset(middle, op == SET ? 0xFF : 0x00, bytes);
        apply(row[lastByte], tail);
    }
}

// Pixels whose mask bit is clear keep their alpha, unlike in MaskToAlpha, which zeroes them.
// Neither rectangle is clipped.
void SetAlphaWhereMask(BitMap *mask, int mx, int my, BitMap *plane, int px, int py, int width, int height,
                       int value)
{
    PlaneView m = MaskView(mask), a = AlphaView(plane);
    if (!m.data || !a.data) return;
    for (int i = 0; i < height; i++) {
        const uint8_t *bits = m.Row(my + i);
        uint8_t *out = a.Row(py + i) + px;
        for (int j = 0; j < width; j++)
            if (MaskBit(bits, int64_t{mx} + j)) out[j] = static_cast<uint8_t>(value);
    }
}

namespace
{

// Each mask byte spread to eight alpha bytes (0xFF where its bit is set, first bit first),
// so that whole bytes of a mask turn into alpha without testing bit by bit.
struct MaskByteSpread {
    // Indexed by the mask byte: 0xA0 has its first and third pixels set, so its entry is
    // 0x00FF00FF, with the first pixel in the lowest byte.
    uint64_t lanes[256];
    constexpr MaskByteSpread() : lanes()
    {
        for (int byte = 0; byte < 256; byte++)
            for (int bit = 0; bit < 8; bit++)
                if (byte & (0x80 >> bit)) lanes[byte] |= uint64_t{0xFF} << (8 * bit);
    }
};
constexpr MaskByteSpread kMaskByteSpread;

} // namespace

// Overwrites the whole alpha rectangle: value where the mask bit is set, 0 elsewhere. Single
// pixels lead up to a mask byte boundary, then eight go at a time through the spread table, and
// single pixels finish the row.
void MaskToAlpha(BitMap *mask, int mx, int my, BitMap *alpha, int ax, int ay, int width, int height,
                 int value)
{
    PlaneView m = MaskView(mask), a = AlphaView(alpha);
    if (!m.data || !a.data) return;
    const uint8_t fill = static_cast<uint8_t>(value);
    // The multiplication repeats fill in all eight bytes, so ANDing with a table entry keeps fill
    // under 0xFF and gives 0 elsewhere.
    const uint64_t fillLanes = 0x0101010101010101ull * fill;
    for (int i = 0; i < height; i++) {
        const uint8_t *bits = m.Row(my + i);
        uint8_t *out = a.Row(ay + i) + ax;
        int j = 0;
        // Stops once mx + j is a multiple of 8, or at the end of a narrow row. With mx = 5 it
        // handles three pixels, and the wide loop starts at mask byte 1.
        for (; j < width && ((int64_t{mx} + j) & 7); j++)
            out[j] = MaskBit(bits, int64_t{mx} + j) ? fill : 0;
        for (; j + 8 <= width; j += 8) {
            const uint64_t lanes = kMaskByteSpread.lanes[bits[(int64_t{mx} + j) >> 3]] & fillLanes;
            std::memcpy(out + j, &lanes, sizeof lanes); // little-endian: lane 0 is the first pixel
        }
        for (; j < width; j++)
            out[j] = MaskBit(bits, int64_t{mx} + j) ? fill : 0;
    }
}

// Only fully opaque alpha counts as on: 254 is treated like 0. What on and off do to the mask bit
// is left to ApplyMaskMode.
void AlphaToMask(BitMap *alpha, int ax, int ay, BitMap *mask, int mx, int my, int width, int height, int mode)
{
    PlaneView a = AlphaView(alpha), m = MaskView(mask);
    if (!m.data || !a.data) return;
    for (int i = 0; i < height; i++) {
        const uint8_t *in = a.Row(ay + i) + ax;
        uint8_t *bits = m.Row(my + i);
        for (int j = 0; j < width; j++)
            ApplyMaskMode(bits, int64_t{mx} + j, in[j] == 255, mode);
    }
}

// Combines bit by bit, so source and destination may start at different bit offsets. The caller
// must keep both rectangles inside their planes.
void CombineMasks(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width, int height,
                  int mode, const uint8_t *sourceData, int sourceBytesPerRow)
{
    // Raw sourceData takes precedence, and source is then not queried at all. The const_cast
    // merely fits the pointer into PlaneView; the source is just read.
    PlaneView s =
        sourceData ? PlaneView{const_cast<uint8_t *>(sourceData), sourceBytesPerRow} : MaskView(source);
    PlaneView d = MaskView(destination);
    if (!s.data || !d.data || mode < 0 || mode > 5) return;
    for (int i = 0; i < height; i++) {
        const uint8_t *in = s.Row(sy + i);
        uint8_t *out = d.Row(dy + i);
        for (int j = 0; j < width; j++) {
            bool sb = MaskBit(in, int64_t{sx} + j);
            int64_t x = int64_t{dx} + j;
            bool db = MaskBit(out, x), r = db;
            switch (mode) {
            // Here a clear source bit keeps the destination bit, as with MASKOR, whereas
            // ApplyMaskMode clears it for the same mode.
            case MASKVISIBLE:
                r = db || sb;
                break;
            case MASKINVISIBLE:
                r = db && !sb;
                break;
            case MASKVANILLACOPY:
                r = sb;
                break;
            case MASKXOR:
                r = sb != db;
                break;
            case MASKAND:
                r = sb && db;
                break;
            case MASKOR:
                r = sb || db;
                break;
            }
            r ? SetMaskBit(out, x) : ClearMaskBit(out, x);
        }
    }
}

// Combines source alpha a into destination alpha b by a numbered mode. In most modes a source of 0
// leaves b alone; modes 0 and 7 can write 0 there. value matters just to modes 4 and 6. Nothing is
// clipped here; BltAlphaRectClipped does that first.
void BltAlphaRect(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width, int height,
                  int mode, int value)
{
    PlaneView s = AlphaView(source), d = AlphaView(destination);
    if (!s.data || !d.data) return;
    // An out-of-range mode falls back to a plain copy, where CombineMasks would return.
    if (mode < 0 || mode > 9) mode = 0;
    for (int i = 0; i < height; i++) {
        const uint8_t *in = s.Row(sy + i) + sx;
        uint8_t *out = d.Row(dy + i) + dx;
        for (int j = 0; j < width; j++) {
            int a = in[j], b = out[j];
            switch (mode) {
            case 0:
                b = a;
                break;
            case 1:
                if (a) b = a;
                break;
            case 2:
                if (a) b = 255 - a;
                break;
            case 3:
                if (a) b = 255;
                break;
            case 4:
                // Scales the source by value / 255, rounding down: value 128 and a = 200 give 100.
                if (a) b = value * a / 255;
                break;
            case 5:
                if (a && b) b = 255 - a;
                break;
            case 6:
                if (a) b = value & 0xFF;
                break;
            // Keeps source alpha where both planes are nonzero and clears the destination
            // everywhere else.
            case 7:
                b = (a && b) ? a : 0;
                break;
            case 8:
                if (a == 255) b = 255;
                break;
            // Layers the source over the destination, a + (255 - a) * b / 255, rounded to nearest
            // by the 127: a = 128 and b = 100 give 45467 / 255 = 178.
            case 9:
                if (a == 255)
                    b = 255;
                else if (a > 0)
                    b = std::min(255, (a * 255 + (255 - a) * b + 127) / 255);
                break;
            }
            out[j] = static_cast<uint8_t>(b);
        }
    }
}

void BltAlphaRectClipped(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                         int height, int sourceWidth, int sourceHeight, int destinationWidth,
                         int destinationHeight, int mode, int value)
{
    // Cutting the left or top moves the source start by the same amount: dx = -4, sx = 0, width =
    // 10 become dx = 0, sx = 4, width = 6. This must precede the limits below, which use the moved
    // starts. A negative sx or sy is not corrected, so callers pass them nonnegative.
    if (dx < 0) sx -= dx, width += dx, dx = 0;
    if (dy < 0) sy -= dy, height += dy, dy = 0;
    width = std::min(width, sourceWidth - sx);
    height = std::min(height, sourceHeight - sy);
    width = std::min(width, destinationWidth - dx);
    height = std::min(height, destinationHeight - dy);
    if (width <= 0 || height <= 0) return;
    BltAlphaRect(source, sx, sy, destination, dx, dy, width, height, mode, value);
}

void ScaleAlphaChannel(BitMap *source, BitMap *destination, int height, int intensity)
{
    PlaneView s = AlphaView(source), d = AlphaView(destination);
    if (!s.data || !d.data) return;
    // Row by row, so that planes of different widths never overrun; with equal rows the
    // padding bytes are scaled too.
    int rows = std::min({height, source->height, destination->height});
    int64_t bytes = std::min(s.bytesPerRow, d.bytesPerRow);
    // The vector row is used just for intensities of 0 to 255; others take the scalar loop, which
    // keeps the low 8 bits of each result.
    const bool wide = KernelsUseAvx2() && intensity >= 0 && intensity <= 255;
    for (int y = 0; y < rows; y++) {
        const uint8_t *from = s.Row(y);
        uint8_t *to = d.Row(y);
        if (wide) {
            ScaleAlphaRowAvx2(to, from, bytes, intensity);
            continue;
        }
        for (int64_t i = 0; i < bytes; i++)
            to[i] = static_cast<uint8_t>(intensity * from[i] / 255);
    }
}

// Trims the parts of a rectangle left of and above the origin and makes the mask match. The
// rectangle is updated even when there is no mask or allocation fails. On success with a new mask,
// *mask is replaced; unless freeOld is set, the caller must still dispose of the old one.
ErrorCode CropMaskToOrigin(int *x, int *y, int *width, int *height, BitMap **mask, int copyAnyway,
                           int freeOld)
{
    int cutX = 0, cutY = 0;
    // The cut is saved before *x is zeroed: x = -5, width = 20 give cutX = 5, width = 15, x = 0.
    if (*x < 0) cutX = -*x, *width += *x, *x = 0;
    if (*y < 0) cutY = -*y, *height += *y, *y = 0;
    if (!*mask) return 0;
    BitMap *old = *mask, *fresh = nullptr;
    if (cutX || cutY) {
        fresh = NewMask(nullptr, *width, *height, 0, nullptr, 0);
        // *mask still holds the old mask on this path, and freeOld has not been acted on.
        if (!fresh) return ERR_ALLOCMASK;
        CombineMasks(old, cutX, cutY, fresh, 0, 0, *width, *height, MASKVANILLACOPY, nullptr, 0);
    } else if (copyAnyway) {
        fresh = NewMask(nullptr, *width, *height, 0, nullptr, 0);
        if (!fresh) return ERR_ALLOCMASK;
        PlaneView s = MaskView(old), d = MaskView(fresh);
        // Without a cut the bits line up, so whole row bytes can be copied, limited to the shorter
        // row.
        int64_t bytes = std::min(s.bytesPerRow, d.bytesPerRow);
        if (s.data && d.data)
            for (int i = 0; i < *height; i++)
                std::memcpy(d.Row(i), s.Row(i), static_cast<size_t>(bytes));
    } else {
        // The caller's mask stays in place, so freeOld must not apply.
        return 0;
    }
    // Has to follow the copying above, which reads the old mask.
    if (freeOld) DisposeMask(old);
    *mask = fresh;
    return 0;
}

// 255 - v flips every bit of a byte, so this inverts mask rows as well as alpha rows, any padding
// within bytesPerRow included.
void InvertBytes(uint8_t *data, int rows, int bytesPerRow)
{
    int64_t n = int64_t{rows} * bytesPerRow;
    for (int64_t i = 0; i < n; i++)
        data[i] = static_cast<uint8_t>(255 - data[i]);
}

// Scanline fill by the even-odd rule: each row collects its edge crossings, sorts them and fills
// between pairs. Bits are set and never cleared. work must hold count entries, since each edge
// adds at most one crossing per row.
void FillPolygonMask(BitMap *mask, const PolygonPoint *points, int count, int32_t *work)
{
    PlaneView m = MaskView(mask);
    int maskWidth = static_cast<int>(QueryBitMapAttr(mask, BMATTR_WIDTH));
    int maskHeight = static_cast<int>(QueryBitMapAttr(mask, BMATTR_HEIGHT));
    if (!m.data || count <= 0 || maskWidth <= 0 || maskHeight <= 0) return;
    int ymin = points[0].y, ymax = points[0].y;
    for (int k = 1; k < count; k++)
        ymin = std::min(ymin, points[k].y), ymax = std::max(ymax, points[k].y);
    // Rows outside the mask have no bits to set; the polygon's own rows stay the same.
    int first = std::max(ymin, 0), last = std::min(ymax, maskHeight - 1);
    for (int y = first; y <= last; y++) {
        int n = 0;
        for (int k = 0; k < count; k++) {
            // Each edge joins the previous point to this one; k = 0 closes the outline from the
            // last point.
            const PolygonPoint &a = points[k == 0 ? count - 1 : k - 1], &b = points[k];
            // Horizontal edges add no crossing, and skipping them keeps the division below from
            // having a zero divisor.
            if (a.y == b.y) continue;
            const PolygonPoint &lo = a.y < b.y ? a : b, &hi = a.y < b.y ? b : a;
            // The lower y is included and the higher one excluded, so where edges spanning 0 to 4
            // and 4 to 8 meet, row 4 counts just the second. The polygon's final row also accepts
            // edges ending there, or it would have no crossings. ymax is the unclipped value for
            // this reason.
            bool crosses = (lo.y <= y && y < hi.y) || (y == ymax && lo.y < y && hi.y >= y);
            if (!crosses) continue;
            // Interpolates x along the edge and adds 0.5 before the cast truncates: from (2, 0) to
            // (7, 4), row 2 gives 2.5 + 0.5 + 2 = 5.
            double cx = static_cast<double>(static_cast<float>(int64_t{hi.x - lo.x} * (y - lo.y)) /
                                            static_cast<float>(hi.y - lo.y)) +
                        0.5 + lo.x;
            work[n++] = static_cast<int32_t>(cx);
        }
        // Insertion sort into ascending order, which the pairing below relies on.
        for (int i = 1; i < n; i++) {
            int32_t v = work[i];
            int j = i - 1;
            while (j >= 0 && work[j] > v)
                work[j + 1] = work[j], j--;
            work[j + 1] = v;
        }
        uint8_t *row = m.Row(y);
        for (int i = 0; i + 1 < n; i += 2) {
            // Both ends are filled inclusively. A span wholly outside the mask ends up with from >
            // to and sets nothing.
            int from = std::max(work[i], 0), to = std::min(work[i + 1], maskWidth - 1);
            for (int x = from; x <= to; x++)
                SetMaskBit(row, x);
        }
    }
}
