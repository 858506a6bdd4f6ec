// BitMap creation, release, attribute queries and locks, routed at every call to the
// display adapter (when it owns all bitmaps or makes video bitmaps) or to the platform
// store and own planes.
#include "gfx/bitmap/bitmap.h"

#include "common/memory.h"
#include "gfx/bitmap/adapter_routing.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "platform/bitmaps.h"
#include "platform/clipboard.h"
#include "platform/os_types.h"
#include "plugins/display_adapter.h"

#include <algorithm>
#include <cstring>

namespace
{

BitMap *NewHeader(int kind, int width, int height)
{
    auto *bitmap = static_cast<BitMap *>(MemAlloc(sizeof(BitMap), 1));
    if (!bitmap) return nullptr;
    bitmap->kind = kind;
    bitmap->width = width;
    bitmap->height = height;
    return bitmap;
}

BitMapPlane *PlaneOf(const BitMap *bitmap)
{
    return static_cast<BitMapPlane *>(bitmap->handle);
}

bool IsPlaneRecord(const void *handle)
{
    int32_t first = *static_cast<const int32_t *>(handle);
    return first == BITMAP_ALPHA || first == BITMAP_MASK;
}

BitMap *NewPlane(int kind, BitMap *friendBitMap, int width, int height, int clear, void *data,
                 int bytesPerRow)
{
    if (width <= 0 || height <= 0 || int64_t{width} * height > BITMAP_PIXEL_LIMIT) return nullptr;
    BitMap *bitmap = NewHeader(kind, width, height);
    if (!bitmap) return nullptr;
    if (AdapterOwnsBitMaps()) {
        vxTagItem tags[4] = {};
        int n = 0;
        if (friendBitMap) tags[n++] = {1, reinterpret_cast<uintptr_t>(friendBitMap->handle)};
        if (data) {
            tags[n++] = {2, reinterpret_cast<uintptr_t>(data)};
            tags[n++] = {3, static_cast<uintptr_t>(bytesPerRow)};
        }
        bitmap->handle = AdapterAllocBitMap(kind, width, height, clear ? 1 : 0, tags);
        if (!bitmap->handle) {
            MemFree(bitmap);
            return nullptr;
        }
        return bitmap;
    }
    auto *plane = static_cast<BitMapPlane *>(MemAlloc(sizeof(BitMapPlane), 1));
    if (!plane) {
        MemFree(bitmap);
        return nullptr;
    }
    plane->kind = kind;
    if (data) {
        plane->data = static_cast<uint8_t *>(data);
        plane->bytesPerRow = bytesPerRow;
        plane->callerData = 1;
    } else {
        int64_t rowLength = width;
        if (kind == BITMAP_MASK && friendBitMap)
            rowLength = std::max<int64_t>(
                width, static_cast<int64_t>(QueryBitMapAttr(friendBitMap, BMATTR_ROWLENGTH)));
        int32_t bpr =
            kind == BITMAP_MASK ? MaskBytesPerRow(static_cast<int32_t>(rowLength)) : AlphaBytesPerRow(width);
        size_t bytes = PlaneBufferBytes(rowLength, bpr, height);
        plane->data = bytes ? static_cast<uint8_t *>(MemAlloc(bytes, clear)) : nullptr;
        if (!plane->data) {
            MemFree(plane);
            MemFree(bitmap);
            return nullptr;
        }
        plane->width = width;
        plane->height = height;
        plane->bytesPerRow = bpr;
    }
    bitmap->handle = plane;
    return bitmap;
}

void DisposePlane(BitMap *bitmap)
{
    if (!bitmap) return;
    if (AdapterOwnsBitMaps()) {
        AdapterFreeBitMap(bitmap->handle);
    } else if (BitMapPlane *plane = PlaneOf(bitmap)) {
        if (!plane->callerData) MemFree(plane->data);
        MemFree(plane);
    }
    MemFree(bitmap);
}

} // namespace

// ---- Sizes ----------------------------------------------------------------------------------

int32_t MaskBytesPerRow(int32_t rowLength)
{
    return static_cast<int32_t>(((int64_t{rowLength} + 15) >> 3) & ~int64_t{1});
}

