// The text renderer's byte planes and the operations that shape a run and paint it into an
// image.
#include "text/text/text_planes.h"

#include "gfx/planes/planes.h"

#include <algorithm>
#include <cstring>

namespace
{

// Shapes text as coverage planes of one byte per pixel, 0 for empty and 255 for full, and paints
// them into a locked bitmap with its mask or alpha channel. A shape can be smeared, slanted,
// underlined or grown before a colour is filled through it; glyphs with colours of their own are
// copied pixel by pixel, with the shape as a stencil. Buffers must be reserved before a plane is
// reset or its rows are used, and they are kept for later runs. Painting happens between
// LockTextTarget and UnlockTextTarget and is clipped to the target, so a run may hang over an
// edge.
struct PlaneBytes {
    uint8_t *data;
    int64_t bytesPerRow;
};

// The plane's kind decides which pair of attributes is asked for. A null plane gives null data, so
// LockTextTarget has to look at the plane pointer too to tell an absent plane from one without
// data.
PlaneBytes PlaneData(BitMap *plane)
{
    if (!plane) return {nullptr, 0};
    const bool mask = plane->kind == BITMAP_MASK;
    return {reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA)),
            static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR))};
}

// The columns [from, to) of a source of the width placed at x that fall inside a target of
// targetWidth.
void ClipSpan(int x, int width, int targetWidth, int *from, int *to)
{
    *from = std::max(0, -x);
    *to = static_cast<int>(std::min<int64_t>(width, int64_t{targetWidth} - x));
}

// rowLength counts pixels, so it is multiplied by bytesPerPixel together with x. Pixels of a size
// other than 4 or 2 bytes are read as value 0.
uint32_t LoadARGB(const BitMapLock &lock, int x, int y)
{
    const uint8_t *p =
        static_cast<const uint8_t *>(lock.pixels) + (int64_t{y} * lock.rowLength + x) * lock.bytesPerPixel;
    uint32_t value = 0;
    if (lock.bytesPerPixel == 4) {
        // Copied bytewise, so the address needs no particular alignment.
        std::memcpy(&value, p, 4);
    } else if (lock.bytesPerPixel == 2) {
        uint16_t half = 0;
        std::memcpy(&half, p, 2);
        value = half;
    }
    return PixelFormatToARGB(value, lock.pixelFormat, 0);
}

// A pixel value in the lock's format.
void StoreValue(const BitMapLock &lock, int x, int y, uint32_t value)
{
    uint8_t *p = static_cast<uint8_t *>(lock.pixels) + (int64_t{y} * lock.rowLength + x) * lock.bytesPerPixel;
    // A pixel of 2 bytes keeps the low 16 bits of the value; sizes other than 4 and 2 store
    // nothing.
    if (lock.bytesPerPixel == 4) {
        std::memcpy(p, &value, 4);
    } else if (lock.bytesPerPixel == 2) {
        const auto half = static_cast<uint16_t>(value);
        std::memcpy(p, &half, 2);
    }
}

// Converts the colour at each call, which is why a fill with one colour converts it once and uses
// StoreValue.
void StoreARGB(const BitMapLock &lock, int x, int y, uint32_t colour)
{
    StoreValue(lock, x, y, ARGBToPixelFormat(colour, lock.pixelFormat, 0));
}

// Moves d towards s by weight / 255 in each colour channel.
uint32_t BlendRGB(uint32_t d, uint32_t s, uint32_t weight)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = (d >> shift) & 0xFF, b = (s >> shift) & 0xFF;
        // Adding 127 rounds to the nearest value: 10 moved towards 20 by 150 gives 4050 / 255 =
        // 15.88, stored as 16. The weight must not exceed 255, or the unsigned subtraction would
        // wrap.
        out |= ((a * (255 - weight) + b * weight + 127) / 255) << shift;
    }
    return out;
}

// A mask takes precedence over an alpha channel and ignores level, having one bit per pixel.
void MarkOpaque(TextTarget *target, int x, int y, uint8_t level)
{
    if (target->mask)
        SetMaskBit(target->mask + int64_t{y} * target->maskBytesPerRow, x);
    else if (target->alpha)
        target->alpha[int64_t{y} * target->alphaBytesPerRow + x] = level;
}

} // namespace

