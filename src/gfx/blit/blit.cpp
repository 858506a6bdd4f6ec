// Bitmap-level blits: the routing test, the adapter requests, and the software path over
// locked pixels.
#include "gfx/blit/blit.h"

#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"
#include "platform/time_console.h"

#include <algorithm>
#include <cstring>

namespace
{

enum Route { ROUTE_SOFTWARE, ROUTE_VIDEO, ROUTE_ACCELERATED };

// The destination and the kind of operation decide the route; the source is not looked at. The
// video test comes first, so a video bitmap goes to the adapter even when the operation's
// acceleration bit is off.
Route RouteFor(const BitMap *destination, uint32_t accelerationBit)
{
    if (IsAdapterVideoBitMap(destination)) return ROUTE_VIDEO;
    if (DisplayBack().accelerates(accelerationBit)) return ROUTE_ACCELERATED;
    return ROUTE_SOFTWARE;
}

// Flag 0x10 (and 4 of fills): the destination is the current display's selected video
// output of type mask or alpha channel.
bool IsSelectedPlaneOutput(const BitMap *destination, bool requireSingleBuffer)
{
    DisplayDrawState state{};
    if (!destination || !destination->video || !GetCurrentDisplayState(&state)) return false;
    if (state.selectedOutput != destination) return false;
    // Callers that pass requireSingleBuffer get false for a double-buffered display even when its
    // selected output matches.
    if (requireSingleBuffer && state.doubleBuffered) return false;
    return state.outputType == OUTPUT_MASK || state.outputType == OUTPUT_ALPHA;
}

// Builds the flag word for an adapter blit. The callers have already dealt with ROUTE_SOFTWARE, so
// 2 here means accelerated. A plain copy from a video source without transparency to a video
// destination starts as 4 and becomes 4 | 9 = 13; with transparency it is 4 | 1 = 5.
int CopyFlags(Route route, const BitMap *source, const BitMap *destination, bool plainCopy)
{
    int flags = route == ROUTE_VIDEO ? 4 : 2;
    if (plainCopy) {
        if (source->video) flags |= source->transparency ? 1 : 9;
        DisplayDrawState state{};
        if (GetCurrentDisplayState(&state) && !state.doubleBuffered && state.selectedOutput == destination &&
            destination->video && state.selectionMode == SELMODE_COMBO)
            flags |= 8;
    }
    // A plain copy accepts a double-buffered plane output, while a masked or alpha copy needs a
    // single-buffered one.
    if (IsSelectedPlaneOutput(destination, !plainCopy)) flags |= 0x10;
    return flags;
}

// Callers pass a mask, an alpha channel or neither. With neither, the copy counts as plain, which
// changes the flags that CopyFlags adds.
void AdapterCopy(Route route, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                 int height, BitMap *mask, BitMap *alpha)
{
    AdapterBltRequest request{};
    request.sourceX = sx, request.sourceY = sy, request.destinationX = dx, request.destinationY = dy;
    request.width = width, request.height = height;
    request.maskHandle = mask ? mask->handle : nullptr;
    request.alphaHandle = alpha ? alpha->handle : nullptr;
    DisplayBitMaps().blit(source->handle, destination->handle, &request,
                          CopyFlags(route, source, destination, !mask && !alpha));
}

// Flag 4 tells the callers that the destination is a mask or alpha output. They then hand over the
// colour argument unchanged, as a plane value, and skip ColorToAdapterARGB.
int DrawFlags(Route route, const BitMap *bitmap)
{
    int flags = route == ROUTE_VIDEO ? 2 : 1;
    if (route == ROUTE_VIDEO && IsSelectedPlaneOutput(bitmap, true)) flags |= 4;
    return flags;
}

// Holds the pixel locks of both bitmaps for one software blit and releases them on every way out
// of the scope. Callers must test held before they touch the pixels. The destructor unlocks both
// locks whatever held says, so both start zeroed.
struct LockPair {
    BitMapLock source{}, destination{};
    bool held = false;
    LockPair(BitMap *s, BitMap *d)
    {
        int a = LockBitMapPixels(s, BMLOCK_READ, &source);
        int b = LockBitMapPixels(d, 0, &destination);
        // The pixel kernels take one bytesPerPixel for both sides, so a 2-byte source and a 4-byte
        // destination count as not held and the blit does nothing.
        held = a && b && source.bytesPerPixel == destination.bytesPerPixel;
    }
    ~LockPair()
    {
        UnlockBitMapPixels(&source);
        UnlockBitMapPixels(&destination);
    }
};

struct PlaneData {
    const uint8_t *data;
    int bytesPerRow;
};

// The data pointer can come back null, so callers test it before use. The pointer is const here;
// WriteBitMapPixel casts that away to change mask bits.
PlaneData MaskData(BitMap *mask)
{
    return {reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA)),
            static_cast<int>(QueryBitMapAttr(mask, BMATTR_MASK_BPR))};
}

