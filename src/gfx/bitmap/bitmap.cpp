// BitMap creation, release, attribute queries and locks: the header is the engine's, the
// pixels are the rows' in use (bitmap_owner.h), which the engine calls without asking who
// owns them.
#include "gfx/bitmap/bitmap.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "platform/bitmaps.h"
#include "platform/clipboard.h"

#include <algorithm>
#include <cstring>

namespace
{

// A BitMap is a header with a kind, a size and an opaque handle to the storage behind it.
// BitMapOwner() serves ordinary colour bitmaps, masks and alpha planes, while DisplayBitMaps()
// serves video ones, and release must follow the same route. If either header or handle cannot be
// had, creation undoes the other and returns null. Pixels are reached between LockBitMapPixels and
// UnlockBitMapPixels. NewBitMapFromARGB combines these steps to build colour, mask and alpha, then
// passes ownership out through HandOverPlanes.
BitMap *NewHeader(int kind, int width, int height)
{
    auto *bitmap = static_cast<BitMap *>(MemAlloc(sizeof(BitMap), 1));
    if (!bitmap) return nullptr;
    bitmap->kind = kind;
    bitmap->width = width;
    bitmap->height = height;
    return bitmap;
}

BitMap *NewPlane(int kind, BitMap *friendBitMap, int width, int height, int clear, void *data,
                 int bytesPerRow)
{
    // The product is taken in 64 bits because two valid ints can overflow 32: 65536 * 65536 is
    // 4294967296. It must be tested before anything is allocated.
    if (width <= 0 || height <= 0 || int64_t{width} * height > BITMAP_PIXEL_LIMIT) return nullptr;
    BitMap *bitmap = NewHeader(kind, width, height);
    if (!bitmap) return nullptr;
    bitmap->handle = BitMapOwner().newPlane(kind, friendBitMap, width, height, clear, data, bytesPerRow);
    if (!bitmap->handle) {
        MemFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Null is accepted, which lets error paths dispose of a mask that was never made. The handle goes
// first because it is read from the header.
void DisposePlane(BitMap *bitmap)
{
    if (!bitmap) return;
    BitMapOwner().freePlane(bitmap->handle);
    MemFree(bitmap);
}

} // namespace

// ---- Sizes ----------------------------------------------------------------------------------

int32_t MaskBytesPerRow(int32_t rowLength)
{
    // One bit per pixel, rounded up to an even number of bytes. For 100 pixels, 115 >> 3 is 14 and
    // stays 14; 16 pixels give 2 bytes and 17 give 4.
    return static_cast<int32_t>(((int64_t{rowLength} + 15) >> 3) & ~int64_t{1});
}

int32_t AlphaBytesPerRow(int32_t width)
{
    // One byte per pixel, rounded up to a multiple of four: a width of 5 gives 8, and 8 stays 8.
    return static_cast<int32_t>((int64_t{width} + 3) & ~int64_t{3});
}

// Returns 0 for sizes it refuses, so callers must treat 0 as failure and not as an empty buffer.
size_t PlaneBufferBytes(int64_t rowPixels, int64_t bytesPerRow, int64_t height)
{
    if (rowPixels <= 0 || bytesPerRow <= 0 || height <= 0) return 0;
    // Both factors are bounded on their own before they are multiplied below.
    if (rowPixels > BITMAP_PIXEL_LIMIT || height > BITMAP_PIXEL_LIMIT) return 0;
    // A row may take at most 4 bytes per pixel plus 16 of padding. For 100 pixels, 416 bytes pass
    // and 417 are refused.
    if (rowPixels * height > BITMAP_PIXEL_LIMIT || bytesPerRow > rowPixels * 4 + 16) return 0;
    return static_cast<size_t>(bytesPerRow * height);
}

// ---- Creation and release -------------------------------------------------------------------

BitMap *NewBitMap(int width, int height, int flags, VideoBitMapRequest *request)
{
    if (width <= 0 || height <= 0 || int64_t{width} * height > BITMAP_PIXEL_LIMIT) return nullptr;
    BitMap *bitmap = NewHeader(BITMAP_COLOR, width, height);
    if (!bitmap) return nullptr;
    // Bit 8 selects a video bitmap. That route also fills the header's transparency and video
    // fields through the pointers, and DisposeBitMap later reads video to pick the matching
    // release.
    if (flags & 8)
        bitmap->handle =
            DisplayBitMaps().newVideo(width, height, flags, &bitmap->transparency, &bitmap->video, request);
    else
        bitmap->handle = BitMapOwner().newColour(width, height, flags, request);
    if (!bitmap->handle) {
        MemFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

BitMap *NewWindowBitMap(DisplayObject *display, int width, int height)
{
    if (!DisplayBitMaps().windowPixels) return nullptr;
    OsBitmap *store = OsCreateWindowBitmap(display, width, height);
    if (!store) return nullptr;
    BitMap *bitmap = NewHeader(BITMAP_COLOR, width, height);
    // No header owns the store yet, so it has to be freed by hand when the header cannot be
    // allocated.
    if (!bitmap) {
        OsFreeBitmap(store);
        return nullptr;
    }
    bitmap->handle = store;
    return bitmap;
}

int IsWindowBitMap(const BitMap *bitmap)
{
    // Video handles come from DisplayBitMaps(), so they are turned away before BitMapOwner() is
    // asked about a handle it did not make.
    if (!bitmap || bitmap->kind != BITMAP_COLOR || bitmap->video) return 0;
    return BitMapOwner().isWindow(bitmap->handle);
}

BitMap *NewMask(BitMap *friendBitMap, int width, int height, int clear, void *data, int bytesPerRow)
{
    return NewPlane(BITMAP_MASK, friendBitMap, width, height, clear, data, bytesPerRow);
}

BitMap *NewAlphaChannel(int width, int height, int clear, void *data, int bytesPerRow)
{
    return NewPlane(BITMAP_ALPHA, nullptr, width, height, clear, data, bytesPerRow);
}

// Keeps the top byte of each pixel, so 0x7F102030 yields 0x7F. The two strides differ in unit:
// rowLength is in pixels, planeBytesPerRow in bytes.
void ExtractAlphaChannel(const uint32_t *argb, int width, int height, int rowLength, uint8_t *plane,
                         int planeBytesPerRow)
{
    for (int i = 0; i < height; i++) {
        const uint32_t *row = argb + int64_t{i} * rowLength;
        uint8_t *out = plane + int64_t{i} * planeBytesPerRow;
        for (int j = 0; j < width; j++)
            out[j] = static_cast<uint8_t>(row[j] >> 24);
    }
}

BitMap *NewAlphaChannelFromARGB(const uint32_t *argb, int width, int height, int rowLength)
{
    BitMap *alpha = NewAlphaChannel(width, height, 0, nullptr, 0);
    if (!alpha) return nullptr;
    auto *data = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    int bpr = static_cast<int>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    if (data) ExtractAlphaChannel(argb, width, height, rowLength, data, bpr);
    return alpha;
}

// Width and height are the size of the copy, which may differ from the source; nothing is scaled,
// and both planes are aligned at their top left corner.
BitMap *CopyAlphaChannel(BitMap *alpha, int width, int height)
{
    BitMap *copy = NewAlphaChannel(width, height, 0, nullptr, 0);
    if (!copy) return nullptr;
    auto *from = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    auto *to = reinterpret_cast<uint8_t *>(QueryBitMapAttr(copy, BMATTR_ALPHA_DATA));
    int64_t fromBpr = static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    int64_t toBpr = static_cast<int64_t>(QueryBitMapAttr(copy, BMATTR_ALPHA_BPR));
    // Rows of both planes are copied only as far as both reach.
    int rows = std::min(height, alpha->height);
    // Whole strides are compared, so padding bytes may be copied too. With strides of 12 and 8,
    // each row copies 8 bytes.
    int64_t bytes = std::min(fromBpr, toBpr);
    if (from && to && bytes > 0)
        for (int i = 0; i < rows; i++)
            std::memcpy(to + i * toBpr, from + i * fromBpr, static_cast<size_t>(bytes));
    return copy;
}

// Nothing is clipped: both rectangles must lie inside their pixels. A failed lock returns silently
// with the bitmap unchanged.
void WriteARGBToBitMap(const uint32_t *argb, int sx, int sy, int sourceBytesPerRow, BitMap *bitmap, int dx,
                       int dy, int width, int height)
{
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    auto *source = reinterpret_cast<const uint8_t *>(argb);
    for (int i = 0; i < height; i++) {
        // The row step is in bytes, but sx is added after the cast and so counts pixels.
        auto *from = reinterpret_cast<const uint32_t *>(source + int64_t{sy + i} * sourceBytesPerRow) + sx;
        // The offset is summed in pixels and then scaled. For row 2, dx 5, a rowLength of 100 and
        // 4 bytes per pixel it is (200 + 5) * 4 = 820.
        auto *row = static_cast<uint8_t *>(lock.pixels) +
                    (int64_t{dy + i} * lock.rowLength + dx) * lock.bytesPerPixel;
        if (lock.bytesPerPixel == 4) {
            auto *to = reinterpret_cast<uint32_t *>(row);
            // Source and target layouts match here, so a row can be copied without conversion.
            if (lock.pixelFormat == PIXFMT_ARGB32)
                std::memcpy(to, from, size_t(width) * 4);
            else
                for (int j = 0; j < width; j++)
                    to[j] = ARGBToPixel32(lock.pixelFormat, from[j]);
        } else if (lock.bytesPerPixel == 2) {
            auto *to = reinterpret_cast<uint16_t *>(row);
            for (int j = 0; j < width; j++)
                to[j] = static_cast<uint16_t>(ARGBToPixelFormat(from[j], lock.pixelFormat, 0));
        } else if (lock.bytesPerPixel == 3) {
            // Written too: skipping them would leave a new bitmap's pixels undefined.
            for (int j = 0; j < width; j++) {
                uint32_t v = ARGBToPixelFormat(from[j], lock.pixelFormat, 0);
                // Bytes are laid down high to low, so 0x112233 is stored as 11, 22, 33.
                row[j * 3] = static_cast<uint8_t>(v >> 16);
                row[j * 3 + 1] = static_cast<uint8_t>(v >> 8);
                row[j * 3 + 2] = static_cast<uint8_t>(v);
            }
        }
    }
    UnlockBitMapPixels(&lock);
}

// A key of -1 means no mask. The 64-bit type keeps that apart from the colour 0xFFFFFFFF, which a
// 32-bit int could not do. On success the caller owns whatever its out pointers receive.
ErrorCode NewBitMapFromARGB(const uint32_t *argb, int64_t key, int width, int height, int rowLength,
                            DisplayObject *hardwareDisplay, int flags, void *adapterOptions,
                            BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha)
{
    if (hardwareDisplay) {
        // The out pointer is the caller's to fill, not an alpha source: whatever it holds on
        // the way in is never read.
        int fallback = 0;
        BitMap *alphaSource = nullptr;
        ErrorCode error = DisplayBitMaps().fromARGB(argb, key, width, height, rowLength, flags,
                                                    adapterOptions, outBitMap, &alphaSource, &fallback);
        // Only a call that succeeds and sets fallback goes on to the ordinary bitmap below.
        // Otherwise the display's result is final, with mask and alpha reported as null.
        if (error || !fallback) {
            if (outMask) *outMask = nullptr;
            if (outAlpha) *outAlpha = nullptr;
            return error;
        }
    }
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    // rowLength is in pixels while the writer wants bytes, hence the factor of 4.
    WriteARGBToBitMap(argb, 0, 0, rowLength * 4, bitmap, 0, 0, width, height);
    BitMap *mask = nullptr;
    if (key != -1) {
        mask = NewMask(bitmap, width, height, 1, nullptr, 0);
        if (!mask) {
            DisposeBitMap(bitmap);
            return ERR_ALLOCMASK;
        }
        auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
        if (bits)
            KeyColorToMask32(argb, width, height, rowLength, static_cast<uint32_t>(key), 0xFFFFFF, bits,
                             static_cast<int>(QueryBitMapAttr(mask, BMATTR_MASK_BPR)));
    }
    BitMap *alpha = nullptr;
    // Bit 8 here asks for an alpha plane, unlike in NewBitMap, where it means video. Bit 2 counts
    // only when a display was given, which at this point means the display's route fell back.
    if ((flags & 8) || ((flags & 2) && hardwareDisplay)) {
        alpha = NewAlphaChannelFromARGB(argb, width, height, rowLength);
        if (!alpha) {
            // The mask is null when no key was given, which DisposeMask accepts.
            DisposeMask(mask);
            DisposeBitMap(bitmap);
            return ERR_ALLOCALPHA;
        }
    }
    HandOverPlanes(bitmap, mask, alpha, outBitMap, outMask, outAlpha);
    return 0;
}

// A disposer given none does nothing.
void DisposeBitMap(BitMap *bitmap)
{
    if (!bitmap) return;
    if (bitmap->video)
        DisplayBitMaps().freeVideo(bitmap->handle);
    else
        BitMapOwner().freeColour(bitmap->handle);
    MemFree(bitmap);
}

void DisposeMask(BitMap *mask)
{
    DisposePlane(mask);
}

void DisposeAlphaChannel(BitMap *alpha)
{
    DisposePlane(alpha);
}

// Takes ownership of all three planes: each goes to its out pointer, or is freed when the caller
// gave none. Null planes are stored as well, so a given out pointer never keeps its old value.
void HandOverPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, BitMap **outBitMap, BitMap **outMask,
                    BitMap **outAlpha)
{
    if (outBitMap)
        *outBitMap = bitmap;
    else
        DisposeBitMap(bitmap);
    if (outMask)
        *outMask = mask;
    else
        DisposeMask(mask);
    if (outAlpha)
        *outAlpha = alpha;
    else
        DisposeAlphaChannel(alpha);
}

// ---- Queries and access ---------------------------------------------------------------------

uintptr_t QueryBitMapAttr(const void *object, int selector)
{
    // These selectors concern a display, so they are answered before the object is cast to a
    // BitMap. Moving the cast's reads above this test would misread a display object as a header.
    if ((selector >= 5 && selector <= 12) || selector == 16 || selector == 17)
        return OsGetDisplayAttribute(object, selector);
    auto *bitmap = static_cast<const BitMap *>(object);
    if (!bitmap) return 0;
    switch (selector) {
    case BMATTR_WIDTH:
        return static_cast<uintptr_t>(bitmap->width);
    case BMATTR_HEIGHT:
        return static_cast<uintptr_t>(bitmap->height);
    case BMATTR_VIDEO:
        return static_cast<uintptr_t>(bitmap->video);
    case BMATTR_TRANSPARENCY:
        return static_cast<uintptr_t>(bitmap->transparency);
    case BMATTR_HANDLE:
        return reinterpret_cast<uintptr_t>(bitmap->handle);
    case BMATTR_PLATFORM_VIDEO:
        return bitmap->video && DisplayBitMaps().platformVideo ? 1 : 0;
    default:
        // Any selector without a case above is left to the owner of the pixels, which gets the
        // whole header and not just the handle.
        return BitMapOwner().attribute(bitmap, selector);
    }
}

int QueryBitMapHandleAttr(void *handle, int selector)
{
    // A bare handle carries no header, so only selectors 0 and 1 can be asked of it; others give
    // 0.
    if (!handle || (selector != 0 && selector != 1)) return 0;
    return BitMapOwner().handleSize(handle, selector);
}

void *GetBitMapHandle(const BitMap *bitmap)
{
    return bitmap ? bitmap->handle : nullptr;
}

int LockBitMapPixels(void *object, int flags, BitMapLock *lock)
{
    // Cleared before any early return, so UnlockBitMapPixels does nothing after a failed lock. The
    // lock pointer itself must not be null.
    lock->locked = 0;
    lock->plane = 0;
    if (!object) return 0;
    auto *bitmap = static_cast<BitMap *>(object);
    // With BMLOCK_RAW_HANDLE the object is itself the handle. The cast pointer must then not be
    // read as a header, and the flags passed on tell the owner so.
    void *handle = (flags & BMLOCK_RAW_HANDLE) ? object : bitmap->handle;
    if (!handle) return 0;
    return BitMapOwner().lock(bitmap, handle, flags, lock);
}

void UnlockBitMapPixels(BitMapLock *lock)
{
    if (!lock->locked) return;
    BitMapOwner().unlock(lock);
}

void PrepareVideoBitMapTarget(BitMap *bitmap)
{
    // The transparency field doubles as a mark that preparation was done, so a second call for the
    // same bitmap returns here.
    if (!bitmap || !bitmap->video || bitmap->transparency) return;
    DisplayBitMaps().prepareVideo(bitmap->handle);
    bitmap->transparency = 1;
}

int IsAdapterVideoBitMap(const BitMap *bitmap)
{
    // True for video bitmaps while DisplayBitMaps() does not report platformVideo; null and
    // ordinary bitmaps give 0.
    return bitmap && bitmap->video && QueryBitMapAttr(bitmap, BMATTR_PLATFORM_VIDEO) == 0;
}

// ---- Null hardware hooks --------------------------------------------------------------------

void *NullHardwareBlit(void *first, ...)
{
    // Hands back its first argument and ignores the rest, drawing nothing; the two hooks below
    // behave alike.
    return first;
}

void *NullHardwareRectFill(void *first, ...)
{
    return first;
}

void *NullHardwareLine(void *first, ...)
{
    return first;
}

// ---- What the platform's clipboard asks of the bitmaps --------------------------------------

int ClipboardBitMap(const uint32_t *argb, int width, int height, int alpha, BitMap **bitmap,
                    BitMap **alphaChannel)
{
    // Rows are taken as packed, since width also serves as rowLength. With no key and no display
    // there is never a mask, and alpha must be asked for with bit 8 because bit 2 would have no
    // effect.
    return NewBitMapFromARGB(argb, -1, width, height, width, nullptr, alpha ? 8 : 0, nullptr, bitmap, nullptr,
                             alphaChannel);
}

uint32_t *ClipboardARGB(const OsClipboardRecord *record)
{
    // The area read starts at the top left corner and uses the record's size, not the size in the
    // bitmap's header.
    return BitMapToARGB(record->bitmap, 0, 0, record->width, record->height, record->mask, record->alpha, -1,
                        1, 0);
}