int32_t AlphaBytesPerRow(int32_t width)
{
    return static_cast<int32_t>((int64_t{width} + 3) & ~int64_t{3});
}

size_t PlaneBufferBytes(int64_t rowPixels, int64_t bytesPerRow, int64_t height)
{
    if (rowPixels <= 0 || bytesPerRow <= 0 || height <= 0) return 0;
    if (rowPixels > BITMAP_PIXEL_LIMIT || height > BITMAP_PIXEL_LIMIT) return 0;
    if (rowPixels * height > BITMAP_PIXEL_LIMIT || bytesPerRow > rowPixels * 4 + 16) return 0;
    return static_cast<size_t>(bytesPerRow * height);
}

// ---- Creation and release -------------------------------------------------------------------

BitMap *NewBitMap(int width, int height, int flags, VideoBitMapRequest *request)
{
    if (width <= 0 || height <= 0 || int64_t{width} * height > BITMAP_PIXEL_LIMIT) return nullptr;
    BitMap *bitmap = NewHeader(BITMAP_COLOR, width, height);
    if (!bitmap) return nullptr;
    if (flags & 8) {
        if (AdapterOffersVideoBitMaps()) {
            bitmap->handle = AdapterAllocVideoBitmap(width, height, flags, &bitmap->transparency, request);
            bitmap->video = 1;
        } else {
            bitmap->handle =
                OsCreateBitmap(width, height, flags, &bitmap->transparency, &bitmap->video, request);
        }
    } else if (AdapterOwnsBitMaps()) {
        bitmap->handle = AdapterAllocBitMap(BITMAP_COLOR, width, height, 0, nullptr);
    } else {
        bitmap->handle = OsCreateBitmap(width, height, flags, nullptr, nullptr, request);
    }
    if (!bitmap->handle) {
        MemFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

BitMap *NewWindowBitMap(DisplayObject *display, int width, int height)
{
    if (AdapterOwnsBitMaps() || ActiveDisplayAdapter()) return nullptr;
    OsBitmap *store = OsCreateWindowBitmap(display, width, height);
    if (!store) return nullptr;
    BitMap *bitmap = NewHeader(BITMAP_COLOR, width, height);
    if (!bitmap) {
        OsFreeBitmap(store);
        return nullptr;
    }
    bitmap->handle = store;
    return bitmap;
}

int IsWindowBitMap(const BitMap *bitmap)
{
    if (!bitmap || bitmap->kind != BITMAP_COLOR || bitmap->video || AdapterOwnsBitMaps()) return 0;
    return OsBitmapIsWindows(static_cast<const OsBitmap *>(bitmap->handle));
}

BitMap *NewMask(BitMap *friendBitMap, int width, int height, int clear, void *data, int bytesPerRow)
{
    return NewPlane(BITMAP_MASK, friendBitMap, width, height, clear, data, bytesPerRow);
}

BitMap *NewAlphaChannel(int width, int height, int clear, void *data, int bytesPerRow)
{
    return NewPlane(BITMAP_ALPHA, nullptr, width, height, clear, data, bytesPerRow);
}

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
    int64_t bytes = std::min(fromBpr, toBpr);
    if (from && to && bytes > 0)
        for (int i = 0; i < rows; i++)
            std::memcpy(to + i * toBpr, from + i * fromBpr, static_cast<size_t>(bytes));
    return copy;
}

void WriteARGBToBitMap(const uint32_t *argb, int sx, int sy, int sourceBytesPerRow, BitMap *bitmap, int dx,
                       int dy, int width, int height)
{
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    auto *source = reinterpret_cast<const uint8_t *>(argb);
    for (int i = 0; i < height; i++) {
        auto *from = reinterpret_cast<const uint32_t *>(source + int64_t{sy + i} * sourceBytesPerRow) + sx;
        auto *row = static_cast<uint8_t *>(lock.pixels) +
                    (int64_t{dy + i} * lock.rowLength + dx) * lock.bytesPerPixel;
        if (lock.bytesPerPixel == 4) {
            auto *to = reinterpret_cast<uint32_t *>(row);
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
                row[j * 3] = static_cast<uint8_t>(v >> 16);
                row[j * 3 + 1] = static_cast<uint8_t>(v >> 8);
                row[j * 3 + 2] = static_cast<uint8_t>(v);
            }
        }
    }
    UnlockBitMapPixels(&lock);
}

