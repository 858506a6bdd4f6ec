// Off-screen pixel stores: plain heap buffers with rows padded to 4 pixels, or the pixels a
// window lends (a double buffer's back buffer). There is no native drawing port on this
// platform; the software kernels draw into the buffer.
#include "gfx/bitmap/bitmap.h"
#include "common/memory.h"
#include "platform/bitmaps.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/os_types.h"

#include <algorithm>
#include <cstring>

namespace
{

int DisplayPixelFormat = -1;

// Where a picture of the size starts in the window's store, or none when the store is not
// the window's surface or the picture does not fit in it.
uint8_t *LentPixels(const OsDisplayData *data, int width, int height, int *pitch)
{
    const SDL_Surface *store = data->backStore;
    if (!store || !data->directStore) return nullptr;
    int x = OsOriginX(data), y = OsOriginY(data);
    if (x < 0 || y < 0 || int64_t{x} + width > store->w || int64_t{y} + height > store->h) return nullptr;
    *pitch = store->pitch;
    return static_cast<uint8_t *>(store->pixels) + static_cast<ptrdiff_t>(y) * store->pitch +
           static_cast<ptrdiff_t>(x) * 4;
}

// Points a lent bitmap at the store's pixels as they are now (a new surface after a
// resize is a new address); a store that cannot lend them any more makes it keep its own.
void Resolve(OsBitmap *bitmap)
{
    if (!bitmap->window) return;
    int pitch = 0;
    if (uint8_t *pixels = LentPixels(bitmap->window, bitmap->width, bitmap->height, &pitch)) {
        bitmap->pixels = pixels;
        bitmap->bytesPerRow = pitch;
        return;
    }
    OsDetachWindowBitmap(bitmap->window);
}

} // namespace

OsBitmap *OsCreateWindowBitmap(DisplayObject *display, int width, int height)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || data->windowBitmap || DisplayPixelFormat >= 0 || width <= 0 || height <= 0) return nullptr;
    int pitch = 0;
    uint8_t *pixels = LentPixels(data, width, height, &pitch);
    if (!pixels) return nullptr;
    auto *bitmap = static_cast<OsBitmap *>(MemAlloc(sizeof(OsBitmap), 1));
    if (!bitmap) return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels = pixels;
    bitmap->bytesPerRow = pitch;
    bitmap->bytesPerPixel = 4;
    bitmap->pixelFormat = PIXFMT_ARGB32;
    bitmap->window = data;
    data->windowBitmap = bitmap;
    return bitmap;
}

int OsBitmapIsWindows(const OsBitmap *bitmap)
{
    return bitmap && bitmap->window ? 1 : 0;
}

void OsDetachWindowBitmap(OsDisplayData *data)
{
    OsBitmap *bitmap = data->windowBitmap;
    if (!bitmap) return;
    data->windowBitmap = nullptr;
    bitmap->window = nullptr;
    int64_t rowPixels = (int64_t{bitmap->width} + 3) & ~int64_t{3};
    size_t bytes = PlaneBufferBytes(rowPixels, rowPixels * 4, bitmap->height);
    auto *own = static_cast<uint8_t *>(bytes ? MemAlloc(bytes, 1) : nullptr);
    // What the store still holds of the picture comes along.
    const SDL_Surface *store = data->backStore;
    if (own && store) {
        int x = OsOriginX(data), y = OsOriginY(data);
        int width = std::min(bitmap->width, std::max(store->w - x, 0));
        int height = std::min(bitmap->height, std::max(store->h - y, 0));
        for (int row = 0; x >= 0 && y >= 0 && row < height; row++)
            std::memcpy(own + row * rowPixels * 4,
                        static_cast<const uint8_t *>(store->pixels) +
                            static_cast<ptrdiff_t>(y + row) * store->pitch + static_cast<ptrdiff_t>(x) * 4,
                        static_cast<size_t>(width) * 4);
    }
    // Without memory the bitmap can no longer be locked, and drawing into it does nothing.
    bitmap->pixels = own;
    bitmap->bytesPerRow = static_cast<int32_t>(rowPixels * 4);
}

void OsSetDisplayPixelFormat(int format)
{
    DisplayPixelFormat = format;
}

int OsGetDisplayPixelFormat()
{
    return DisplayPixelFormat;
}

int OsScreenDepth()
{
    return DisplayPixelFormat < 0 ? 32 : PixelFormatBits(DisplayPixelFormat);
}

namespace
{

uint32_t (*GrantedFeatures)(uint32_t requested) = nullptr;

} // namespace

