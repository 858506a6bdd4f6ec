// Brush image operations below the commands: every change builds the new planes first and
// swaps them in only when all of them exist, so a failure leaves the brush as it was.
#include "objects/brush/brush_ops.h"

#include "common/error_codes.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/distort/distort.h"
#include "gfx/draw/flood_fill.h"
#include "gfx/filters/filters.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// One plane's raw memory: its start and the byte distance between rows. A null data pointer stands
// for "no such plane", and callers test that rather than the BitMap pointer. The stride is 64 bits
// wide so that row * bytesPerRow cannot overflow an int.
struct PlaneBytes {
    uint8_t *data = nullptr;
    int64_t bytesPerRow = 0;
};

// A null mask yields an empty PlaneBytes, so brush->mask can be passed unchecked. Mask rows hold
// packed bits and must go through MaskBit or SetMaskBit, unlike alpha rows.
PlaneBytes MaskBytes(const BitMap *mask)
{
    if (!mask) return {};
    return {reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA)),
            static_cast<int64_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR))};
}

// Same contract as MaskBytes, but with one byte per pixel: values[col] is the opacity of column
// col.
PlaneBytes AlphaBytes(const BitMap *alpha)
{
    if (!alpha) return {};
    return {reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)),
            static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR))};
}

// Colours compare without their alpha byte, wherever the format keeps it.
uint32_t CompareMask(int format)
{
    // BGRA32 and RGBA32 keep alpha in the lowest byte. With the other mask, 0xFF102030 and
    // 0x00102030 compare as the same colour.
    return format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32 ? 0xFFFFFF00u : 0x00FFFFFFu;
}

} // namespace

// The brush takes ownership of the planes passed in. To keep a plane, pass the brush's own pointer
// back; null drops it. The key colour is not touched here, so callers that remove a mask reset it
// themselves.
void ReplaceBrushPlanes(BrushRecord *brush, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width,
                        int height)
{
    // The comparisons must come before the assignments: afterwards the old planes could no longer
    // be reached, and without the test a reused plane would be freed and then stored again.
    if (brush->bitmap != bitmap) DisposeBitMap(brush->bitmap);
    if (brush->mask != mask) DisposeMask(brush->mask);
    if (brush->alpha != alpha) DisposeAlphaChannel(brush->alpha);
    brush->bitmap = bitmap;
    brush->mask = mask;
    brush->alpha = alpha;
    brush->width = width;
    brush->height = height;
    brush->rowLength = width;
}

ErrorCode TransformBrushRecord(VmState *state, BrushRecord *brush, const TransformMatrix *matrix, int smooth)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    // Only a hardware brush hands its display on to the transform; for others it stays null.
    DisplayObject *display = brush->hardware ? brush->display : nullptr;
    // A vector brush is drawn again from its image instead of having its pixels resampled. The tag
    // scale stays 1 because the matrix already carries the scaling.
    if (brush->vector && brush->image) {
        TransformTags tags{};
        tags.matrix = *matrix;
        tags.tagMatrix = *matrix;
        tags.transform = 1;
        tags.scaleX = tags.scaleY = 1;
        const DisplayTransformRequest request{.vm = state,
                                              .image = brush->image,
                                              .bitmap = brush->bitmap,
                                              .mask = brush->mask,
                                              .alpha = brush->alpha,
                                              .width = brush->width,
                                              .height = brush->height,
                                              .tags = &tags,
                                              .smooth = smooth,
                                              .display = display,
                                              .keepMask = true,
                                              .keepAlpha = true};
        DisplayTransformResult out;
        // The result's planes are read only after a zero code, so an early return leaves the
        // record untouched, the transformed flag included.
        if (ErrorCode code = TransformForDisplay(request, &out)) return code;
        bitmap = out.bitmap, mask = out.mask, alpha = out.alpha;
        width = out.width, height = out.height;
        brush->transformed = 1;
    } else if (ErrorCode code = TransformBitMap(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width,
                                                brush->height, matrix, smooth, display, &bitmap, &mask,
                                                &alpha, &width, &height)) {
        return code;
    }
    // Both branches arrive here only on success. The new bitmap is passed separately because
    // brush->bitmap still points to the old one until the next call.
    SyncBrushHardwareFields(brush, bitmap);
    ReplaceBrushPlanes(brush, bitmap, mask, alpha, width, height);
    return 0;
}