ErrorCode NewBitMapFromARGB(const uint32_t *argb, int64_t key, int width, int height, int rowLength,
                            DisplayObject *hardwareDisplay, int flags, void *adapterOptions,
                            BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha)
{
    if (hardwareDisplay) {
        // The out pointer is the caller's to fill, not an alpha source: whatever it holds on
        // the way in is never read.
        int fallback = 0;
        BitMap *alphaSource = nullptr;
        ErrorCode error = AdapterBitmapFromARGB(argb, key, width, height, rowLength, flags, adapterOptions,
                                                outBitMap, &alphaSource, &fallback);
        if (error || !fallback) {
            if (outMask) *outMask = nullptr;
            if (outAlpha) *outAlpha = nullptr;
            return error;
        }
    }
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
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
    if ((flags & 8) || ((flags & 2) && hardwareDisplay)) {
        alpha = NewAlphaChannelFromARGB(argb, width, height, rowLength);
        if (!alpha) {
            DisposeMask(mask);
            DisposeBitMap(bitmap);
            return ERR_ALLOCALPHA;
        }
    }
    *outBitMap = bitmap;
    if (outMask)
        *outMask = mask;
    else
        DisposeMask(mask);
    if (outAlpha)
        *outAlpha = alpha;
    else
        DisposeAlphaChannel(alpha);
    return 0;
}

// A disposer given none does nothing.
void DisposeBitMap(BitMap *bitmap)
{
    if (!bitmap) return;
    if (bitmap->video && AdapterOffersVideoBitMaps())
        AdapterFreeVideoBitMap(bitmap->handle);
    else if (bitmap->video && !ActiveDisplayAdapter())
        OsFreeBitmap(static_cast<OsBitmap *>(bitmap->handle));
    else if (AdapterOwnsBitMaps())
        AdapterFreeBitMap(bitmap->handle);
    else
        OsFreeBitmap(static_cast<OsBitmap *>(bitmap->handle));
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

// ---- Queries and access ---------------------------------------------------------------------

uintptr_t QueryBitMapAttr(const void *object, int selector)
{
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
        return bitmap->video && !AdapterOffersVideoBitMaps() ? 1 : 0;
    default:
        break;
    }
    if (AdapterOwnsBitMaps()) {
        switch (selector) {
        case BMATTR_ALPHA_BPR:
        case BMATTR_MASK_BPR:
            return static_cast<uintptr_t>(AdapterGetBitMapAttr(bitmap->handle, 2));
        case BMATTR_ROWLENGTH: {
            int bytes = PixelFormatBytes(AdapterPixelFormat());
            return bytes ? static_cast<uintptr_t>(AdapterGetBitMapAttr(bitmap->handle, 2) / bytes) : 0;
        }
        case BMATTR_ALPHA_DATA:
        case BMATTR_MASK_DATA: {
            AdapterLockRecord record{};
            uintptr_t lock = AdapterLockBitMap(bitmap->handle, 0, &record);
            if (!lock) return 0;
            AdapterUnLockBitMap(lock);
            return reinterpret_cast<uintptr_t>(record.pixels);
        }
        case BMATTR_PIXFMT:
            return static_cast<uintptr_t>(AdapterPixelFormat());
        default:
            break;
        }
    }
    switch (selector) {
    case BMATTR_ALPHA_BPR:
    case BMATTR_MASK_BPR:
        if (bitmap->kind == BITMAP_COLOR || !bitmap->handle) return 0;
        return static_cast<uintptr_t>(PlaneOf(bitmap)->bytesPerRow);
    case BMATTR_ALPHA_DATA:
    case BMATTR_MASK_DATA:
        if (bitmap->kind == BITMAP_COLOR || !bitmap->handle) return 0;
        return reinterpret_cast<uintptr_t>(PlaneOf(bitmap)->data);
    case BMATTR_ROWLENGTH:
    case BMATTR_PIXFMT:
    case BMATTR_PIXELS:
        return OsGetDisplayAttribute(bitmap, selector);
    default:
        return 0;
    }
}

