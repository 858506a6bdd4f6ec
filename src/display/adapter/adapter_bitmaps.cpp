// The display adapter's rows of bitmap operations: one for an adapter that owns every bitmap,
// and two for the display side (with and without the adapter's video bitmaps). Each entry is
// called through the foreign stub, or not at all, when the plug-in declares the foreign
// calling kind, and not at all when the adapter left it empty.
#include "display/adapter/adapter_bitmaps.h"

#include "display/adapter/installed_adapter.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "platform/bitmaps.h"
#include "platform/time_console.h"
#include "plugins/display_adapter.h"

namespace
{

bool Foreign(const PluginInfo *info)
{
    return info->callingKind == PLUGIN_CALL_FOREIGN;
}

// The cast switches off the compiler's check of the arguments: F must spell out exactly the
// signature the adapter's function has, or the call is undefined behaviour.
template <typename F> F Entry(vxFunction slot)
{
    return reinterpret_cast<F>(slot);
}

int PixelFormat()
{
    // The format belongs to the adapter and not to a bitmap, so Attribute and Lock report the same
    // one for all its bitmaps.
    return DisplayAdapter() ? DisplayAdapter()->displayPixelFormat : PIXFMT_ARGB32;
}

void *AllocBitMap(int kind, int width, int height, int clear, vxTagItem *tags)
{
    // The adapter is looked up again at each call and never kept, so the rows follow whichever one
    // is installed at that moment; with none, the answer is nullptr.
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.AllocBitMap) return nullptr;
    if (Foreign(a)) return reinterpret_cast<void *>(CallForeignPluginStub(nullptr, 5));
    return Entry<void *(*)(int, int, int, int, vxTagItem *)>(a->display.AllocBitMap)(kind, width, height,
                                                                                     clear, tags);
}

void FreeBitMap(void *handle)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.FreeBitMap || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeBitMap)(handle);
}

void FreeVideoBitMap(void *handle)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.FreeVideoBitMap || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeVideoBitMap)(handle);
}

// Returns the adapter's lock value, with 0 meaning that nothing was locked. UnLockBitMap takes
// this value and not the bitmap's handle, so a caller has to keep it until the release.
uintptr_t LockBitMap(void *handle, int access, AdapterLockRecord *record)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.LockBitMap || Foreign(a)) return 0;
    return Entry<uintptr_t (*)(void *, int, AdapterLockRecord *, int)>(a->display.LockBitMap)(handle, access,
                                                                                              record, 0);
}

void UnLockBitMap(uintptr_t lock)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.UnLockBitMap || Foreign(a)) return;
    Entry<void (*)(uintptr_t)>(a->display.UnLockBitMap)(lock);
}

// Answers 0 when there is nothing to ask, so callers cannot tell that case from an attribute that
// is really 0.
int GetBitMapAttr(void *handle, int attribute)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.GetBitMapAttr || Foreign(a)) return 0;
    return Entry<int (*)(void *, int, int)>(a->display.GetBitMapAttr)(handle, attribute, 0);
}

void DoVideoBitMapMethod(void *handle, int method, int argument)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.DoVideoBitMapMethod || Foreign(a)) return;
    Entry<int (*)(void *, int, int)>(a->display.DoVideoBitMapMethod)(handle, method, argument);
}

// The adapter's int result is dropped here, as in the fill, pixel and line entries, because these
// row operations return nothing.
void BltBitMap(void *source, void *destination, AdapterBltRequest *request, int flags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.BltBitMap || Foreign(a)) return;
    Entry<int (*)(void *, void *, AdapterBltRequest *, int, int)>(a->display.BltBitMap)(source, destination,
                                                                                        request, flags, 0);
}

void RectFill(void *handle, int x, int y, int width, int height, uint32_t colour, int flags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.RectFill || Foreign(a)) return;
    Entry<int (*)(void *, int, int, int, int, uint32_t, int, int)>(a->display.RectFill)(
        handle, x, y, width, height, colour, flags, 0);
}

void WritePixel(void *handle, int x, int y, uint32_t colour, int flags, int flag4)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.WritePixel || Foreign(a)) return;
    // The fixed 0 stands before flag4 here, while the blit, fill and line calls end with it; the
    // order must match the slot's signature.
    Entry<int (*)(void *, int, int, uint32_t, int, int, int)>(a->display.WritePixel)(handle, x, y, colour,
                                                                                     flags, 0, flag4);
}