// Method, count and numbers go to the kernel unchecked, so its error code is what the caller sees.
// The kernel also decides the new size.
ErrorCode DistortBrushRecord(BrushRecord *brush, int method, int count, const double *numbers, int smooth)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    if (ErrorCode code =
            DistortBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, method,
                          count, numbers, smooth, &bitmap, &mask, &alpha, &width, &height))
        return code;
    ReplaceBrushPlanes(brush, bitmap, mask, alpha, width, height);
    return 0;
}

// The rectangle is not clipped here, so callers must do it: CropBrushCommand limits the size to
// the brush, and TrimBrushCommand passes what FindVisibleRect found.
ErrorCode CropBrushRecord(BrushRecord *brush, int x, int y, int width, int height)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = CopyBitMapPart(brush->bitmap, brush->mask, brush->alpha, x, y, width, height, 0, 0,
                                        nullptr, nullptr, &bitmap, &mask, &alpha))
        return code;
    ReplaceBrushPlanes(brush, bitmap, mask, alpha, width, height);
    return 0;
}

// Finds the first and last visible column of a row and widens the bounds with them. A mask takes
// precedence over an alpha channel, and the outputs are written only on success.
ErrorCode FindVisibleRect(const BrushRecord *brush, int *x, int *y, int *width, int *height)
{
    const PlaneBytes mask = MaskBytes(brush->mask), alpha = AlphaBytes(brush->alpha);
    if (!mask.data && !alpha.data) return 1;
    // Left starts past the last column and right before the first, so the first visible row
    // replaces both. A top still at -1 after the loop means nothing was visible.
    int left = brush->width, right = -1, top = -1, bottom = -1;
    for (int row = 0; row < brush->height; row++) {
        int first = -1, last = -1;
        if (mask.data) {
            const uint8_t *bits = mask.data + row * mask.bytesPerRow;
            for (int col = 0; col < brush->width; col++)
                if (MaskBit(bits, col)) {
                    if (first < 0) first = col;
                    last = col;
                }
        } else {
            const uint8_t *values = alpha.data + row * alpha.bytesPerRow;
            for (int col = 0; col < brush->width; col++)
                if (values[col]) {
                    if (first < 0) first = col;
                    last = col;
                }
        }
        // A row without a visible pixel has to be skipped, or its first of -1 would drag left to
        // -1.
        if (first < 0) continue;
        if (top < 0) top = row;
        bottom = row;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    // Both ends are inclusive, hence the + 1: columns 3 to 6 on row 2 alone give x 3, y 2, width 4
    // and height 1.
    if (top < 0) return ERR_TRANSBRUSH;
    *x = left, *y = top, *width = right - left + 1, *height = bottom - top + 1;
    return 0;
}

// The new plane is derived from the old one before ReplaceBrushPlanes frees the old one. Passing
// brush->bitmap back keeps the colours, and a conversion leaves the brush with a mask or an alpha
// channel, not both.
ErrorCode ChangeBrushTransparencyRecord(BrushRecord *brush, int mode)
{
    const int width = brush->width, height = brush->height;
    switch (mode) {
    case OUTPUT_MASK: {
        if (brush->mask) return 0;
        BitMap *mask = NewMask(brush->bitmap, width, height, 1, nullptr, 0);
        if (!mask) return ERR_ALLOCMASK;
        // Without an alpha channel the brush was opaque, so its new mask starts fully visible and
        // the brush looks the same.
        if (brush->alpha)
            AlphaToMask(brush->alpha, 0, 0, mask, 0, 0, width, height, MASKVANILLACOPY);
        else
            FillMaskRect(mask, 0, 0, width, height, MASKVISIBLE);
        ReplaceBrushPlanes(brush, brush->bitmap, mask, nullptr, width, height);
        return 0;
    }
    case OUTPUT_ALPHA: {
        if (brush->alpha) return 0;
        BitMap *alpha = NewAlphaChannel(width, height, 1, nullptr, 0);
        if (!alpha) return ERR_ALLOCALPHA;
        if (brush->mask)
            MaskToAlpha(brush->mask, 0, 0, alpha, 0, 0, width, height, 255);
        else
            FillAlphaRect(alpha, 0, 0, width, height, 255);
        ReplaceBrushPlanes(brush, brush->bitmap, nullptr, alpha, width, height);
        // The key colour belonged to the mask that has just been dropped.
        brush->keyColour = -1;
        return 0;
    }
    case -1:
        ReplaceBrushPlanes(brush, brush->bitmap, nullptr, nullptr, width, height);
        brush->keyColour = -1;
        return 0;
    default:
        return ERR_WRONGUSAGE;
    }
}

ErrorCode SetBrushKeyColour(BrushRecord *brush, int32_t colour)
{
    // These defaults serve colour -1: no mask, alpha channel kept. For a real colour the alpha
    // channel is given up only after the mask exists, so a failure changes nothing.
    BitMap *mask = nullptr, *alpha = brush->alpha;
    if (colour != -1) {
        mask = MaskFromKeyColor(brush->bitmap, brush->width, brush->height, static_cast<uint32_t>(colour));
        if (!mask) return ERR_MEM;
        alpha = nullptr;
    }
    ReplaceBrushPlanes(brush, brush->bitmap, mask, alpha, brush->width, brush->height);
    brush->keyColour = colour;
    return 0;
}

ErrorCode ReplaceBrushColours(BrushRecord *brush, const uint32_t *pairs, int pairCount)
{
    // The lock comes first because the pairs must be converted to the bitmap's own pixel format,
    // which the lock reports.
    BitMapLock lock{};
    if (!LockBitMapPixels(brush->bitmap, 0, &lock)) return ERR_LOCKBMAP;
    std::vector<int32_t> list;
    try {
        // One extra entry holds the end mark: three pairs need 7 entries.
        list.resize(size_t(pairCount) * 2 + 1);
    } catch (const std::bad_alloc &) {
        // The bitmap must not stay locked when the list cannot be allocated.
        UnlockBitMapPixels(&lock);
        return ERR_MEM;
    }
    for (int i = 0; i < 2 * pairCount; i++)
        list[size_t(i)] = static_cast<int32_t>(ARGBToPixelFormat(pairs[i] & 0xFFFFFF, lock.pixelFormat, 0));
    // The replace kernels get no count, so this -1 is what ends the list for them.
    list.back() = -1;
    if (lock.bytesPerPixel == 4)
        ReplaceColors32(static_cast<uint32_t *>(lock.pixels), brush->width, brush->height, list.data(),
                        lock.rowLength, CompareMask(lock.pixelFormat));
    else if (lock.bytesPerPixel == 2)
        ReplaceColors16(static_cast<uint16_t *>(lock.pixels), brush->width, brush->height, list.data(),
                        lock.rowLength);
    UnlockBitMapPixels(&lock);
    return 0;
}

// The start point must already lie inside the brush; FloodFillCommand makes sure of that through
// ResolveInside.
ErrorCode FloodFillBrush(BrushRecord *brush, int x, int y, uint32_t border, uint32_t fill)
{
    BitMapLock lock{};
    if (!LockBitMapPixels(brush->bitmap, 0, &lock)) return ERR_LOCKBMAP;
    FloodFillJob job{};
    job.pixels = lock.pixels;
    job.width = brush->width;
    job.height = brush->height;
    job.rowLength = lock.rowLength;
    job.borderColour = ARGBToPixelFormat(border & 0xFFFFFF, lock.pixelFormat, 0);
    job.fillColour = ARGBToPixelFormat(fill & 0xFFFFFF, lock.pixelFormat, 0);
    // The fill's result is held until the bitmap is unlocked, so a failed fill does not leave the
    // lock behind.
    int code = 0;
    if (lock.bytesPerPixel == 4)
        code = FloodFillScan32(&job, x, y, CompareMask(lock.pixelFormat));
    else if (lock.bytesPerPixel == 2)
        code = FloodFillScan16(&job, x, y);
    UnlockBitMapPixels(&lock);
    return code;
}

void ReadBrushPixelAt(BrushRecord *brush, int x, int y, uint32_t *colour, int *opacity)
{
    // This test also protects the direct alpha access below, which has no bounds check of its own.
    if (x < 0 || y < 0 || x >= brush->width || y >= brush->height) {
        *colour = 0xFFFFFFFFu;
        *opacity = -1;
        return;
    }
    *colour = ReadBitMapPixel(brush->bitmap, x, y, 0) & 0xFFFFFF;
    // The mask is asked first. An alpha value is read straight from memory: with 64 bytes per row,
    // the pixel at 5, 2 is byte 2 * 64 + 5 = 133.
    if (brush->mask)
        *opacity = static_cast<int>(ReadBitMapPixel(brush->mask, x, y, 1));
    else if (const PlaneBytes alpha = AlphaBytes(brush->alpha); alpha.data)
        *opacity = alpha.data[y * alpha.bytesPerRow + x];
    else
        *opacity = -1;
}

void WriteBrushPixelAt(BrushRecord *brush, int x, int y, uint32_t colour, int opacity)
{
    // Writing outside the brush is silently ignored.
    if (x < 0 || y < 0 || x >= brush->width || y >= brush->height) return;
    WriteBitMapPixel(brush->bitmap, x, y, colour & 0xFFFFFF, 0);
    if (opacity == -1) return;
    // For a mask, a non-zero opacity means visible. For an alpha channel the value is clamped, so
    // 300 becomes 255 and -2 becomes 0; -1 has already returned above.
    if (brush->mask)
        WriteBitMapPixel(brush->mask, x, y, opacity ? MASKVISIBLE : MASKINVISIBLE, 1);
    else if (const PlaneBytes alpha = AlphaBytes(brush->alpha); alpha.data)
        alpha.data[y * alpha.bytesPerRow + x] = static_cast<uint8_t>(std::clamp(opacity, 0, 255));
}

int IsBrushRecordEmpty(const BrushRecord *brush)
{
    // This precedes the plane test because a brush without rows counts as empty even when it has
    // no transparency plane.
    if (brush->height < 1) return 1;
    const PlaneBytes mask = MaskBytes(brush->mask), alpha = AlphaBytes(brush->alpha);
    if (!mask.data && !alpha.data) return 0;
    // Stops at the first visible pixel, so only an empty brush is scanned to the end.
    for (int row = 0; row < brush->height; row++)
        for (int col = 0; col < brush->width; col++)
            if (mask.data ? MaskBit(mask.data + row * mask.bytesPerRow, col)
                          : alpha.data[row * alpha.bytesPerRow + col] != 0)
                return 0;
    return 1;
}

// The caller provides room for width * height words; rows are packed without padding, whatever the
// bitmap's row length is.
ErrorCode BrushToARGBWords(BrushRecord *brush, int inverted, uint32_t *out)
{
    const int width = brush->width, height = brush->height;
    BitMapLock lock{};
    if (!LockBitMapPixels(brush->bitmap, BMLOCK_READ, &lock)) return ERR_LOCKBMAP;
    const PlaneBytes mask = MaskBytes(brush->mask), alpha = AlphaBytes(brush->alpha);
    // Exclusive-or with 0xFF000000 turns an alpha of a into 255 - a, so 0x40 becomes 0xBF, and
    // leaves the colour bits alone.
    const uint32_t flip = inverted ? 0xFF000000u : 0;
    const bool plain = lock.pixelFormat == PIXFMT_ARGB32;
    for (int row = 0; row < height; row++) {
        uint32_t *to = out + int64_t{row} * width;
        // ARGB32 pixels already have the wanted layout and only lose their top byte; other formats
        // are converted pixel by pixel.
        if (plain) {
            const auto *from = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(lock.pixels) +
                                                                  int64_t{row} * lock.rowLength * 4);
            for (int col = 0; col < width; col++)
                to[col] = from[col] & 0xFFFFFF;
        } else {
            for (int col = 0; col < width; col++)
                to[col] = ReadLockedPixelRGB(&lock, col, row) & 0xFFFFFF;
        }
        // The top byte was cleared above, so OR can fill it in. A brush without either plane
        // counts as opaque: 0xFF, or 0 when inverted.
        if (alpha.data) {
            const uint8_t *values = alpha.data + row * alpha.bytesPerRow;
            for (int col = 0; col < width; col++)
                to[col] |= (uint32_t{values[col]} << 24) ^ flip;
        } else if (mask.data) {
            const uint8_t *bits = mask.data + row * mask.bytesPerRow;
            for (int col = 0; col < width; col++)
                to[col] |= (MaskBit(bits, col) ? 0xFF000000u : 0) ^ flip;
        } else {
            for (int col = 0; col < width; col++)
                to[col] |= 0xFF000000u ^ flip;
        }
    }
    UnlockBitMapPixels(&lock);
    return 0;
}