// Only secures memory and never shrinks it; the plane's size is set by Reset. An empty size is
// refused.
bool TextPlane::Reserve(int width, int height)
{
    const int64_t need = int64_t{width} * height;
    if (width <= 0 || height <= 0) return false;
    if (need <= capacity_) return true;
    if (!data_.Allocate(need)) {
        // With the capacity at 0, the next call allocates again and does not count on the old
        // buffer.
        capacity_ = 0;
        return false;
    }
    capacity_ = need;
    return true;
}

// Allocates nothing, so a Reserve for at least this size must have succeeded before. An empty size
// is stored without touching the data.
void TextPlane::Reset(int width, int height)
{
    width_ = width;
    height_ = height;
    if (width > 0 && height > 0) std::memset(data_.data(), 0, size_t(int64_t{width} * height));
}

// Makes room for one row of sums per source row, each as wide as the grown plane, and one row of
// column sums. A plane of 100 x 20 grown by 3 needs 106 x 20 = 2120 row sums and 106 column sums.
bool CoverageAccumulator::Reserve(int width, int height, int size)
{
    const int64_t grownWidth = int64_t{width} + 2 * int64_t{size};
    const int64_t rows = grownWidth * height;
    if (rows > rowCapacity_) {
        if (!rows_.Allocate(rows)) return false;
        rowCapacity_ = rows;
    }
    if (grownWidth > columnCapacity_) {
        if (!columns_.Allocate(grownWidth)) return false;
        columnCapacity_ = grownWidth;
    }
    return true;
}

// Each output pixel takes the sum of the square around the source pixel at x - size, y - size.
// Both Reserve calls must come first, and out must be a plane other than the input, because it is
// cleared before the input is read.
void CoverageAccumulator::Grow(const TextPlane &plane, int size, bool smooth, TextPlane *out)
{
    // The square's sum is a sum of row sums: first along each row, then down each column, both
    // as running windows of 2 x size + 1.
    const int width = plane.Width(), height = plane.Height(), side = 2 * size + 1;
    const int grownWidth = width + 2 * size, grownHeight = height + 2 * size;
    out->Reset(grownWidth, grownHeight);
    uint32_t *rows = rows_.data();
    for (int y = 0; y < height; y++) {
        const uint8_t *in = plane.Row(y);
        uint32_t *sums = rows + int64_t{y} * grownWidth;
        uint32_t running = 0;
        for (int x = 0; x < grownWidth; x++) {
            // The window ends at x and drops the value that falls out on the left. With size 1,
            // the row 10 20 30 gives 10 30 60 50 30. The dropped index needs no upper check, as it
            // is at most width - 2.
            if (x < width) running += in[x];
            if (x - side >= 0) running -= in[x - side];
            sums[x] = running;
        }
    }
    uint32_t *columns = columns_.data();
    std::memset(columns, 0, size_t(grownWidth) * sizeof(uint32_t));
    // Divided by the side and not by the square's area, so that solid shapes keep full cover as
    // they grow. With size 1, a lone pixel of 255 gives 85, and three full pixels in the square
    // already give 255.
    const auto divisor = static_cast<uint32_t>(side);
    for (int y = 0; y < grownHeight; y++) {
        if (y < height) {
            const uint32_t *add = rows + int64_t{y} * grownWidth;
            for (int x = 0; x < grownWidth; x++)
                columns[x] += add[x];
        }
        // The row leaving the window was added earlier, so the unsigned sums cannot fall below 0.
        // The work per pixel stays the same for any size.
        if (y - side >= 0) {
            const uint32_t *drop = rows + int64_t{y - side} * grownWidth;
            for (int x = 0; x < grownWidth; x++)
                columns[x] -= drop[x];
        }
        uint8_t *target = out->Row(y);
        for (int x = 0; x < grownWidth; x++) {
            const uint32_t sum = columns[x];
            target[x] =
                smooth ? static_cast<uint8_t>(std::min<uint32_t>(sum / divisor, 255)) : (sum ? 255 : 0);
        }
    }
}