int QueryBitMapHandleAttr(void *handle, int selector)
{
    if (!handle || (selector != 0 && selector != 1)) return 0;
    if (AdapterOwnsBitMaps()) return AdapterGetBitMapAttr(handle, selector);
    if (IsPlaneRecord(handle)) {
        auto *plane = static_cast<const BitMapPlane *>(handle);
        return selector == 0 ? plane->width : plane->height;
    }
    auto *store = static_cast<const OsBitmap *>(handle);
    return selector == 0 ? store->width : store->height;
}

void *GetBitMapHandle(const BitMap *bitmap)
{
    return bitmap ? bitmap->handle : nullptr;
}

namespace
{

// An own mask or alpha plane: one byte per pixel in the lock's terms, rows of its bytes.
int LockPlane(const BitMapPlane *plane, int width, int height, BitMapLock *lock)
{
    lock->pixels = plane->data;
    lock->bytesPerPixel = 1;
    lock->width = width;
    lock->height = height;
    lock->rowLength = plane->bytesPerRow;
    lock->pixelFormat = plane->kind == BITMAP_MASK ? PIXFMT_MASK1 : PIXFMT_ALPHA8;
    lock->nativeHandle = nullptr;
    lock->plane = 1;
    lock->locked = 1;
    return 1;
}

} // namespace

int LockBitMapPixels(void *object, int flags, BitMapLock *lock)
{
    lock->locked = 0;
    lock->plane = 0;
    if (!object) return 0;
    auto *bitmap = static_cast<BitMap *>(object);
    void *handle = (flags & BMLOCK_RAW_HANDLE) ? object : bitmap->handle;
    if (!handle) return 0;
    if (AdapterOwnsBitMaps()) {
        AdapterLockRecord record{};
        uintptr_t locked = AdapterLockBitMap(handle, flags & 1, &record);
        if (!locked) return 0;
        lock->locked = locked;
        lock->pixels = record.pixels;
        lock->rowLength = record.rowLength;
        lock->width = record.width;
        lock->height = record.height;
        lock->pixelFormat = AdapterPixelFormat();
        lock->bytesPerPixel = PixelFormatBytes(lock->pixelFormat);
        lock->nativeHandle = nullptr;
        return 1;
    }
    if (flags & BMLOCK_RAW_HANDLE) {
        if (!IsPlaneRecord(handle)) return OsLockBitmap(static_cast<OsBitmap *>(handle), lock);
        auto *plane = static_cast<const BitMapPlane *>(handle);
        return LockPlane(plane, plane->width, plane->height, lock);
    }
    switch (bitmap->kind) {
    case BITMAP_COLOR:
        return OsLockBitmap(static_cast<OsBitmap *>(handle), lock);
    case BITMAP_ALPHA:
    case BITMAP_MASK:
        // The size comes from the header: a plane over caller data leaves its own unset.
        return LockPlane(PlaneOf(bitmap), bitmap->width, bitmap->height, lock);
    default:
        return 0;
    }
}

void UnlockBitMapPixels(BitMapLock *lock)
{
    if (!lock->locked) return;
    if (AdapterOwnsBitMaps()) AdapterUnLockBitMap(lock->locked);
}

void PrepareVideoBitMapTarget(BitMap *bitmap)
{
    if (!bitmap || !bitmap->video || bitmap->transparency) return;
    if (AdapterOffersVideoBitMaps()) AdapterDoVideoBitMapMethod(bitmap->handle, 1, 1);
    bitmap->transparency = 1;
}

int IsAdapterVideoBitMap(const BitMap *bitmap)
{
    return bitmap && bitmap->video && QueryBitMapAttr(bitmap, BMATTR_PLATFORM_VIDEO) == 0;
}

// ---- Null hardware hooks --------------------------------------------------------------------

void *NullHardwareBlit(void *first, ...)
{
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
    return NewBitMapFromARGB(argb, -1, width, height, width, nullptr, alpha ? 8 : 0, nullptr, bitmap, nullptr,
                             alphaChannel);
}

uint32_t *ClipboardARGB(const OsClipboardRecord *record)
{
    return BitMapToARGB(record->bitmap, 0, 0, record->width, record->height, record->mask, record->alpha, -1,
                        1, 0);
}