// The counterpart of BrushToARGBWords. On success the caller owns the planes; on failure those
// made so far are freed and the outputs stay unwritten.
ErrorCode ARGBWordsToPlanes(const uint32_t *words, int width, int height, int mode, int inverted,
                            BitMap **bitmapOut, BitMap **maskOut, BitMap **alphaOut)
{
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    BitMap *mask = nullptr, *alpha = nullptr;
    // A mode asks for one transparency plane at most, so a failure here or below has just the
    // bitmap to free. With another mode the top byte of the words is ignored.
    if (mode == OUTPUT_MASK && !(mask = NewMask(bitmap, width, height, 1, nullptr, 0))) {
        DisposeBitMap(bitmap);
        return ERR_ALLOCMASK;
    }
    if (mode == OUTPUT_ALPHA && !(alpha = NewAlphaChannel(width, height, 1, nullptr, 0))) {
        DisposeBitMap(bitmap);
        return ERR_ALLOCALPHA;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) {
        DisposeBitMap(bitmap), DisposeMask(mask), DisposeAlphaChannel(alpha);
        return ERR_LOCKBMAP;
    }
    const PlaneBytes maskBytes = MaskBytes(mask), alphaBytes = AlphaBytes(alpha);
    const uint32_t flip = inverted ? 0xFF000000u : 0;
    for (int row = 0; row < height; row++) {
        const uint32_t *from = words + int64_t{row} * width;
        // The row length counts pixels, hence the factor: at 100 pixels per row and 2 bytes per
        // pixel, row 2 starts at byte 400.
        uint8_t *line =
            static_cast<uint8_t *>(lock.pixels) + int64_t{row} * lock.rowLength * lock.bytesPerPixel;
        if (lock.pixelFormat == PIXFMT_ARGB32) {
            auto *to = reinterpret_cast<uint32_t *>(line);
            for (int col = 0; col < width; col++)
                to[col] = from[col] & 0xFFFFFF;
        } else if (lock.bytesPerPixel == 4) {
            auto *to = reinterpret_cast<uint32_t *>(line);
            for (int col = 0; col < width; col++)
                to[col] = ARGBToPixelFormat(from[col] & 0xFFFFFF, lock.pixelFormat, 0);
        } else if (lock.bytesPerPixel == 2) {
            auto *to = reinterpret_cast<uint16_t *>(line);
            for (int col = 0; col < width; col++)
                to[col] = static_cast<uint16_t>(ARGBToPixelFormat(from[col] & 0xFFFFFF, lock.pixelFormat, 0));
        }
        // A pixel is visible unless its top byte is 0 after the optional inversion: 0x01 is
        // visible, and inverted 0xFF is not. Bits are only set, so hidden pixels rely on the mask
        // starting clear.
        if (maskBytes.data) {
            uint8_t *bits = maskBytes.data + row * maskBytes.bytesPerRow;
            for (int col = 0; col < width; col++)
                if ((from[col] ^ flip) >> 24) SetMaskBit(bits, col);
        } else if (alphaBytes.data) {
            uint8_t *values = alphaBytes.data + row * alphaBytes.bytesPerRow;
            for (int col = 0; col < width; col++)
                values[col] = static_cast<uint8_t>((from[col] ^ flip) >> 24);
        }
    }
    UnlockBitMapPixels(&lock);
    *bitmapOut = bitmap, *maskOut = mask, *alphaOut = alpha;
    return 0;
}