void Line(void *handle, int x1, int y1, int x2, int y2, uint32_t colour, int flags)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !a->display.Line || Foreign(a)) return;
    Entry<int (*)(void *, int, int, int, int, uint32_t, int, int)>(a->display.Line)(handle, x1, y1, x2, y2,
                                                                                    colour, flags, 0);
}

void *ReadVideoPixels(void *handle, int32_t *hasAlpha, int32_t *pixelFormat)
{
    // Both outputs are cleared ahead of the checks, so they hold 0 on the early returns and also
    // when the adapter leaves a tag unanswered.
    PluginInfo *a = DisplayAdapter();
    *hasAlpha = 0, *pixelFormat = 0;
    if (!a || !a->display.ReadVideoPixels) return nullptr;
    if (Foreign(a)) return reinterpret_cast<void *>(CallForeignPluginStub(nullptr, 2));
    // The tags carry the addresses of the caller's variables, through which the adapter can store
    // its answers during the call; the {0, 0} entry ends the list.
    vxTagItem tags[] = {
        {1, reinterpret_cast<uintptr_t>(hasAlpha)}, {2, reinterpret_cast<uintptr_t>(pixelFormat)}, {0, 0}};
    return Entry<void *(*)(void *, vxTagItem *)>(a->display.ReadVideoPixels)(handle, tags);
}

void FreeVideoPixels(void *pixels)
{
    PluginInfo *a = DisplayAdapter();
    // A null pointer is accepted because ReadVideoPixels returns one when it has no pixels to
    // give.
    if (!pixels || !a || !a->display.FreeVideoPixels || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeVideoPixels)(pixels);
}

// ---- The owner row

void *NewPlane(int kind, BitMap *friendBitMap, int width, int height, int clear, void *data, int bytesPerRow)
{
    // At most three entries are filled, so the zeroed fourth one remains as the end of the list.
    // With data but no friend bitmap, the entries are {2, data} and {3, bytesPerRow}, and the
    // third one already ends the list. A further tag would need a larger array.
    vxTagItem tags[4] = {};
    int n = 0;
    if (friendBitMap) tags[n++] = {1, reinterpret_cast<uintptr_t>(friendBitMap->handle)};
    if (data) {
        tags[n++] = {2, reinterpret_cast<uintptr_t>(data)};
        tags[n++] = {3, static_cast<uintptr_t>(bytesPerRow)};
    }
    return AllocBitMap(kind, width, height, clear ? 1 : 0, tags);
}

void *NewColour(int width, int height, int, VideoBitMapRequest *)
{
    // The third argument and the request are ignored: the adapter is asked for an uncleared colour
    // bitmap without tags.
    return AllocBitMap(BITMAP_COLOR, width, height, 0, nullptr);
}

// Works from the bitmap's handle and the adapter's format. An unknown selector gives 0, as does a
// query the adapter cannot answer.
uintptr_t Attribute(const BitMap *bitmap, int selector)
{
    switch (selector) {
    case BMATTR_ALPHA_BPR:
    case BMATTR_MASK_BPR:
        return static_cast<uintptr_t>(GetBitMapAttr(bitmap->handle, 2));
    case BMATTR_ROWLENGTH: {
        int bytes = PixelFormatBytes(PixelFormat());
        // Turns bytes per row into pixels per row: 2560 bytes at 4 bytes a pixel give 640. The
        // test avoids a division by zero for a format without a pixel size.
        return bytes ? static_cast<uintptr_t>(GetBitMapAttr(bitmap->handle, 2) / bytes) : 0;
    }
    case BMATTR_ALPHA_DATA:
    case BMATTR_MASK_DATA: {
        // The pixel address is found only in a lock's record, so a lock is taken just to read it
        // and released at once; the caller has no lock to give back.
        AdapterLockRecord record{};
        uintptr_t lock = LockBitMap(bitmap->handle, 0, &record);
        if (!lock) return 0;
        UnLockBitMap(lock);
        return reinterpret_cast<uintptr_t>(record.pixels);
    }
    case BMATTR_PIXFMT:
        return static_cast<uintptr_t>(PixelFormat());
    case BMATTR_PIXELS:
        return OsGetDisplayAttribute(bitmap, selector);
    default:
        return 0;
    }
}

