// Calls into the display adapter's bitmap entries, each through the foreign stub when the
// plug-in declares the foreign calling kind. The routing test is made at every call.
#include "gfx/bitmap/adapter_routing.h"

#include "common/error_codes.h"
#include "display/adapter/installed_adapter.h"
#include "platform/time_console.h"
#include "plugins/display_adapter.h"

namespace
{

// Each wrapper here fetches the active adapter afresh, checks that the slot is filled, casts the
// generic slot to its argument shape and calls it. With no adapter, an empty slot or a foreign
// plug-in, the void wrappers do nothing and the others give back a zero or null answer.
// AdapterReadVideoBitmap is built on these wrappers: it locks the target, takes the adapter's
// pixel copy, converts it pixel by pixel and may split off an alpha plane. Once obtained, that
// copy is freed on every way out.
bool Foreign(const PluginInfo *info)
{
    return info->callingKind == PLUGIN_CALL_FOREIGN;
}

// The caller spells out the entry's full signature as F. The cast hides any mismatch from the
// compiler, so F must agree exactly with what the plug-in implements.
template <typename F> F Entry(vxFunction slot)
{
    return reinterpret_cast<F>(slot);
}

} // namespace

PluginInfo *ActiveDisplayAdapter()
{
    return DisplayAdapter();
}

uint32_t AdapterFlags()
{
    return DisplayAdapterFlags();
}

int AdapterOwnsBitMaps()
{
    return (AdapterFlags() & DISPADAPTER_OWNSBITMAPS) != 0;
}

int AdapterOffersVideoBitMaps()
{
    return (AdapterFlags() & DISPADAPTER_VIDEOBITMAPS) != 0;
}

// Without an adapter the answer is PIXFMT_ARGB32, so callers get a usable format even then.
int AdapterPixelFormat()
{
    return DisplayAdapter() ? DisplayAdapter()->displayPixelFormat : PIXFMT_ARGB32;
}

void *AdapterAllocBitMap(int kind, int width, int height, int clear, vxTagItem *tags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.AllocBitMap) return nullptr;
    // The stub's answer is passed on as the handle, so a caller sees a foreign plug-in just as it
    // sees a failed allocation.
    if (Foreign(a)) return reinterpret_cast<void *>(CallForeignPluginStub(nullptr, 5));
    return Entry<void *(*)(int, int, int, int, vxTagItem *)>(a->display.AllocBitMap)(kind, width, height,
                                                                                     clear, tags);
}

void AdapterFreeBitMap(void *handle)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.FreeBitMap || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeBitMap)(handle);
}

void AdapterFreeVideoBitMap(void *handle)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.FreeVideoBitMap || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeVideoBitMap)(handle);
}

// A return of 0 means no lock was taken, and the record is then left as the caller passed it if
// the entry was not reached. The nonzero value is what AdapterUnLockBitMap expects back.
uintptr_t AdapterLockBitMap(void *handle, int access, AdapterLockRecord *record)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.LockBitMap || Foreign(a)) return 0;
    return Entry<uintptr_t (*)(void *, int, AdapterLockRecord *, int)>(a->display.LockBitMap)(handle, access,
                                                                                              record, 0);
}

void AdapterUnLockBitMap(uintptr_t lock)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.UnLockBitMap || Foreign(a)) return;
    Entry<void (*)(uintptr_t)>(a->display.UnLockBitMap)(lock);
}

int AdapterGetBitMapAttr(void *handle, int attribute)
{
    PluginInfo *a = DisplayAdapter();
    // A missing entry reads as 0, which callers cannot tell from an attribute whose value is 0.
    if (!a || !a->display.GetBitMapAttr || Foreign(a)) return 0;
    return Entry<int (*)(void *, int, int)>(a->display.GetBitMapAttr)(handle, attribute, 0);
}

void AdapterDoVideoBitMapMethod(void *handle, int method, int argument)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.DoVideoBitMapMethod || Foreign(a)) return;
    Entry<int (*)(void *, int, int)>(a->display.DoVideoBitMapMethod)(handle, method, argument);
}

void AdapterBltBitMap(void *source, void *destination, AdapterBltRequest *request, int flags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.BltBitMap || Foreign(a)) return;
    Entry<int (*)(void *, void *, AdapterBltRequest *, int, int)>(a->display.BltBitMap)(source, destination,
                                                                                        request, flags, 0);
}

void AdapterRectFill(void *handle, int x, int y, int width, int height, uint32_t colour, int flags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.RectFill || Foreign(a)) return;
    Entry<int (*)(void *, int, int, int, int, uint32_t, int, int)>(a->display.RectFill)(
        handle, x, y, width, height, colour, flags, 0);
}

void AdapterWritePixel(void *handle, int x, int y, uint32_t colour, int flags, int flag4)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.WritePixel || Foreign(a)) return;
    // The constant 0 sits between flags and flag4 here, whereas the other drawing entries take it
    // last. Swapping the two would still compile, since both are ints.
    Entry<int (*)(void *, int, int, uint32_t, int, int, int)>(a->display.WritePixel)(handle, x, y, colour,
                                                                                     flags, 0, flag4);
}

void AdapterLine(void *handle, int x1, int y1, int x2, int y2, uint32_t colour, int flags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.Line || Foreign(a)) return;
    Entry<int (*)(void *, int, int, int, int, uint32_t, int, int)>(a->display.Line)(handle, x1, y1, x2, y2,
                                                                                    colour, flags, 0);
}

