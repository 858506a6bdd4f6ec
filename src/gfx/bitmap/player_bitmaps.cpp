// The rows of bitmaps without a display adapter: colour bitmaps in the platform's store, masks
// and alpha channels in the player's own planes, video bitmaps from the platform and the
// window's own pixels. Also the choice of the rows in use.
#include "gfx/bitmap/bitmap_owner.h"

#include "common/memory.h"
#include "platform/bitmaps.h"
#include "platform/os_types.h"

#include <algorithm>

namespace
{

const BitMapPlane *PlaneOf(const BitMap *bitmap)
{
    return static_cast<const BitMapPlane *>(bitmap->handle);
}

// The first word tells an own plane from an OsBitmap, whose first word is 0.
bool IsPlaneRecord(const void *handle)
{
    // Reads through the handle without a check, so callers must have ruled out null.
    int32_t first = *static_cast<const int32_t *>(handle);
    return first == BITMAP_ALPHA || first == BITMAP_MASK;
}

// Builds the record first, then either adopts the caller's pixels or allocates its own. The result
// is a bare handle for FreeOwnPlane, or null with nothing left allocated.
void *NewOwnPlane(int kind, BitMap *friendBitMap, int width, int height, int clear, void *data,
                  int bytesPerRow)
{
    // The record is requested cleared because the path with own pixels does not set callerData,
    // and FreeOwnPlane decides by it.
    auto *plane = static_cast<BitMapPlane *>(MemAlloc(sizeof(BitMapPlane), 1));
    if (!plane) return nullptr;
    plane->kind = kind;
    // Adopted pixels are neither cleared nor measured, and bytesPerRow is taken as given. Width
    // and height stay unset in the record, so the size has to come from the BitMap.
    if (data) {
        plane->data = static_cast<uint8_t *>(data);
        plane->bytesPerRow = bytesPerRow;
        plane->callerData = 1;
        return plane;
    }
    int64_t rowLength = width;
    // A mask's rows cover at least the row length of its friend bitmap, so both can be walked
    // together: a mask 100 wide beside rows of 128 pixels gets rows for 128. Alpha channels ignore
    // the friend.
    if (kind == BITMAP_MASK && friendBitMap)
        rowLength =
            std::max<int64_t>(width, static_cast<int64_t>(QueryBitMapAttr(friendBitMap, BMATTR_ROWLENGTH)));
    int32_t bpr =
        kind == BITMAP_MASK ? MaskBytesPerRow(static_cast<int32_t>(rowLength)) : AlphaBytesPerRow(width);
    size_t bytes = PlaneBufferBytes(rowLength, bpr, height);
    // A size of 0 means a side that is not positive or too many pixels. It skips the allocation
    // and ends in the same cleanup as a failed one.
    plane->data = bytes ? static_cast<uint8_t *>(MemAlloc(bytes, clear)) : nullptr;
    if (!plane->data) {
        MemFree(plane);
        return nullptr;
    }
    plane->width = width;
    plane->height = height;
    plane->bytesPerRow = bpr;
    return plane;
}

void FreeOwnPlane(void *handle)
{
    auto *plane = static_cast<BitMapPlane *>(handle);
    if (!plane) return;
    // Pixels go before the record, which holds both their pointer and the flag. Adopted pixels
    // stay with the caller.
    if (!plane->callerData) MemFree(plane->data);
    MemFree(plane);
}

// The alpha and mask selectors are interchangeable: the record of either kind answers both. Colour
// bitmaps and planes without a handle give 0, which callers must not take for a real row size or
// address.
uintptr_t OwnAttribute(const BitMap *bitmap, int selector)
{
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

// The handle comes without its BitMap, so its first word decides which record to read. Any
// selector other than 0 gives the height.
int OwnHandleSize(void *handle, int selector)
{
    if (IsPlaneRecord(handle)) {
        auto *plane = static_cast<const BitMapPlane *>(handle);
        return selector == 0 ? plane->width : plane->height;
    }
    auto *store = static_cast<const OsBitmap *>(handle);
    return selector == 0 ? store->width : store->height;
}

// An own mask or alpha plane: one byte per pixel in the lock's terms, rows of its bytes.
int LockPlane(const BitMapPlane *plane, int width, int height, BitMapLock *lock)
{
    lock->pixels = plane->data;
    // This holds for masks too, though they pack one bit per pixel. Readers must go by pixelFormat
    // and step from row to row by rowLength bytes.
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

int LockOwn(BitMap *bitmap, void *handle, int flags, BitMapLock *lock)
{
    // Tested first because the handle alone decides on this path; bitmap is not read, and the size
    // comes from the record. Without the flag the kind in the BitMap decides.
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
    // An unknown kind fails with the lock left unfilled, so its fields may be used only after a
    // result of 1.
    default:
        return 0;
    }
}

void *NewStoreBitMap(int width, int height, int flags, int32_t *transparency, int32_t *video,
                     VideoBitMapRequest *request)
{
    return OsCreateBitmap(width, height, flags, transparency, video, request);
}

void FreeStoreBitMap(void *handle)
{
    OsFreeBitmap(static_cast<OsBitmap *>(handle));
}

} // namespace

// The empty unlock suits the planes, since LockPlane merely copies fields and holds nothing that
// must be given back.
const BitMapOwnerRow PlayerBitMapRow{
    .newColour = [](int width, int height, int flags, VideoBitMapRequest *request) -> void * {
        // The two nulls stand where newVideo passes its transparency and video outs: a plain
        // colour bitmap has nowhere to report them.
        return OsCreateBitmap(width, height, flags, nullptr, nullptr, request);
    },
    .newPlane = NewOwnPlane,
    .freeColour = FreeStoreBitMap,
    .freePlane = FreeOwnPlane,
    .attribute = OwnAttribute,
    .handleSize = OwnHandleSize,
    .lock = LockOwn,
    .unlock = [](BitMapLock *) {},
    .isWindow = [](const void *handle) { return OsBitmapIsWindows(static_cast<const OsBitmap *>(handle)); },
    .adapterMemory = false,
};

// Without an adapter nothing reaches the adapter's entries: they do what they did with none.
const DisplayBitMapRow WindowSystemBitMapRow{
    .newVideo = NewStoreBitMap,
    .freeVideo = FreeStoreBitMap,
    .prepareVideo = [](void *) {},
    .fromARGB = [](const uint32_t *, int64_t, int, int, int, int, void *, BitMap **outBitMap, BitMap **,
                   int *fallback) -> ErrorCode {
        *outBitMap = nullptr;
        *fallback = 1;
        // The 0 does not mean that a bitmap was made. The caller has to look at *fallback, and the
        // alpha out is left untouched.
        return 0;
    },
    .readVideoPixels = [](void *, int32_t *hasAlpha, int32_t *pixelFormat) -> void * {
        *hasAlpha = 0, *pixelFormat = 0;
        return nullptr;
    },
    .freeVideoPixels = [](void *) {},
    .blit = [](void *, void *, AdapterBltRequest *, int) {},
    .fill = [](void *, int, int, int, int, uint32_t, int) {},
    .pixel = [](void *, int, int, uint32_t, int, int) {},
    .line = [](void *, int, int, int, int, uint32_t, int) {},
    .realAlpha = [] { return false; },
    .platformVideo = true,
    .windowPixels = true,
};

namespace
{

// Both pointers start at constant addresses and are later set only from references, so the
// accessors need no null check.
const BitMapOwnerRow *Owner = &PlayerBitMapRow;
const DisplayBitMapRow *DisplaySide = &WindowSystemBitMapRow;

} // namespace

// The reference names the row in use at the time of the call. One kept across UseBitMapRows still
// leads to the former row, so fetch it anew for each use.
const BitMapOwnerRow &BitMapOwner()
{
    return *Owner;
}

const DisplayBitMapRow &DisplayBitMaps()
{
    return *DisplaySide;
}

// Only the addresses are kept, so both rows must live as long as they are in use. Existing handles
// are not converted: a bitmap made under the former rows would afterwards reach functions that
// expect another kind of handle.
void UseBitMapRows(const BitMapOwnerRow &owner, const DisplayBitMapRow &display)
{
    Owner = &owner;
    DisplaySide = &display;
}