ErrorCode MakeShadowPlanes(const BrushRecord *source, uint32_t colour, double radius, double sigma,
                           int border, BitMap **bitmapOut, BitMap **alphaOut, int *widthOut, int *heightOut)
{
    // Written as a negation so that NaN is refused too.
    if (!(radius >= 1)) return ERR_WRONGUSAGE;
    // The script's radius may be anything: size the result in 64 bits against the limits.
    const double cut = std::floor(radius);
    // This must precede the cast, because converting a double beyond the integer's range is
    // undefined.
    if (cut > double(INT32_MAX)) return ERR_BITMAP;
    const int64_t r = static_cast<int64_t>(cut);
    // The whole part of the radius is added on both sides: a 100 x 50 source with radius 5.7 gives
    // 110 x 60.
    const int64_t width = int64_t{source->width} + 2 * r, height = int64_t{source->height} + 2 * r;
    if (width > INT32_MAX || height > INT32_MAX || !PlaneBufferBytes(width, width * 4, height))
        return ERR_BITMAP;
    BitMap *bitmap = NewBitMap(int(width), int(height), 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    FillBitMapRect(bitmap, 0, 0, int(width), int(height), colour & 0xFFFFFF);
    BitMap *alpha = nullptr;
    // A border of a source without mask or alpha channel gets no alpha channel, so the result is a
    // solid block of the colour.
    if (!border || source->mask || source->alpha) {
        // The colour's top byte counts as transparency: 0x00 gives opacity 255, 0x80 gives 127.
        const int opacity = 255 - int(colour >> 24);
        alpha = CreateShadowAlpha(source->alpha, source->alpha ? nullptr : source->mask, 0, 0, source->width,
                                  source->height, radius, sigma, opacity, border, radius >= 4.0);
        if (!alpha) {
            DisposeBitMap(bitmap);
            return ERR_MEM;
        }
    }
    *bitmapOut = bitmap, *alphaOut = alpha;
    *widthOut = int(width), *heightOut = int(height);
    return 0;
}