// Returns 0 and leaves *lock untouched when the adapter refuses; otherwise fills it and returns 1.
// The row's unlock entry releases by lock->locked, so that field must survive until then.
int Lock(BitMap *, void *handle, int flags, BitMapLock *lock)
{
    AdapterLockRecord record{};
    // Only the lowest flag bit reaches the adapter as the access: flags 3 pass 1, flags 2 pass 0.
    uintptr_t locked = LockBitMap(handle, flags & 1, &record);
    if (!locked) return 0;
    lock->locked = locked;
    lock->pixels = record.pixels;
    lock->rowLength = record.rowLength;
    lock->width = record.width;
    lock->height = record.height;
    lock->pixelFormat = PixelFormat();
    // Derived from the format just stored, so the two fields cannot disagree.
    lock->bytesPerPixel = PixelFormatBytes(lock->pixelFormat);
    lock->nativeHandle = nullptr;
    return 1;
}

// Colour bitmaps and planes share FreeBitMap because both come from AllocBitMap. Designated
// initialisers must follow the order in which the record declares its fields, so a new entry has
// to go in its declared place.
const BitMapOwnerRow AdapterBitMapRow{
    .newColour = NewColour,
    .newPlane = NewPlane,
    .freeColour = FreeBitMap,
    .freePlane = FreeBitMap,
    .attribute = Attribute,
    .handleSize = GetBitMapAttr,
    .lock = Lock,
    .unlock = [](BitMapLock *lock) { UnLockBitMap(lock->locked); },
    .isWindow = [](const void *) { return 0; },
    .adapterMemory = true,
};

// ---- The display rows

void *NewVideoBitMap(int width, int height, int flags, int32_t *transparency, int32_t *video,
                     VideoBitMapRequest *request)
{
    *video = 1;
    // *video is already 1 at this point, whatever the allocation returns; NewStoreBitMap instead
    // passes the pointer on to the platform layer.
    return AdapterAllocVideoBitmap(width, height, flags, transparency, request);
}

void *NewStoreBitMap(int width, int height, int flags, int32_t *transparency, int32_t *video,
                     VideoBitMapRequest *request)
{
    return OsCreateBitmap(width, height, flags, transparency, video, request);
}

bool RealAlpha()
{
    return (DisplayAdapterFlags() & DISPADAPTER_REALALPHA) != 0;
}

// Video bitmaps made through this row go back through FreeVideoBitMap, a different slot from the
// FreeBitMap that the owner row uses, so the two kinds of handle must not be mixed.
const DisplayBitMapRow AdapterVideoRow{
    .newVideo = NewVideoBitMap,
    .freeVideo = FreeVideoBitMap,
    .prepareVideo = [](void *handle) { DoVideoBitMapMethod(handle, 1, 1); },
    .fromARGB = AdapterBitmapFromARGB,
    .readVideoPixels = ReadVideoPixels,
    .freeVideoPixels = FreeVideoPixels,
    .blit = BltBitMap,
    .fill = RectFill,
    .pixel = WritePixel,
    .line = Line,
    .realAlpha = RealAlpha,
    .platformVideo = false,
    .windowPixels = false,
};

// Video bitmaps stay the platform's; one is freed as the owner frees colour bitmaps.
const DisplayBitMapRow AdapterWithoutVideoRow{
    .newVideo = NewStoreBitMap,
    .freeVideo = [](void *handle) { BitMapOwner().freeColour(handle); },
    .prepareVideo = [](void *) {},
    .fromARGB = AdapterBitmapFromARGB,
    .readVideoPixels = ReadVideoPixels,
    .freeVideoPixels = FreeVideoPixels,
    .blit = BltBitMap,
    .fill = RectFill,
    .pixel = WritePixel,
    .line = Line,
    .realAlpha = RealAlpha,
    .platformVideo = true,
    .windowPixels = false,
};

} // namespace

// The adapter given here should be the one DisplayAdapter() returns, since the chosen rows'
// functions look it up themselves and never see this pointer.
void SelectBitMapRows(const PluginInfo *adapter)
{
    // Leaves before the flags are read through the null pointer.
    if (!adapter) return UseBitMapRows(PlayerBitMapRow, WindowSystemBitMapRow);
    const uint32_t flags = adapter->displayFlags;
    // The two flags are tested independently, so all four pairings can occur: with
    // DISPADAPTER_VIDEOBITMAPS alone, PlayerBitMapRow is paired with AdapterVideoRow.
    UseBitMapRows((flags & DISPADAPTER_OWNSBITMAPS) ? AdapterBitMapRow : PlayerBitMapRow,
                  (flags & DISPADAPTER_VIDEOBITMAPS) ? AdapterVideoRow : AdapterWithoutVideoRow);
}