void OsSetHardwareFeatureSource(uint32_t (*granted)(uint32_t requested))
{
    GrantedFeatures = granted;
}

uint32_t OsHardwareBitmapFlags(uint32_t requested)
{
    return GrantedFeatures ? GrantedFeatures(requested) : 0;
}

OsBitmap *OsCreateBitmap(int width, int height, int flags, int32_t *transparency, int32_t *video,
                         VideoBitMapRequest *)
{
    int format = DisplayPixelFormat < 0 ? PIXFMT_ARGB32 : DisplayPixelFormat;
    int bytesPerPixel = PixelFormatBytes(format);
    if (width <= 0 || height <= 0 || bytesPerPixel == 0) return nullptr;
    int64_t rowPixels = (int64_t{width} + 3) & ~int64_t{3};
    size_t bytes = PlaneBufferBytes(rowPixels, rowPixels * bytesPerPixel, height);
    if (bytes == 0) return nullptr;
    // Flag 8 would ask the video-memory hook first, which never has memory here.
    auto *store = static_cast<OsBitmap *>(MemAlloc(sizeof(OsBitmap), 1));
    if (!store) return nullptr;
    store->pixels = MemAlloc(bytes, 0);
    if (!store->pixels) {
        MemFree(store);
        return nullptr;
    }
    store->width = width;
    store->height = height;
    store->bytesPerPixel = bytesPerPixel;
    store->bytesPerRow = static_cast<int32_t>(rowPixels * bytesPerPixel);
    store->pixelFormat = format;
    if (transparency) *transparency = flags & 1;
    if (video) *video = 0;
    return store;
}

void OsFreeBitmap(OsBitmap *bitmap)
{
    if (!bitmap) return;
    if (bitmap->window)
        bitmap->window->windowBitmap = nullptr; // the pixels are the window's
    else
        MemFree(bitmap->pixels);
    MemFree(bitmap);
}

int OsLockBitmap(OsBitmap *bitmap, BitMapLock *lock)
{
    lock->locked = 0;
    if (!bitmap || bitmap->videoMemory) return 0;
    Resolve(bitmap);
    if (!bitmap->pixels) return 0;
    lock->pixels = bitmap->pixels;
    lock->locked = 1;
    lock->pixelFormat = bitmap->pixelFormat;
    lock->bytesPerPixel = bitmap->bytesPerPixel;
    lock->rowLength = bitmap->bytesPerRow / bitmap->bytesPerPixel;
    lock->width = bitmap->width;
    lock->height = bitmap->height;
    lock->nativeHandle = bitmap->nativePort;
    return 1;
}

uintptr_t OsGetDisplayAttribute(const void *object, int selector)
{
    switch (selector) {
    case 5:
        return 32;
    case 11:
    case 12:
        return 16;
    case 6:
    case 7: {
        // The pointer position inside the display, as the last mouse event left it.
        auto *display = static_cast<const DisplayObject *>(object);
        if (!display) return 0;
        return static_cast<uintptr_t>(
            static_cast<intptr_t>(selector == 6 ? display->lastMouseX : display->lastMouseY));
    }
    case 8:
        return static_cast<uintptr_t>(OsCtrlCQuit);
    case 9:
        return static_cast<uintptr_t>(OsLeftMouseQuit);
    case 10:
        return static_cast<uintptr_t>(OsEscapeQuit);
    case 16:
        return 1;
    case 17:
        // The menu strip's height is the top border; a full-screen display shows none.
        if (auto *display = static_cast<const DisplayObject *>(object))
            return display->fullScreen ? 0 : static_cast<uintptr_t>(display->topBorder);
        return 0;
    default:
        break;
    }
    return OsGetBitmapAttribute(object, selector);
}

uintptr_t OsGetBitmapAttribute(const void *object, int selector)
{
    auto *bitmap = static_cast<const BitMap *>(object);
    if (!bitmap || bitmap->kind != BITMAP_COLOR || !bitmap->handle) return 0;
    auto *store = static_cast<OsBitmap *>(bitmap->handle);
    if (store->reserved != 0) return 0;
    Resolve(store);
    switch (selector) {
    case BMATTR_ROWLENGTH:
        return static_cast<uintptr_t>(store->bytesPerRow / store->bytesPerPixel);
    case BMATTR_PIXFMT:
        return static_cast<uintptr_t>(store->pixelFormat);
    case BMATTR_PIXELS:
        return reinterpret_cast<uintptr_t>(store->pixels);
    default:
        return 0;
    }
}