PlaneData AlphaData(BitMap *alpha)
{
    return {reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)),
            static_cast<int>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR))};
}

// rowLength is in pixels, so it is added to x before scaling by the pixel size. With rowLength 100
// and 4-byte pixels, x = 3 and y = 2 give (200 + 3) * 4 = byte 812. No bounds are checked.
uint8_t *PixelAddress(const BitMapLock &lock, int x, int y)
{
    return static_cast<uint8_t *>(lock.pixels) + (int64_t{y} * lock.rowLength + x) * lock.bytesPerPixel;
}

// Reads two bytes for any size other than 4, so callers let only 2- and 4-byte locks get this far.
// StorePixel relies on the same rule.
uint32_t LoadPixel(const BitMapLock &lock, int x, int y)
{
    uint8_t *p = PixelAddress(lock, x, y);
    return lock.bytesPerPixel == 4 ? *reinterpret_cast<uint32_t *>(p) : *reinterpret_cast<uint16_t *>(p);
}

void StorePixel(const BitMapLock &lock, int x, int y, uint32_t value)
{
    uint8_t *p = PixelAddress(lock, x, y);
    if (lock.bytesPerPixel == 4)
        *reinterpret_cast<uint32_t *>(p) = value;
    else
        *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(value);
}

// Moves pixel d towards s by a, in the lock's format.
uint32_t BlendPixel(const BitMapLock &lock, uint32_t d, uint32_t s, int a)
{
    // 32-bit pixels are blended as ARGB and 16-bit ones as RGB16. In both cases the pixels are
    // converted from the lock's format first and back afterwards, so the channel order of the
    // bitmap does not matter to the blend.
    if (lock.bytesPerPixel == 4)
        return ARGBToPixel32(lock.pixelFormat, BlendARGB(Pixel32ToARGB(lock.pixelFormat, d),
                                                         Pixel32ToARGB(lock.pixelFormat, s), a));
    uint16_t r = BlendRGB16(Pixel16ToRGB16(lock.pixelFormat, static_cast<uint16_t>(d)),
                            Pixel16ToRGB16(lock.pixelFormat, static_cast<uint16_t>(s)), a);
    return RGB16ToPixel16(lock.pixelFormat, r);
}

int NormaliseOffset(int offset, int tile)
{
    // The C++ remainder takes the sign of the offset: -3 % 16 is -3, which becomes 13. The result
    // lies in 0 to tile - 1 for a positive tile, and TileBitMap checks that before calling.
    int r = offset % tile;
    return r < 0 ? r + tile : r;
}

uint32_t *AllocARGB(int width, int height)
{
    // A size of 0 from PlaneBufferBytes is treated as failure and gives null. Otherwise the buffer
    // is packed, width pixels to a row, and is released with MemFree.
    size_t bytes = PlaneBufferBytes(width, int64_t{width} * 4, height);
    return bytes ? static_cast<uint32_t *>(MemAlloc(bytes, 0)) : nullptr;
}

} // namespace

// Copies without clipping, so the caller must keep the rectangle inside both bitmaps. If a lock
// fails or the pixel sizes differ, the software path returns without copying and without telling
// the caller.
void CopyBitMapRect(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                    int height)
{
    Route route = RouteFor(destination, ACCEL_COPY);
    if (route != ROUTE_SOFTWARE)
        return AdapterCopy(route, source, sx, sy, destination, dx, dy, width, height, nullptr, nullptr);
    LockPair locks(source, destination);
    if (!locks.held) return;
    CopyPixelRect(locks.source.pixels, sx, sy, locks.destination.pixels, dx, dy, width, height,
                  locks.source.rowLength, locks.destination.rowLength, locks.source.bytesPerPixel);
}

