// The brush slots of the plug-in graphics services. They run on the main thread between
// commands, so brushes are looked up without modifying them (no VM needed).
#include "objects/brush/brush_services.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/transform.h"
#include "objects/brush/brush.h"
#include "platform/window.h"
#include "plugins/loaded_image.h"

#include <algorithm>

namespace
{

// Gives plug-ins access to brushes by id, converting each id to the registry's ObjectId before it
// is looked up or compared. Locking and reading both go through GetBrushBitmaps, which finds
// raster brushes only. A lock has to come back through PluginUnLockBrush and a pixel buffer
// through PluginFreeBrushPixels. Creation runs the other way: planes are built from the plug-in's
// pixels, then handed to NewBrushRecord, which owns them once it succeeds.
ObjectId ToObjectId(const vxObjectId &id)
{
    return ObjectId{id.id, id.handle};
}

// The raster brush behind the id, or none (vector brushes and unknown ids).
BrushRecord *RasterBrush(VmState *state, const vxObjectId &id)
{
    BrushRecord *brush = nullptr;
    if (GetBrush(state, ToObjectId(id), &brush, OBJLOOKUP_NO_VECTOR | OBJLOOKUP_HARDWARE_OK)) return nullptr;
    return brush && brush->bitmap ? brush : nullptr;
}

// The list ends at the entry whose tag is 0, and a null list counts as empty. The first matching
// entry wins.
intptr_t TagValue(const vxTagItem *tags, uint32_t tag, intptr_t fallback)
{
    for (const vxTagItem *t = tags; t && t->tag; ++t)
        if (t->tag == tag) return static_cast<intptr_t>(t->value);
    return fallback;
}

// The tag's value is the address of an int32_t to fill; a zero address is skipped. Unlike
// TagValue, the walk goes on after a match, so a tag listed twice has both targets written.
void WriteTag(const vxTagItem *tags, uint32_t tag, int32_t value)
{
    for (const vxTagItem *t = tags; t && t->tag; ++t)
        if (t->tag == tag && t->value) *reinterpret_cast<int32_t *>(t->value) = value;
}

// The lock handed out: the bitmap's own lock, released by UnLockBrush.
struct BrushLockHandle {
    // Held by value in a heap block, so that UnlockBitMapPixels gets the very lock
    // LockBitMapPixels filled, after PluginLockBrush has returned.
    BitMapLock lock;
};

} // namespace

// The planes handed out still belong to the brush, so callers must not dispose of them. When the
// result is 0 no out parameter has been written.
int GetBrushBitmaps(VmState *state, vxObjectId id, BitMap **bitmap, BitMap **mask, BitMap **alpha, int *width,
                    int *height)
{
    BrushRecord *brush = RasterBrush(state, id);
    if (!brush) return 0;
    if (bitmap) *bitmap = brush->bitmap;
    if (mask) *mask = brush->mask;
    if (alpha) *alpha = brush->alpha;
    if (width) *width = brush->width;
    if (height) *height = brush->height;
    return 1;
}

void *PluginLockBrush(vxObjectId id, const vxTagItem *tags, vxBrushLock *record)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    if (!record || !GetBrushBitmaps(nullptr, id, &bitmap, &mask, &alpha, &width, &height)) return nullptr;
    auto *handle = static_cast<BrushLockHandle *>(MemAlloc(sizeof(BrushLockHandle), 1));
    if (!handle) return nullptr;
    // Without a non-zero tag 1 the mode is 0 instead of BMLOCK_READ. If the lock fails the handle
    // is freed here, because the plug-in gets no pointer to release, and the record stays
    // untouched.
    if (!LockBitMapPixels(bitmap, TagValue(tags, 1, 0) ? BMLOCK_READ : 0, &handle->lock)) {
        MemFree(handle);
        return nullptr;
    }
    *record = vxBrushLock{};
    record->pixels = handle->lock.pixels;
    record->rowLength = handle->lock.rowLength;
    // Only the bitmap is locked; alpha and mask are reached through the data addresses their
    // planes report. A plane the brush lacks keeps the null pointer from the reset above, so
    // plug-ins must test it before use.
    if (alpha) {
        record->alpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        record->alphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    }
    if (mask) {
        record->mask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
        record->maskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    }
    record->pixelFormat = handle->lock.pixelFormat;
    record->bytesPerPixel = handle->lock.bytesPerPixel;
    record->width = width;
    record->height = height;
    return handle;
}

void PluginUnLockBrush(void *lock)
{
    auto *handle = static_cast<BrushLockHandle *>(lock);
    if (!handle) return;
    // The lock lives inside the handle, so it has to be released before the memory goes.
    UnlockBitMapPixels(&handle->lock);
    MemFree(handle);
}