void *AdapterReadVideoPixels(void *handle, int32_t *hasAlpha, int32_t *pixelFormat)
{
    PluginInfo *a = DisplayAdapter();
    *hasAlpha = 0, *pixelFormat = 0;
    if (!a || !a->display.ReadVideoPixels) return nullptr;
    if (Foreign(a)) return reinterpret_cast<void *>(CallForeignPluginStub(nullptr, 2));
    // The adapter writes its answers through the addresses carried in the tags, and the {0, 0}
    // pair ends the list. Both outputs were zeroed above, so a tag the adapter ignores reads as no
    // alpha or format 0.
    vxTagItem tags[] = {
        {1, reinterpret_cast<uintptr_t>(hasAlpha)}, {2, reinterpret_cast<uintptr_t>(pixelFormat)}, {0, 0}};
    return Entry<void *(*)(void *, vxTagItem *)>(a->display.ReadVideoPixels)(handle, tags);
}

void AdapterFreeVideoPixels(void *pixels)
{
    PluginInfo *a = DisplayAdapter();
    // Null pixels are accepted, so a caller may pass on the result of a failed read.
    if (!pixels || !a || !a->display.FreeVideoPixels || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeVideoPixels)(pixels);
}

namespace
{

// Any size other than 4 is stored as 2 bytes, so the caller must have ruled out other sizes first.
// The 16-bit store keeps the low half: 0x1234ABCD becomes 0xABCD.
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

// On success the caller owns the plane left in outAlpha, or finds null there when the adapter
// reports no alpha. Passing no outAlpha is allowed.
ErrorCode AdapterReadVideoBitmap(BitMap *video, BitMap *target, int width, int height, BitMap **outAlpha)
{
    if (outAlpha) *outAlpha = nullptr;
    // The adapter's copy holds the whole video bitmap: a larger rectangle would read past it.
    if (!video || !target || width < 1 || height < 1 || width > video->width || height > video->height ||
        width > target->width || height > target->height)
        return ERR_WRONGUSAGE;
    BitMapLock lock{};
    // The target is locked before the adapter is asked for its copy, so a failed lock leaves
    // nothing to free.
    if (!LockBitMapPixels(target, 0, &lock)) return ERR_LOCKBMAP;
    int32_t hasAlpha = 0, format = 0;
    auto *pixels = static_cast<const uint8_t *>(AdapterReadVideoPixels(video->handle, &hasAlpha, &format));
    if (!pixels) {
        UnlockBitMapPixels(&lock);
        return ERR_READVIDEOPIXELS;
    }
    const int from = PixelFormatBytes(format), to = lock.bytesPerPixel;
    // Pixels of another size cannot be read as 2 or 4 bytes without running past their rows.
    if ((from != 2 && from != 4) || (to != 2 && to != 4)) {
        UnlockBitMapPixels(&lock);
        AdapterFreeVideoPixels(const_cast<uint8_t *>(pixels));
        return ERR_WRONGUSAGE;
    }
    for (int i = 0; i < height; i++) {
        const uint8_t *in = pixels + int64_t{i} * width * from;
        // rowLength counts pixels, not bytes, hence the factor. With a rowLength of 104 and 4-byte
        // pixels, row 2 starts at byte 2 * 104 * 4 = 832.
        uint8_t *out = static_cast<uint8_t *>(lock.pixels) + int64_t{i} * lock.rowLength * to;
        for (int j = 0; j < width; j++)
            StorePixel(
                out + int64_t{j} * to, to,
                ARGBToPixelFormat(PixelFormatToARGB(LoadPixel(in + int64_t{j} * from, from), format, 0),
                                  lock.pixelFormat, 0));
    }
    // Colour is finished at this point. An error returned from the alpha steps below therefore
    // leaves the target already overwritten.
    UnlockBitMapPixels(&lock);
    BitMap *alpha = nullptr;
    if (hasAlpha) {
        // The alpha loop reads whole 32-bit words, so a 2-byte format that claims alpha is
        // refused.
        if (from != 4) {
            AdapterFreeVideoPixels(const_cast<uint8_t *>(pixels));
            return ERR_WRONGUSAGE;
        }
        if (!(alpha = NewAlphaChannel(width, height, 0, nullptr, 0))) {
            AdapterFreeVideoPixels(const_cast<uint8_t *>(pixels));
            return ERR_ALLOCALPHA;
        }
        auto *plane = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        const int64_t bytesPerRow = QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR);
        // The converted value holds alpha in its top byte, so 0x80FF0000 stores 0x80. Rows of the
        // plane advance by its own byte stride, which may exceed the width.
        for (int i = 0; i < height; i++) {
            const auto *in = reinterpret_cast<const uint32_t *>(pixels) + int64_t{i} * width;
            for (int j = 0; j < width; j++)
                plane[i * bytesPerRow + j] = static_cast<uint8_t>(PixelFormatToARGB(in[j], format, 1) >> 24);
        }
    }
    AdapterFreeVideoPixels(const_cast<uint8_t *>(pixels));
    // A plane nobody asked for is freed here, as no one else holds a pointer to it.
    if (outAlpha)
        *outAlpha = alpha;
    else if (alpha)
        DisposeAlphaChannel(alpha);
    return 0;
}