// x and y are the place in the source of the plane's top-left. Pixels outside the source keep what
// the plane held, so it should be reset first.
void ReadPlaneRect(BitMap *source, int x, int y, TextPlane *plane)
{
    const PlaneBytes in = PlaneData(source);
    if (!in.data) return;
    const bool mask = source->kind == BITMAP_MASK;
    const int rows = std::min(plane->Height(), source->height - y);
    // With y = -3 the first three rows of the plane lie above the source and are passed over.
    for (int j = std::max(0, -y); j < rows; j++) {
        const uint8_t *row = in.data + int64_t{y + j} * in.bytesPerRow;
        uint8_t *target = plane->Row(j);
        for (int i = std::max(0, -x); i < plane->Width() && x + i < source->width; i++)
            target[i] = mask ? (MaskBit(row, int64_t{x} + i) ? 255 : 0) : row[x + i];
    }
}

void WritePlane(const TextPlane &plane, BitMap *target)
{
    const PlaneBytes out = PlaneData(target);
    if (!out.data) return;
    const bool mask = target->kind == BITMAP_MASK;
    const int rows = std::min(plane.Height(), target->height),
              columns = std::min(plane.Width(), target->width);
    for (int j = 0; j < rows; j++) {
        const uint8_t *in = plane.Row(j);
        uint8_t *row = out.data + int64_t{j} * out.bytesPerRow;
        for (int i = 0; i < columns; i++) {
            // An alpha channel is overwritten, zeros included, while a mask only gains bits and
            // keeps those already set.
            if (!mask)
                row[i] = in[i];
            else if (in[i])
                SetMaskBit(row, i);
        }
    }
}

void SmearPlane(TextPlane *plane)
{
    for (int y = 0; y < plane->Height(); y++) {
        uint8_t *row = plane->Row(y);
        // Runs from right to left so that each pixel sees its neighbour's old value: 0 200 0 0
        // becomes 0 200 200 0. The other direction would drag the 200 to the end of the row.
        for (int x = plane->Width() - 1; x > 0; x--)
            row[x] = std::max(row[x], row[x - 1]);
    }
}

int SlantShift(int baseline, int row)
{
    const int d = baseline - 1 - row;
    // Rounds down on both sides of the baseline. With a baseline of 20, row 9 shifts 5 to the
    // right, row 19 not at all and row 22 by -2; plain division would round towards 0 and leave
    // row 20 unshifted too.
    return d >= 0 ? d / 2 : -((1 - d) / 2);
}

// out needs the same room as the plane and must be a different one. Pixels pushed over either side
// are lost.
void SlantPlane(const TextPlane &plane, int baseline, TextPlane *out)
{
    out->Reset(plane.Width(), plane.Height());
    for (int y = 0; y < plane.Height(); y++) {
        const int shift = SlantShift(baseline, y);
        int from = 0, to = 0;
        ClipSpan(shift, plane.Width(), out->Width(), &from, &to);
        if (to > from) std::memcpy(out->Row(y) + from + shift, plane.Row(y) + from, size_t(to - from));
    }
}

void UnderlineRows(int height, int baseline, int *top, int *thickness)
{
    // A third of the space below the baseline, at least 1. Height 30 with baseline 21 gives a
    // thickness of 3 and a top of 24. In the two special cases top equals height, so a plane of
    // just that many rows would show no line.
    const int t = std::max(1, (height - baseline) / 3);
    *thickness = t;
    if (height == baseline)
        *top = baseline, *thickness = 1;
    else if (height - baseline == 1)
        *top = baseline + 1, *thickness = 1;
    else
        *top = baseline + t;
}

void FillPlaneRect(TextPlane *plane, int x, int y, int width, int height)
{
    // The right and lower ends are added in 64 bits, so a very large width or height is cut to the
    // plane and does not overflow. A rectangle outside the plane fills nothing.
    const int x0 = std::max(0, x),
              x1 = static_cast<int>(std::min<int64_t>(plane->Width(), int64_t{x} + width));
    const int y0 = std::max(0, y),
              y1 = static_cast<int>(std::min<int64_t>(plane->Height(), int64_t{y} + height));
    for (int j = y0; j < y1; j++)
        if (x1 > x0) std::memset(plane->Row(j) + x0, 255, size_t(x1 - x0));
}