// Tells whether a rectangle can be handled as plain 32-bit ARGB words in memory. It takes a read
// lock for the test and drops it again, so a caller that goes on to use the pixels has to lock the
// bitmap itself.
bool IsSoftwareARGBRect(BitMap *bitmap, int x, int y, int width, int height)
{
    if (!bitmap || bitmap->kind != BITMAP_COLOR || RouteFor(bitmap, ACCEL_COPY) != ROUTE_SOFTWARE)
        return false;
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return false;
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return false;
    // The sums are made in 64 bits, because x + width could overflow an int and then pass the
    // bounds test.
    const bool fits = lock.pixels && lock.pixelFormat == PIXFMT_ARGB32 && lock.bytesPerPixel == 4 &&
                      int64_t{x} + width <= lock.width && int64_t{y} + height <= lock.height;
    UnlockBitMapPixels(&lock);
    return fits;
}

// Mixes two sources, both read at sx, sy, into a third bitmap. A false result means nothing was
// written, so the caller can still draw another way. The destination must differ from both
// sources, and level runs from 0 to 255.
bool MixBitMapsInto(BitMap *under, BitMap *over, int sx, int sy, BitMap *destination, int dx, int dy,
                    int width, int height, int level)
{
    if (level < 0 || level > 255 || destination == under || destination == over) return false;
    if (!IsSoftwareARGBRect(under, sx, sy, width, height) ||
        !IsSoftwareARGBRect(over, sx, sy, width, height) ||
        !IsSoftwareARGBRect(destination, dx, dy, width, height))
        return false;
    // Zeroed because the chain of locks stops at the first failure, while the unlocks below run
    // for all three.
    BitMapLock u{}, o{}, d{};
    const bool held = LockBitMapPixels(under, BMLOCK_READ, &u) && LockBitMapPixels(over, BMLOCK_READ, &o) &&
                      LockBitMapPixels(destination, 0, &d);
    if (held)
        MixPixelRect32(reinterpret_cast<uint32_t *>(PixelAddress(d, dx, dy)), d.rowLength,
                       reinterpret_cast<const uint32_t *>(PixelAddress(u, sx, sy)), u.rowLength,
                       reinterpret_cast<const uint32_t *>(PixelAddress(o, sx, sy)), o.rowLength, width,
                       height, level);
    UnlockBitMapPixels(&d);
    UnlockBitMapPixels(&o);
    UnlockBitMapPixels(&u);
    return held;
}

// Copies several column spans that share the same rows. Each span keeps its own x and width, and
// the offsets give the move: a span at x = 40 with offsetX = 10 lands at 50.
void CopyBitMapColumns(BitMap *source, BitMap *destination, const BitMapSpan *spans, int count, int sy,
                       int height, int offsetX, int offsetY)
{
    if (count <= 0 || height <= 0) return;
    Route route = RouteFor(destination, ACCEL_COPY);
    if (route != ROUTE_SOFTWARE) {
        // The adapter gets one request per span. The software path below locks once for all of
        // them.
        for (int i = 0; i < count; i++)
            AdapterCopy(route, source, spans[i].x, sy, destination, spans[i].x + offsetX, sy + offsetY,
                        spans[i].width, height, nullptr, nullptr);
        return;
    }
    LockPair locks(source, destination);
    if (!locks.held) return;
    CopyPixelColumns(locks.source.pixels, locks.destination.pixels, spans, count, sy, height, offsetX,
                     offsetY, locks.source.rowLength, locks.destination.rowLength,
                     locks.source.bytesPerPixel);
}

void BltBitMapMasked(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                     int height, BitMap *mask)
{
    Route route = RouteFor(destination, ACCEL_MASKED);
    if (route != ROUTE_SOFTWARE)
        return AdapterCopy(route, source, sx, sy, destination, dx, dy, width, height, mask, nullptr);
    // The mask is checked before the locks are taken, so a mask without data leaves both bitmaps
    // alone.
    PlaneData m = MaskData(mask);
    if (!m.data) return;
    LockPair locks(source, destination);
    if (!locks.held) return;
    CopyPixelRectMasked(locks.source.pixels, sx, sy, locks.destination.pixels, dx, dy, width, height,
                        locks.source.rowLength, locks.destination.rowLength, m.data, m.bytesPerRow,
                        locks.source.bytesPerPixel);
}

void BltBitMapAlpha(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                    int height, BitMap *alpha)
{
    Route route = RouteFor(destination, ACCEL_ALPHA);
    if (route != ROUTE_SOFTWARE)
        return AdapterCopy(route, source, sx, sy, destination, dx, dy, width, height, nullptr, alpha);
    // Without a destination alpha channel the plain mode 0 is used. BltAlphaPixels also serves
    // callers that need the other modes.
    BltAlphaPixels(source, sx, sy, destination, dx, dy, width, height, alpha, nullptr, 0);
}

