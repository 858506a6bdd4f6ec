// Reads a display adapter's video bitmap into a software bitmap through the adapter's copy of
// its pixels, with an alpha channel when the copy carries alpha.
#include "gfx/bitmap/bitmap_owner.h"

namespace
{

// Any size other than 4 is written as two bytes, so the caller has to rule out other sizes first,
// as AdapterReadVideoBitmap does before its copy loop.
void StorePixel(uint8_t *to, int bytesPerPixel, uint32_t value)
{
    if (bytesPerPixel == 4)
        *reinterpret_cast<uint32_t *>(to) = value;
    else
        *reinterpret_cast<uint16_t *>(to) = static_cast<uint16_t>(value);
}

uint32_t LoadPixel(const uint8_t *from, int bytesPerPixel)
{
    return bytesPerPixel == 4 ? *reinterpret_cast<const uint32_t *>(from)
                              : *reinterpret_cast<const uint16_t *>(from);
}

} // namespace

ErrorCode AdapterReadVideoBitmap(BitMap *video, BitMap *target, int width, int height, BitMap **outAlpha)
{
    // Cleared before the first check, so a caller finds null after every error return and not a
    // leftover pointer.
    if (outAlpha) *outAlpha = nullptr;
    // The adapter's copy holds the whole video bitmap: a larger rectangle would read past it.
    if (!video || !target || width < 1 || height < 1 || width > video->width || height > video->height ||
        width > target->width || height > target->height)
        return ERR_WRONGUSAGE;
    BitMapLock lock{};
    if (!LockBitMapPixels(target, 0, &lock)) return ERR_LOCKBMAP;
    int32_t hasAlpha = 0, format = 0;
    // Once returned, the copy has to be released here: every later exit passes it to
    // freeVideoPixels.
    auto *pixels =
        static_cast<const uint8_t *>(DisplayBitMaps().readVideoPixels(video->handle, &hasAlpha, &format));
    if (!pixels) {
        UnlockBitMapPixels(&lock);
        return ERR_READVIDEOPIXELS;
    }
    const int from = PixelFormatBytes(format), to = lock.bytesPerPixel;
    // Pixels of another size cannot be read as 2 or 4 bytes without running past their rows.
    if ((from != 2 && from != 4) || (to != 2 && to != 4)) {
        UnlockBitMapPixels(&lock);
        DisplayBitMaps().freeVideoPixels(const_cast<uint8_t *>(pixels));
        return ERR_WRONGUSAGE;
    }
    for (int i = 0; i < height; i++) {
        const uint8_t *in = pixels + int64_t{i} * width * from;
        // rowLength counts pixels, not bytes, so the row offset is scaled by the target's pixel
        // size.
        uint8_t *out = static_cast<uint8_t *>(lock.pixels) + int64_t{i} * lock.rowLength * to;
        for (int j = 0; j < width; j++)
            StorePixel(
                out + int64_t{j} * to, to,
                ARGBToPixelFormat(PixelFormatToARGB(LoadPixel(in + int64_t{j} * from, from), format, 0),
                                  lock.pixelFormat, 0));
    }
    // The alpha pass reads the adapter's copy alone, so the target is released here. Its colours
    // are already written, and the two errors below leave them in place.
    UnlockBitMapPixels(&lock);
    BitMap *alpha = nullptr;
    if (hasAlpha) {
        // Alpha is read from 32-bit words below, so a 2-byte copy that reports alpha is refused.
        if (from != 4) {
            DisplayBitMaps().freeVideoPixels(const_cast<uint8_t *>(pixels));
            return ERR_WRONGUSAGE;
        }
        if (!(alpha = NewAlphaChannel(width, height, 0, nullptr, 0))) {
            DisplayBitMaps().freeVideoPixels(const_cast<uint8_t *>(pixels));
            return ERR_ALLOCALPHA;
        }
        auto *plane = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        const int64_t bytesPerRow = QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR);
        for (int i = 0; i < height; i++) {
            const auto *in = reinterpret_cast<const uint32_t *>(pixels) + int64_t{i} * width;
            // Alpha sits in the top byte of the ARGB value: 0x80FF0000 stores 0x80 in the plane.
            for (int j = 0; j < width; j++)
                plane[i * bytesPerRow + j] = static_cast<uint8_t>(PixelFormatToARGB(in[j], format, 1) >> 24);
        }
    }
    DisplayBitMaps().freeVideoPixels(const_cast<uint8_t *>(pixels));
    // The caller takes over the channel through outAlpha, which stays null when the copy has no
    // alpha. Without outAlpha nobody else holds the channel, so it is disposed of here.
    if (outAlpha)
        *outAlpha = alpha;
    else if (alpha)
        DisposeAlphaChannel(alpha);
    return 0;
}