bool LockTextTarget(BitMap *bitmap, BitMap *mask, BitMap *alpha, TextTarget *target)
{
    *target = {};
    if (!LockBitMapPixels(bitmap, 0, &target->pixels)) return false;
    const PlaneBytes m = PlaneData(mask), a = PlaneData(alpha);
    target->mask = m.data;
    target->maskBytesPerRow = static_cast<int32_t>(m.bytesPerRow);
    target->alpha = a.data;
    target->alphaBytesPerRow = static_cast<int32_t>(a.bytesPerRow);
    target->width = bitmap->width;
    target->height = bitmap->height;
    // An absent mask or alpha is allowed, but one that is there without data fails the call. The
    // pixels are unlocked first, so after false the caller has nothing to undo.
    if ((mask && !m.data) || (alpha && !a.data)) {
        UnlockTextTarget(target);
        return false;
    }
    return true;
}

// Only the bitmap's pixels were locked; mask and alpha need no step of their own.
void UnlockTextTarget(TextTarget *target)
{
    UnlockBitMapPixels(&target->pixels);
}

void FillThroughPlane(TextTarget *target, const TextPlane &plane, int x, int y, uint32_t colour, bool smooth)
{
    // The top byte of colour is transparency: 0 gives level 255, and 0x80 gives 127.
    const uint32_t level = 255 - (colour >> 24), rgb = colour & 0xFFFFFF;
    const uint32_t value = ARGBToPixelFormat(rgb, target->pixels.pixelFormat, 0);
    int from = 0, to = 0, top = 0, bottom = 0;
    // For a plane 100 wide at x = -10 in a target 50 wide, from is 10 and to is 60, so columns 10
    // to 59 land on 0 to 49. When nothing overlaps, the loops do not run.
    ClipSpan(x, plane.Width(), target->width, &from, &to);
    ClipSpan(y, plane.Height(), target->height, &top, &bottom);
    for (int j = top; j < bottom; j++) {
        const uint8_t *in = plane.Row(j);
        const int ty = y + j;
        uint8_t *alphaRow = target->alpha ? target->alpha + int64_t{ty} * target->alphaBytesPerRow : nullptr;
        for (int i = from; i < to; i++) {
            const uint32_t cover = in[i];
            if (!cover) continue;
            const int tx = x + i;
            // Partial cover needs an alpha channel to be kept in. Without one, or without
            // smoothing, any cover above 0 sets the full colour.
            if (!smooth || !alphaRow) {
                StoreValue(target->pixels, tx, ty, value);
                MarkOpaque(target, tx, ty, static_cast<uint8_t>(level));
                continue;
            }
            // Laid over what is there: the new alpha covers the rest of the old one.
            const uint32_t a = (cover * level + 127) / 255;
            // Skips cover that rounds to nothing, and also keeps total above 0 for the division
            // below.
            if (!a) continue;
            const uint32_t below = alphaRow[tx];
            // With 100 below and a = 128, total is 100 + 78 = 178, and the colour moves by 183 of
            // 255 towards the new one.
            const uint32_t total = below + (a * (255 - below) + 127) / 255;
            // Where nothing was visible, the old pixel's colour must not mix in, so the new one is
            // stored as it is.
            if (!below)
                StoreValue(target->pixels, tx, ty, value);
            else
                StoreARGB(target->pixels, tx, ty,
                          BlendRGB(LoadARGB(target->pixels, tx, ty), rgb, (a * 255 + total / 2) / total));
            alphaRow[tx] = static_cast<uint8_t>(total);
        }
    }
}

// glyphs and shape share coordinates, both read from their top-left. The shape only decides which
// pixels are copied: there is no blending, and copied pixels become fully opaque.
void BlitColourGlyphRect(TextTarget *target, const BitMapLock &glyphs, const TextPlane &shape, int x, int y,
                         bool slant, int baseline)
{
    int top = 0, bottom = 0;
    ClipSpan(y, shape.Height(), target->height, &top, &bottom);
    for (int j = top; j < bottom; j++) {
        // The shift differs from row to row, so the columns are clipped again for each one.
        const int shift = slant ? SlantShift(baseline, j) : 0;
        int from = 0, to = 0;
        ClipSpan(x + shift, shape.Width(), target->width, &from, &to);
        const uint8_t *in = shape.Row(j);
        for (int i = from; i < to; i++) {
            if (!in[i]) continue;
            StoreARGB(target->pixels, x + shift + i, y + j, LoadARGB(glyphs, i, j));
            MarkOpaque(target, x + shift + i, y + j, 255);
        }
    }
}