// The size tags report the returned buffer, after any scaling, and are written only on success. A
// plug-in that asked for scaling must walk the rows by the reported width, not the brush's own.
uint32_t *PluginGetBrushPixels(vxObjectId id, const vxTagItem *tags)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    if (!GetBrushBitmaps(nullptr, id, &bitmap, &mask, &alpha, &width, &height)) return nullptr;
    uint32_t *pixels = BitMapToARGB(bitmap, 0, 0, width, height, mask, alpha, -1, 1, BMLOCK_READ);
    if (!pixels) return nullptr;
    const intptr_t flags = TagValue(tags, BRUSHTAG_FLAGS, 0);
    if (flags & 0x1) {
        double factor = 1;
        OsGetScaleFactor(&factor);
        // The cast drops the fraction: at factor 1.5 a width of 101 becomes 151. The lower bound
        // of 1 keeps a tiny brush from vanishing at factors below 1.
        const int newWidth = std::max(1, static_cast<int>(width * factor));
        const int newHeight = std::max(1, static_cast<int>(height * factor));
        if (newWidth != width || newHeight != height) {
            uint32_t *scaled = ImageSizeAllowed(newWidth, newHeight)
                                   ? ScaleARGB(pixels, 0, 0, width, height, nullptr, 0, 0, newWidth,
                                               newHeight, width, newWidth, PIXFMT_ARGB32, (flags & 0x2) != 0)
                                   : nullptr;
            // The unscaled buffer is finished with whether scaling worked or not, so it is freed
            // before the test. A refused size and a failed ScaleARGB both arrive here as null.
            MemFree(pixels);
            if (!scaled) return nullptr;
            pixels = scaled;
            width = newWidth;
            height = newHeight;
        }
    }
    WriteTag(tags, BRUSHTAG_WIDTH, width);
    WriteTag(tags, BRUSHTAG_HEIGHT, height);
    WriteTag(tags, BRUSHTAG_OPAQUE, !mask && !alpha);
    return pixels;
}

void PluginFreeBrushPixels(uint32_t *pixels)
{
    MemFree(pixels);
}

ErrorCode PluginCreateBrushFromPixels(VmState *state, vxObjectId *id, int width, int height,
                                      const vxBrushPixels *description)
{
    if (!id || !description) return ERR_WRONGUSAGE;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    const vxBrushPixels &d = *description;
    // rowLength counts pixels; a value below width would make each row read into the next one, and
    // the last row past the buffer.
    if (d.pixels && d.rowLength < width) return ERR_WRONGUSAGE;
    // A zero handle means the id number itself names the brush, so one already registered there
    // must go first, and a brush in use ends the call. Report is 0 because a free id is the normal
    // case.
    if (!id->handle)
        if (ErrorCode code = FreeBrushIfUnused(state, ToObjectId(*id), 0)) return code;
    const bool keyed = d.pixels && (d.flags & BRUSHPIXELS_KEY);
    // Masking to 24 bits keeps a real key from being negative, which leaves -1 free for "no key":
    // 0xFF102030 becomes 0x102030. The value therefore also fits the cast to int further down.
    const int64_t key = keyed ? int64_t{d.keyColour & 0xFFFFFF} : -1;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (!d.pixels) {
        bitmap = NewBitMap(width, height, 0, nullptr);
        if (!bitmap) return ERR_BITMAP;
        FillBitMapRect(bitmap, 0, 0, width, height, 0);
    } else if (ErrorCode code = NewBitMapFromARGB(d.pixels, key, width, height, d.rowLength, nullptr, 0,
                                                  nullptr, &bitmap, &mask, nullptr)) {
        return code;
    }
    // Captures by reference, so it disposes of the planes as they stand when it is called,
    // including an alpha channel made later.
    auto fail = [&](ErrorCode code) {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return code;
    };
    if (d.pixels && (d.flags & BRUSHPIXELS_ALPHA)) {
        // The alpha field of each 0xAARRGGBB word.
        alpha = NewAlphaChannelFromARGB(d.pixels, width, height, d.rowLength);
        if (!alpha) return fail(ERR_ALLOCALPHA);
    }
    LoadedImage *image = nullptr;
    const bool vector = (d.flags & BRUSHPIXELS_VECTOR) != 0;
    if (vector) {
        image = NewCallbackImage(
            d.handle, reinterpret_cast<LoadedImageGet>(d.get), reinterpret_cast<LoadedImageFree>(d.free),
            reinterpret_cast<LoadedImageTransform>(d.transform), nullptr, width, height, 0);
        if (!image) return fail(ERR_MEM);
    }
    ObjectId made = ToObjectId(*id);
    if (ErrorCode code = NewBrushRecord(&made, vector, width, height, width, 0, image, bitmap,
                                        static_cast<int>(key), mask, alpha, nullptr, nullptr)) {
        // A failed registration leaves the image and the planes with this function, so both are
        // released here and the caller's id stays unchanged.
        FreeLoadedImage(image);
        return fail(code);
    }
    id->id = made.id;
    id->handle = made.handle;
    return 0;
}

ErrorCode PluginFreeBrushById(VmState *state, vxObjectId id)
{
    // Report is set, so freeing an id without a brush is an error here.
    return FreeBrushIfUnused(state, ToObjectId(id), 1);
}

void *PluginFindHardwareBrush(vxObjectId *id, void *handle)
{
    for (BrushRecord *brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        if (!brush->hardware || !brush->bitmap || brush->detached) continue;
        void *bitmapHandle = GetBitMapHandle(brush->bitmap);
        // A given handle has to equal the bitmap's handle; otherwise the id decides. With both
        // null no brush matches and the walk ends in null.
        if (handle ? bitmapHandle != handle : !(id && ObjectMatches(&brush->header, ToObjectId(*id))))
            continue;
        if (handle && id) *id = vxObjectId{brush->header.id, brush->header.handle};
        return bitmapHandle;
    }
    return nullptr;
}