// Works on locked pixels whatever the destination is and makes no routing test; BltBitMapAlpha
// does that before it calls. destinationAlpha may be null, and the kernel then gets a null plane.
void BltAlphaPixels(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                    int height, BitMap *sourceAlpha, BitMap *destinationAlpha, int mode)
{
    PlaneData a = AlphaData(sourceAlpha), t = destinationAlpha ? AlphaData(destinationAlpha) : PlaneData{};
    if (!a.data) return;
    LockPair locks(source, destination);
    if (!locks.held) return;
    // The kernel receives the source's pixel format for both sides. LockPair compares only pixel
    // sizes, so callers have to pass bitmaps of the same format.
    BlendAlphaPixels(locks.source.pixels, sx, sy, locks.destination.pixels, dx, dy, width, height,
                     locks.source.rowLength, locks.destination.rowLength, a.data, a.bytesPerRow, t.data,
                     t.bytesPerRow, locks.source.pixelFormat, locks.source.bytesPerPixel, mode);
}

void FillBitMapRect(BitMap *bitmap, int x, int y, int width, int height, uint32_t colour)
{
    Route route = RouteFor(bitmap, ACCEL_FILL);
    if (route != ROUTE_SOFTWARE) {
        int flags = DrawFlags(route, bitmap);
        DisplayBitMaps().fill(bitmap->handle, x, y, width, height,
                              (flags & 4) ? colour : ColorToAdapterARGB(colour, 0), flags);
        return;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    // A large fill of a window's own pixels goes past the cache: the window system copies
    // them next, from memory rather than from this core's cache, and the cache keeps what
    // the player draws with.
    constexpr int64_t kStreamedBytes = 256 << 10;
    // The product is made in 64 bits and the limit is inclusive: 256 by 256 pixels of 4 bytes is
    // exactly 262144 bytes and is streamed if the bitmap belongs to a window. Smaller fills and
    // other bitmaps take the ordinary kernel.
    if (int64_t{width} * height * lock.bytesPerPixel >= kStreamedBytes && IsWindowBitMap(bitmap))
        StreamPixelRect(lock.pixels, x, y, width, height, colour, lock.rowLength, lock.pixelFormat);
    else
        FillPixelRect(lock.pixels, x, y, width, height, colour, 255, lock.rowLength, lock.pixelFormat);
    UnlockBitMapPixels(&lock);
}

void FillBitMapThroughMask(BitMap *mask, int mx, int my, BitMap *bitmap, int x, int y, int width, int height,
                           uint32_t colour, const uint8_t *maskData, int maskBytesPerRow)
{
    // Mask bytes given by the caller take precedence, and mask is then not used at all, so it may
    // be null.
    PlaneData m = maskData ? PlaneData{maskData, maskBytesPerRow} : MaskData(mask);
    if (!m.data) return;
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    if (lock.bytesPerPixel == 2 || lock.bytesPerPixel == 4) {
        // Converted once, since each set bit stores the same pixel. Clear bits leave the
        // destination as it was.
        uint32_t value = ARGBToPixelFormat(colour, lock.pixelFormat, 0);
        for (int i = 0; i < height; i++) {
            const uint8_t *bits = m.data + int64_t{my + i} * m.bytesPerRow;
            for (int j = 0; j < width; j++)
                if (MaskBit(bits, int64_t{mx} + j)) StorePixel(lock, x + j, y + i, value);
        }
    }
    UnlockBitMapPixels(&lock);
}

// Draws a colour or a texture through 8-bit coverage. Mode 1 blends. Modes 2 and 3 blend and also
// update destinationAlpha, mode 3 reading its coverage from 16-bit entries. Mode 4 takes coverage
// on a scale that ends at 64. Other modes store the full colour wherever coverage is not zero.
// Nothing is clipped here; BltAlphaChannelClipped does that.
void BltAlphaChannel(BitMap *alpha, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                     int height, uint32_t colour, int mode, BitMap *destinationAlpha, int level,
                     const uint16_t *coverage, int coverageRowLength, BitMap *texture,
                     const uint8_t *alphaData, int alphaBytesPerRow)
{
    if (!destination) {
        OsDebugPrintf("ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n");
        return;
    }
    PlaneData a =
        alphaData ? PlaneData{alphaData, alphaBytesPerRow} : (alpha ? AlphaData(alpha) : PlaneData{});
    PlaneData q = destinationAlpha ? AlphaData(destinationAlpha) : PlaneData{};
    // Mode 3 reads coverage and the other modes read the alpha plane, so only the one in use has
    // to be present.
    if (mode == 3 ? !coverage : !a.data) return;
    // These two modes read and write the destination's alpha for every covered pixel, so they
    // cannot run without it.
    if ((mode == 2 || mode == 3) && !q.data) return;
    BitMapLock lock{}, tex{};
    if (!LockBitMapPixels(destination, 0, &lock)) return;
    // The destination is already locked at this point and has to be released before giving up.
    if (texture && !LockBitMapPixels(texture, BMLOCK_READ, &tex)) {
        UnlockBitMapPixels(&lock);
        return;
    }
    // A pixel size that the loops cannot handle, or a texture whose size differs from the
    // destination's, skips the drawing but still reaches the unlocks at the end.
    const bool sized = (lock.bytesPerPixel == 2 || lock.bytesPerPixel == 4) &&
                       (!texture || tex.bytesPerPixel == lock.bytesPerPixel);
    if (sized && mode == 1) {
        // Row kernels: the colour or the texture through the coverage rows.
        if (texture)
            BlendAlphaPixels(tex.pixels, sx, sy, lock.pixels, dx, dy, width, height, tex.rowLength,
                             lock.rowLength, a.data, a.bytesPerRow, nullptr, 0, lock.pixelFormat,
                             lock.bytesPerPixel, 0);
        else
            BlendColourThroughAlpha(lock.pixels, dx, dy, width, height, lock.rowLength,
                                    a.data + int64_t{sy} * a.bytesPerRow + sx, a.bytesPerRow, colour,
                                    lock.pixelFormat);
    } else if (sized) {
        uint32_t value = ARGBToPixelFormat(colour, lock.pixelFormat, 0);
        for (int i = 0; i < height; i++) {
            for (int j = 0; j < width; j++) {
                int px = dx + j, py = dy + i;
                // Mode 3 draws with the colour even when a texture is passed.
                uint32_t s = (texture && mode != 3) ? LoadPixel(tex, sx + j, sy + i) : value;
                int entry = mode == 3 ? coverage[int64_t{sy + i} * coverageRowLength + sx + j] : 0;
                int A = mode == 3 ? (entry & 0xFF) : a.data[int64_t{sy + i} * a.bytesPerRow + sx + j];
                switch (mode) {
                case 4:
                    // 64 means fully covered and needs its own case: 4 * 64 = 256, and masking
                    // with 0xFC would turn that into 0, which is no blend at all. The highest
                    // blended value, 63, gives 252.
                    if (A == 64)
                        StorePixel(lock, px, py, s);
                    else if (A)
                        StorePixel(lock, px, py,
                                   BlendPixel(lock, LoadPixel(lock, px, py), s, (4 * A) & 0xFC));
                    break;
                case 2:
                case 3: {
                    // Without coverage both the pixel and its alpha stay as they are, so level is
                    // not applied to them either.
                    if (A == 0) break;
                    uint8_t *Q = const_cast<uint8_t *>(q.data) + int64_t{py} * q.bytesPerRow + px;
                    // Something was drawn here before, so the new colour is blended over it and
                    // the alpha moves towards A. With A = 128, *Q = 100 and level = 255 the step
                    // is (128 * 28) >> 8 = 14, which gives 114. A smaller A lowers the alpha
                    // instead.
                    if (*Q) {
                        StorePixel(lock, px, py, BlendPixel(lock, LoadPixel(lock, px, py), s, A));
                        *Q = static_cast<uint8_t>(level * (*Q + ((A * (A - *Q)) >> 8)) / 255);
                    } else {
                        // Nothing lies underneath, so the colour is stored unblended and the
                        // coverage goes into the alpha plane, scaled by level. In mode 2, A = 200
                        // with level = 128 stores 25600 / 255 = 100.
                        StorePixel(lock, px, py, s);
                        *Q = static_cast<uint8_t>(level * (mode == 3 ? entry : A) / 255);
                    }
                    break;
                }
                default:
                    if (A) StorePixel(lock, px, py, s);
                    break;
                }
            }
        }
    }
    if (texture) UnlockBitMapPixels(&tex);
    UnlockBitMapPixels(&lock);
}

void BltAlphaChannelClipped(BitMap *alpha, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                            int height, int sourceWidth, int sourceHeight, int destinationWidth,
                            int destinationHeight, uint32_t colour, int mode, BitMap *destinationAlpha,
                            int level, const uint16_t *coverage, int coverageRowLength, BitMap *texture)
{
    // The source position has to move before dx is reset. With dx = -5, sx = 0 and width = 20 the
    // result is sx = 5, width = 15 and dx = 0, so the visible part keeps its place.
    if (dx < 0) sx -= dx, width += dx, dx = 0;
    if (dy < 0) sy -= dy, height += dy, dy = 0;
    // The far edges are trimmed after the near ones, because the limits depend on the shifted
    // positions. A negative sx or sy from the caller is not corrected.
    if (width > sourceWidth - sx) width = sourceWidth - sx;
    if (height > sourceHeight - sy) height = sourceHeight - sy;
    if (width > destinationWidth - dx) width = destinationWidth - dx;
    if (height > destinationHeight - dy) height = destinationHeight - dy;
    // A rectangle wholly outside ends up with a zero or negative size and is dropped here, before
    // anything is locked.
    if (width <= 0 || height <= 0) return;
    BltAlphaChannel(alpha, sx, sy, destination, dx, dy, width, height, colour, mode, destinationAlpha, level,
                    coverage, coverageRowLength, texture, nullptr, 0);
}

// With maskFlag set, bitmap is a mask and colourOrMode carries one of the mask modes; otherwise it
// is a colour. The position is not checked against the bitmap's bounds.
void WriteBitMapPixel(BitMap *bitmap, int x, int y, uint32_t colourOrMode, int maskFlag)
{
    if (maskFlag) {
        PlaneData m = MaskData(bitmap);
        if (!m.data) return;
        auto *row = const_cast<uint8_t *>(m.data) + int64_t{y} * m.bytesPerRow;
        switch (static_cast<int>(colourOrMode)) {
        case MASKVISIBLE:
        case MASKVANILLACOPY:
        case MASKOR:
            SetMaskBit(row, x);
            break;
        case MASKINVISIBLE:
            ClearMaskBit(row, x);
            break;
        case MASKXOR:
            // Bits run from the high end of each byte. For x = 10 this flips 0x80 >> 2 = 0x20 in
            // byte 1 of the row.
            row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
            break;
        default:
            break;
        }
        return;
    }
    Route route = RouteFor(bitmap, ACCEL_PIXEL);
    if (route != ROUTE_SOFTWARE) {
        int flags = DrawFlags(route, bitmap);
        // Flag 4 goes in twice, inside flags and as its own last argument, and it also decides
        // whether the value is sent unconverted.
        DisplayBitMaps().pixel(bitmap->handle, x, y,
                               (flags & 4) ? colourOrMode : ColorToAdapterARGB(colourOrMode, 0), flags,
                               flags & 4);
        return;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    uint32_t value = ARGBToPixelFormat(colourOrMode, lock.pixelFormat, 0);
    uint8_t *p = PixelAddress(lock, x, y);
    switch (lock.bytesPerPixel) {
    case 2:
        *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(value);
        break;
    // There is no 3-byte integer to store, so the bytes are written one at a time, highest first:
    // 0x112233 becomes 11, 22, 33.
    case 3:
        p[0] = static_cast<uint8_t>(value >> 16), p[1] = static_cast<uint8_t>(value >> 8),
        p[2] = static_cast<uint8_t>(value);
        break;
    case 4:
        *reinterpret_cast<uint32_t *>(p) = value;
        break;
    default:
        break;
    }
    UnlockBitMapPixels(&lock);
}

void DrawBitMapLine(BitMap *bitmap, int x1, int y1, int x2, int y2, uint32_t colour)
{
    Route route = RouteFor(bitmap, ACCEL_LINE);
    if (route != ROUTE_SOFTWARE) {
        int flags = DrawFlags(route, bitmap);
        DisplayBitMaps().line(bitmap->handle, x1, y1, x2, y2,
                              (flags & 4) ? colour : ColorToAdapterARGB(colour, 0), flags);
        return;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    // Other pixel sizes draw nothing, but the lock is still released below.
    if (lock.bytesPerPixel == 2 || lock.bytesPerPixel == 4)
        DrawPixelLine(lock.pixels, x1, y1, x2, y2, colour, 255, lock.pixelFormat, lock.rowLength, lock.width,
                      lock.height);
    UnlockBitMapPixels(&lock);
}

// The two void pointers are 32-bit pixel arrays when argbMode is set and BitMap objects when it is
// not, so the flag has to match what is passed. textureRowLength counts pixels and is used for
// arrays only.
void TileBitMap(void *destination, int x, int y, int width, int height, void *texture, int offsetX,
                int offsetY, int tileWidth, int tileHeight, int argbMode, int textureRowLength)
{
    if (tileWidth <= 0 || tileHeight <= 0 || width <= 0 || height <= 0) return;
    // The offsets may be negative or larger than a tile; both are brought into the tile before the
    // loops start.
    int startX = NormaliseOffset(offsetX, tileWidth), startY = NormaliseOffset(offsetY, tileHeight);
    // Only the first row of tiles can start part-way down, so ty falls to 0 after it. With
    // tileHeight = 16, startY = 13 and height = 40 the pieces are 3, 16, 16 and 5 rows high.
    // Columns work the same way.
    for (int row = 0, ty = startY; row < height; row += tileHeight - ty, ty = 0) {
        int pieceHeight = std::min(tileHeight - ty, height - row);
        for (int col = 0, tx = startX; col < width; col += tileWidth - tx, tx = 0) {
            int pieceWidth = std::min(tileWidth - tx, width - col);
            if (argbMode) {
                auto *to = static_cast<uint32_t *>(destination);
                auto *from = static_cast<const uint32_t *>(texture);
                for (int i = 0; i < pieceHeight; i++)
                    std::memcpy(to + int64_t{y + row + i} * width + x + col,
                                from + int64_t{ty + i} * textureRowLength + tx, size_t(pieceWidth) * 4);
            } else {
                // Each piece is a copy of its own, which picks its route and takes its locks
                // again.
                CopyBitMapRect(static_cast<BitMap *>(texture), tx, ty, static_cast<BitMap *>(destination),
                               x + col, y + row, pieceWidth, pieceHeight);
            }
        }
    }
}

// A failed lock or a mask without data reads as 0, which callers cannot tell from a black pixel or
// a clear bit.
uint32_t ReadBitMapPixel(BitMap *bitmap, int x, int y, int maskFlag)
{
    if (maskFlag) {
        PlaneData m = MaskData(bitmap);
        return m.data && MaskBit(m.data + int64_t{y} * m.bytesPerRow, x) ? 1 : 0;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return 0;
    uint32_t value = ReadLockedPixelRGB(&lock, x, y);
    UnlockBitMapPixels(&lock);
    return value;
}

// Returns a packed buffer that the caller frees, or null when the allocation or the lock fails.
// The top byte depends on the format: RGB16 and RGBA32 leave it 0, while ARGB32 keeps what the
// bitmap holds. BitMapToARGB and BitMapToARGBWithAlpha set it afterwards.
uint32_t *ReadBitMapRectARGB(BitMap *bitmap, int x, int y, int width, int height, int lockFlags)
{
    uint32_t *out = AllocARGB(width, height);
    if (!out) return nullptr;
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, lockFlags | BMLOCK_READ, &lock)) {
        MemFree(out);
        return nullptr;
    }
    for (int i = 0; i < height; i++) {
        uint32_t *to = out + int64_t{i} * width;
        const uint8_t *row = PixelAddress(lock, x, y + i);
        auto *words = reinterpret_cast<const uint32_t *>(row);
        auto *halves = reinterpret_cast<const uint16_t *>(row);
        // The format is the same for the whole lock, so it is tested once per row and not for each
        // pixel.
        switch (lock.pixelFormat) {
        case PIXFMT_RGB16:
            for (int j = 0; j < width; j++) {
                uint32_t v = halves[j];
                // Each channel is only shifted up and its low bits stay 0, so white, 0xFFFF,
                // becomes 0xF8FCF8 and not 0xFFFFFF.
                to[j] = ((v >> 11) * 8 << 16) | (((v >> 5) & 63) * 4 << 8) | ((v & 31) * 8);
            }
            break;
        case PIXFMT_ARGB32:
            std::memcpy(to, words, size_t(width) * 4);
            break;
        case PIXFMT_BGRA32:
            // Swapping the four bytes turns 0xBBGGRRAA into 0xAARRGGBB.
            for (int j = 0; j < width; j++)
                to[j] = __builtin_bswap32(words[j]);
            break;
        case PIXFMT_RGBA32:
            // The shift drops alpha from the low byte and moves the colour into place: 0x112233FF
            // becomes 0x00112233.
            for (int j = 0; j < width; j++)
                to[j] = words[j] >> 8;
            break;
        case PIXFMT_ABGR32:
            for (int j = 0; j < width; j++)
                to[j] = PixelFormatToARGB(words[j], PIXFMT_ABGR32, 0);
            break;
        // Formats without a loop of their own are read pixel by pixel through ReadLockedPixelRGB.
        default:
            for (int j = 0; j < width; j++)
                to[j] = ReadLockedPixelRGB(&lock, x + j, y + i);
            break;
        }
    }
    UnlockBitMapPixels(&lock);
    return out;
}

uint32_t *BitMapToARGB(BitMap *bitmap, int x, int y, int width, int height, BitMap *mask, BitMap *alpha,
                       int64_t key, int maskToAlpha, int lockFlags)
{
    uint32_t *out = ReadBitMapRectARGB(bitmap, x, y, width, height, lockFlags);
    if (!out) return nullptr;
    // A key of -1 means no key. It is 64 bits wide so that the colour 0xFFFFFFFF stays distinct
    // from -1. A mask with neither maskToAlpha nor a key changes nothing.
    if (mask && (maskToAlpha || key != -1)) {
        PlaneData m = MaskData(mask);
        // A mask that was asked for but has no data fails the whole call, and the buffer is freed
        // here because the caller will only see null.
        if (!m.data) {
            MemFree(out);
            return nullptr;
        }
        for (int i = 0; i < height; i++) {
            const uint8_t *bits = m.data + int64_t{y + i} * m.bytesPerRow;
            uint32_t *row = out + int64_t{i} * width;
            for (int j = 0; j < width; j++) {
                // The mask is read at the same x, y as the bitmap. maskToAlpha takes precedence
                // over the key: it keeps the colour and makes the pixel opaque or clear, while the
                // key replaces pixels outside the mask.
                bool on = MaskBit(bits, int64_t{x} + j);
                if (maskToAlpha)
                    row[j] = (row[j] & 0xFFFFFF) | (on ? 0xFF000000u : 0);
                else if (!on)
                    row[j] = static_cast<uint32_t>(key);
            }
        }
    }
    if (alpha) {
        PlaneData a = AlphaData(alpha);
        if (!a.data) {
            MemFree(out);
            return nullptr;
        }
        for (int i = 0; i < height; i++) {
            const uint8_t *bytes = a.data + int64_t{y + i} * a.bytesPerRow + x;
            uint32_t *row = out + int64_t{i} * width;
            for (int j = 0; j < width; j++) {
                // Where alpha is 0 the key's colour replaces the pixel, but the top byte still
                // comes from the alpha plane. It also overwrites what maskToAlpha wrote there.
                uint32_t colour = (bytes[j] == 0 && key != -1) ? static_cast<uint32_t>(key) : row[j];
                row[j] = (uint32_t{bytes[j]} << 24) | (colour & 0xFFFFFF);
            }
        }
    } else if (!mask) {
        // With neither a mask nor an alpha channel, every pixel is made opaque. The count is 64
        // bits wide so that the product cannot overflow an int.
        int64_t n = int64_t{width} * height;
        for (int64_t i = 0; i < n; i++)
            out[i] |= 0xFF000000u;
    }
    return out;
}

uint32_t *BitMapToARGBWithAlpha(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height)
{
    uint32_t *out = ReadBitMapRectARGB(bitmap, 0, 0, width, height, 1);
    if (!out) return nullptr;
    // A mask wins over alpha when both are given. If the chosen one has no data, the pixels come
    // out opaque, where BitMapToARGB would return null.
    PlaneData m = mask ? MaskData(mask) : PlaneData{}, a = (!mask && alpha) ? AlphaData(alpha) : PlaneData{};
    for (int i = 0; i < height; i++) {
        uint32_t *row = out + int64_t{i} * width;
        for (int j = 0; j < width; j++) {
            uint32_t top = 0xFF;
            if (m.data)
                top = MaskBit(m.data + int64_t{i} * m.bytesPerRow, j) ? 0xFF : 0;
            else if (a.data)
                top = a.data[int64_t{i} * a.bytesPerRow + j];
            row[j] = (top << 24) | (row[j] & 0xFFFFFF);
        }
    }
    return out;
}
