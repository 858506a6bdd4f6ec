// Front-ends of scaling, part copies, flips and video read-back.
#include "gfx/transform/transform.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/blit/blit.h"
#include "gfx/kernels/scale_kernels.h"
#include "gfx/planes/planes.h"
#include "platform/bitmaps.h"

#include <cstring>

namespace
{

// Makes new pictures from rectangles of existing ones, mirrors pictures in place and reads video
// bitmaps out as ARGB. The functions check sizes, allocate planes, lock them and describe pointers
// and row lengths in a job, while kernels do the scaling and mirroring. ScaleBitMap keeps its step
// tables in the variables below from call to call, whereas ScaleARGB allocates its own pair each
// time. CopyBitMapPart goes through ReadVideoBitMapARGB when a video bitmap moves to another
// display. New planes are handed to the caller as the last step, so an earlier failure only has to
// free them.
int ScaleXCapacity = 0, ScaleYCapacity = 0;
uint32_t *ScaleXTable = nullptr, *ScaleYTable = nullptr;

// Collects the planes one operation has created so far, so a failure halfway can drop them
// together. There is no destructor: each early return has to call Free itself, and a successful
// end must not, because the caller owns the planes by then.
struct Made {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Entries not created yet are still null when this runs. The reset afterwards keeps no pointer
    // to a disposed plane.
    void Free()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        *this = {};
    }
};

// Null passes because there is no plane to measure against. The sums are made in 64 bits: x =
// 2147483647 with width 1 would overflow an int, but here gives 2147483648 and fails the
// comparison. In a bitmap 100 wide, x = 90 takes a width of 10 and refuses 11.
bool InsideSource(const BitMap *b, int x, int y, int width, int height)
{
    if (!b) return true;
    return x >= 0 && y >= 0 && width > 0 && height > 0 && int64_t{x} + width <= b->width &&
           int64_t{y} + height <= b->height;
}

// A caller's plane (or none) can take a scaled one: big enough, and not the plane it is
// scaled from, which the kernels would read while they write it.
bool PlaneTakes(const BitMap *plane, const BitMap *from, int width, int height)
{
    if (!plane) return true;
    // Comparing handles as well as pointers catches two BitMap records that stand for the same
    // plane.
    if (plane == from || (from && plane->handle == from->handle)) return false;
    return plane->width >= width && plane->height >= height;
}

} // namespace

// Grows each axis on its own and leaves a table alone when it is already long enough. With a
// capacity of 100, a width of 200 allocates 201 entries, and a later width of 150 reuses them. Old
// contents are not carried over, since smooth scaling fills the tables anew for each job.
ErrorCode EnsureScaleTables(int width, int height, int *xCapacity, int *yCapacity, uint32_t **xTable,
                            uint32_t **yTable)
{
    if (width > *xCapacity) {
        // The new table is allocated before the old one is freed, so when memory runs out the old
        // pointer and its capacity still match and stay usable.
        auto *t = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * (size_t(width) + 1), 0));
        if (!t) return ERR_MEM;
        MemFree(*xTable);
        *xTable = t, *xCapacity = width;
    }
    if (height > *yCapacity) {
        auto *t = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * (size_t(height) + 1), 0));
        if (!t) return ERR_MEM;
        MemFree(*yTable);
        *yTable = t, *yCapacity = height;
    }
    return 0;
}

void FreeScaleTables()
{
    MemFree(ScaleXTable);
    MemFree(ScaleYTable);
    ScaleXTable = ScaleYTable = nullptr;
    // The capacities must drop to zero with the pointers, otherwise the next EnsureScaleTables
    // would take the null tables for large enough.
    ScaleXCapacity = ScaleYCapacity = 0;
}

// Tries the video hardware first and otherwise scales in memory: check sizes, grow the tables,
// read back an adapter bitmap, find or create the target planes, fill one ScaleJob and run the
// kernel. Planes that are null on either side leave their job fields zero.
ErrorCode ScaleBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, BitMap *destination,
                      int sourceWidth, int sourceHeight, int newWidth, int newHeight, int smooth,
                      DisplayObject *display, BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha)
{
    // An empty target size counts as success and leaves the outs unwritten, so a caller that looks
    // at them afterwards must have set them beforehand.
    if (newWidth < 1 || newHeight < 1) return 0;
    // The kernels read the source while they write the destination: never the same pixels.
    if (destination && bitmap && (destination == bitmap || destination->handle == bitmap->handle))
        return ERR_WRONGUSAGE;
    // No video bitmap from this attempt is not an error; control simply goes on to the memory path
    // below.
    if (bitmap && bitmap->video && OsHardwareBitmapFlags(4)) {
        VideoBitMapRequest request{};
        request.source = bitmap, request.sourceWidth = sourceWidth, request.sourceHeight = sourceHeight;
        request.smooth = smooth, request.scale = 1, request.display = display;
        if (BitMap *video = NewBitMap(newWidth, newHeight, 8, &request)) {
            // Without an out nobody could own the new bitmap, so it is released at once.
            if (outBitMap)
                *outBitMap = video;
            else
                DisposeBitMap(video);
            return 0;
        }
    }
    // Only one plane is measured, the bitmap if there is one, then the mask, then the alpha.
    // Planes passed along with it must therefore cover the same rectangle.
    const BitMap *sourceSize = bitmap ? bitmap : (mask ? mask : alpha);
    if (!InsideSource(sourceSize, x, y, sourceWidth, sourceHeight)) return ERR_WRONGUSAGE;
    // A larger destination is accepted. The result starts at its top-left pixel, because the job
    // gets the locked pointer without an offset.
    if (destination && (destination->width < newWidth || destination->height < newHeight))
        return ERR_WRONGUSAGE;
    // A size no picture can have fails as its first plane would, before the step tables (four
    // bytes a column and a row, kept for later scalings) are grown to it.
    if (int64_t{newWidth} * newHeight > BITMAP_PIXEL_LIMIT)
        return bitmap ? ERR_BITMAP : mask ? ERR_ALLOCMASK : ERR_ALLOCALPHA;
    // Done before any plane exists, so this return has nothing to free. The tables are grown even
    // when smooth is off, as the job receives them in both cases.
    if (ErrorCode e = EnsureScaleTables(newWidth, newHeight, &ScaleXCapacity, &ScaleYCapacity, &ScaleXTable,
                                        &ScaleYTable))
        return e;
    Made readBack, made;
    // The kernels work on plain pixel pointers, so an adapter bitmap is replaced by a copy in
    // memory. From here bitmap, and alpha if the adapter delivered one, only borrow from readBack,
    // which must live until the kernel has run.
    if (bitmap && IsAdapterVideoBitMap(bitmap)) {
        readBack.bitmap = NewBitMap(sourceWidth, sourceHeight, 0, nullptr);
        if (!readBack.bitmap) return ERR_BITMAP;
        if (ErrorCode e =
                AdapterReadVideoBitmap(bitmap, readBack.bitmap, sourceWidth, sourceHeight, &readBack.alpha)) {
            readBack.Free();
            return e;
        }
        bitmap = readBack.bitmap;
        if (readBack.alpha) alpha = readBack.alpha;
    }
    // A destination takes the planes too when the caller hands them in through the outs.
    BitMap *toMask = nullptr, *toAlpha = nullptr;
    if (destination) {
        // With a destination the outs serve as inputs: *outMask and *outAlpha must hold a plane or
        // null on entry. Null means that this plane is not scaled.
        toMask = mask && outMask ? *outMask : nullptr;
        toAlpha = alpha && outAlpha ? *outAlpha : nullptr;
        if (!PlaneTakes(toMask, mask, newWidth, newHeight) ||
            !PlaneTakes(toAlpha, alpha, newWidth, newHeight)) {
            readBack.Free();
            return ERR_WRONGUSAGE;
        }
    }
    BitMap *target = destination;
    if (!destination) {
        if (bitmap && !(made.bitmap = NewBitMap(newWidth, newHeight, 0, nullptr))) {
            readBack.Free();
            return ERR_BITMAP;
        }
        // The bitmap has to be created before the mask, because NewMask takes it as an argument;
        // it is null when only a mask or alpha is scaled.
        if (mask && !(made.mask = NewMask(made.bitmap, newWidth, newHeight, 1, nullptr, 0))) {
            made.Free(), readBack.Free();
            return ERR_ALLOCMASK;
        }
        if (alpha && !(made.alpha = NewAlphaChannel(newWidth, newHeight, 1, nullptr, 0))) {
            made.Free(), readBack.Free();
            return ERR_ALLOCALPHA;
        }
        // Pointing target, toMask and toAlpha at the new planes lets the same job setup serve both
        // cases.
        target = made.bitmap;
        toMask = made.mask, toAlpha = made.alpha;
    }
    ScaleJob job{};
    BitMapLock in{}, out{};
    if (bitmap) {
        // Both locks are attempted before either result is looked at, and the failure path unlocks
        // both, which is why in and out start zeroed. The pixel sizes must agree because the job
        // has a single bytesPerPixel for the two sides.
        int a = LockBitMapPixels(bitmap, BMLOCK_READ, &in), b = LockBitMapPixels(target, 0, &out);
        if (!a || !b || in.bytesPerPixel != out.bytesPerPixel) {
            UnlockBitMapPixels(&in), UnlockBitMapPixels(&out);
            made.Free(), readBack.Free();
            return ERR_LOCKBMAP;
        }
        // rowLength counts pixels, not bytes, so the offset is multiplied at the end: x = 3, y = 2
        // with rows of 100 pixels at 4 bytes gives (3 + 200) * 4 = 812.
        job.sourcePixels =
            static_cast<uint8_t *>(in.pixels) + (int64_t{x} + int64_t{y} * in.rowLength) * in.bytesPerPixel;
        job.destinationPixels = out.pixels;
        job.sourceRowLength = in.rowLength, job.destinationRowLength = out.rowLength;
        job.pixelFormat = in.pixelFormat, job.bytesPerPixel = in.bytesPerPixel;
    }
    if (mask && toMask) {
        job.sourceMaskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
        // The pointer moves down by whole rows only, 32 bytes for y = 2 at 16 bytes a row. The
        // column travels separately in sourceX and is not added to the address as it is for alpha.
        job.sourceMask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA)) +
                         int64_t{y} * job.sourceMaskBytesPerRow;
        job.destinationMask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(toMask, BMATTR_MASK_DATA));
        job.destinationMaskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(toMask, BMATTR_MASK_BPR));
        job.sourceX = x;
    }
    if (alpha && toAlpha) {
        job.sourceAlphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
        // Alpha has one byte per pixel, so x is added directly: x = 3, y = 2 at 64 bytes a row
        // starts at byte 131.
        job.sourceAlpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)) + x +
                          int64_t{y} * job.sourceAlphaBytesPerRow;
        job.destinationAlpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(toAlpha, BMATTR_ALPHA_DATA));
        job.destinationAlphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(toAlpha, BMATTR_ALPHA_BPR));
    }
    job.sourceY = y;
    job.sourceWidth = sourceWidth, job.sourceHeight = sourceHeight;
    job.destinationWidth = newWidth, job.destinationHeight = newHeight;
    job.smooth = smooth;
    job.xTable = ScaleXTable, job.yTable = ScaleYTable;
    // Needs the sizes and table pointers already in the job, and has to run before the kernel.
    // Without smooth the tables may still hold steps of an earlier scaling.
    if (smooth) BuildSmoothScaleTables(&job);
    ScalePixels(&job);
    // Unlocking comes before readBack.Free, because in may be a lock on the read-back bitmap.
    if (bitmap) UnlockBitMapPixels(&in), UnlockBitMapPixels(&out);
    readBack.Free();
    // With a destination nothing was made and the outs belong to the caller as inputs, so they are
    // left alone.
    if (!destination) HandOverPlanes(made.bitmap, made.mask, made.alpha, outBitMap, outMask, outAlpha);
    return 0;
}

// Works on bare buffers whose sizes are unknown here: the caller must make sure that the source
// rectangle, and the destination rectangle if one is given, lie inside them. Row lengths are in
// pixels. A buffer allocated here belongs to the caller.
uint32_t *ScaleARGB(const uint32_t *source, int x, int y, int sourceWidth, int sourceHeight,
                    uint32_t *destination, int dx, int dy, int newWidth, int newHeight, int sourceRowLength,
                    int destinationRowLength, int pixelFormat, int smooth)
{
    if (newWidth < 1 || newHeight < 1 || sourceWidth < 1 || sourceHeight < 1) return nullptr;
    int bpp = PixelFormatBytes(pixelFormat);
    if (bpp != 2 && bpp != 4) return nullptr;
    uint32_t *made = nullptr;
    if (!destination) {
        // Room is reserved at four bytes a pixel, but rows are laid out at bpp: in a 2-byte format
        // a width of 100 uses rows of 200 bytes where 400 were reserved. A size of zero counts as
        // failure.
        size_t bytes = PlaneBufferBytes(newWidth, int64_t{newWidth} * 4, newHeight);
        if (!bytes || !(made = static_cast<uint32_t *>(MemAlloc(bytes, 0)))) return nullptr;
        destination = made, destinationRowLength = newWidth, dx = dy = 0;
    }
    auto *xTable = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * (size_t(newWidth) + 1), 0));
    auto *yTable = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * (size_t(newHeight) + 1), 0));
    if (!xTable || !yTable) {
        // made is null when the caller supplied the destination, so the caller's buffer is never
        // freed here.
        MemFree(xTable), MemFree(yTable), MemFree(made);
        return nullptr;
    }
    ScaleJob job{};
    job.sourcePixels =
        reinterpret_cast<const uint8_t *>(source) + (int64_t{x} + int64_t{y} * sourceRowLength) * bpp;
    job.destinationPixels =
        reinterpret_cast<uint8_t *>(destination) + (int64_t{dx} + int64_t{dy} * destinationRowLength) * bpp;
    job.sourceWidth = sourceWidth, job.sourceHeight = sourceHeight;
    job.destinationWidth = newWidth, job.destinationHeight = newHeight;
    job.sourceRowLength = sourceRowLength, job.destinationRowLength = destinationRowLength;
    job.smooth = smooth, job.pixelFormat = pixelFormat, job.bytesPerPixel = bpp;
    job.xTable = xTable, job.yTable = yTable;
    if (smooth) BuildSmoothScaleTables(&job);
    ScalePixels(&job);
    MemFree(xTable), MemFree(yTable);
    // The start of the buffer goes back, not the pixel at dx, dy.
    return destination;
}

// Tries a video copy when asked for one and falls back to copying in memory. The rectangle is
// checked here only for the memory path; ReadVideoBitMapARGB makes its own check.
ErrorCode CopyBitMapPart(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                         int videoCopy, int transparent, DisplayObject *sourceDisplay,
                         DisplayObject *targetDisplay, BitMap **outBitMap, BitMap **outMask,
                         BitMap **outAlpha)
{
    if (width < 1 || height < 1) return ERR_BITMAP;
    if (videoCopy && bitmap) {
        VideoBitMapRequest request{};
        request.display = targetDisplay;
        uint32_t *argb = nullptr;
        int hasAlpha = 0;
        // A video bitmap bound for a different display passes through main memory as ARGB. In the
        // other cases NewBitMap gets the source planes themselves.
        if (bitmap->video && targetDisplay && targetDisplay != sourceDisplay) {
            if (ErrorCode e = ReadVideoBitMapARGB(bitmap, x, y, width, height, &hasAlpha, &argb)) return e;
            request.source = argb, request.sourceIsARGB = 1;
        } else {
            request.source = bitmap, request.sourceMask = mask, request.sourceAlpha = alpha;
        }
        request.sourceWidth = width, request.sourceHeight = height;
        BitMap *video = NewBitMap(width, height, 8 | (hasAlpha ? 1 : 0) | (transparent ? 0x10 : 0), &request);
        // Freed only now, since request.source points into this buffer while NewBitMap runs. It is
        // null when the planes were passed directly.
        MemFree(argb);
        // A bitmap without its video field set does not count as a video copy; it is dropped and
        // the memory path takes over.
        if (video && video->video) {
            *outBitMap = video;
            return 0;
        }
        DisposeBitMap(video);
    }
    const BitMap *sourceSize = bitmap ? bitmap : (mask ? mask : alpha);
    if (!InsideSource(sourceSize, x, y, width, height)) return ERR_WRONGUSAGE;
    Made made;
    if (bitmap && !(made.bitmap = NewBitMap(width, height, 0, nullptr))) return ERR_BITMAP;
    // The adapter fills the new bitmap and may create an alpha channel for it, so the mask and
    // alpha passed in are not copied on this branch.
    if (bitmap && IsAdapterVideoBitMap(bitmap)) {
        if (ErrorCode e = AdapterReadVideoBitmap(bitmap, made.bitmap, width, height, &made.alpha)) {
            made.Free();
            return e;
        }
    } else {
        if (mask) {
            if (!(made.mask = NewMask(made.bitmap, width, height, 0, nullptr, 0))) {
                made.Free();
                return ERR_ALLOCMASK;
            }
            // Source position x, y lands at 0, 0 of the new mask, just as for the alpha and the
            // bitmap below.
            CombineMasks(mask, x, y, made.mask, 0, 0, width, height, MASKVANILLACOPY, nullptr, 0);
        }
        if (alpha) {
            if (!(made.alpha = NewAlphaChannel(width, height, 0, nullptr, 0))) {
                made.Free();
                return ERR_ALLOCALPHA;
            }
            BltAlphaRect(alpha, x, y, made.alpha, 0, 0, width, height, 0, 0);
        }
        if (bitmap) CopyBitMapRect(bitmap, x, y, made.bitmap, 0, 0, width, height);
    }
    HandOverPlanes(made.bitmap, made.mask, made.alpha, outBitMap, outMask, outAlpha);
    return 0;
}

// Mirrors the given planes in place. Both error returns come before MirrorPixels, so a failure
// leaves the pixels unchanged. width and height are not compared with the planes here and must fit
// them.
ErrorCode FlipBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int horizontal)
{
    MirrorJob job{};
    BitMapLock lock{};
    if (bitmap) {
        if (!LockBitMapPixels(bitmap, 0, &lock)) return ERR_LOCKBMAP;
        job.pixels = lock.pixels, job.rowLength = lock.rowLength, job.bytesPerPixel = lock.bytesPerPixel;
    }
    if (mask) {
        job.mask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
        job.maskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
        // Only a horizontal flip of a mask gets the scratch row, one mask row long. If it cannot
        // be had, the bitmap locked above must be unlocked before leaving.
        if (horizontal && job.mask &&
            !(job.scratch = static_cast<uint8_t *>(MemAlloc(size_t(job.maskBytesPerRow), 0)))) {
            if (bitmap) UnlockBitMapPixels(&lock);
            return ERR_MEM;
        }
    }
    if (alpha) {
        job.alpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        job.alphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    }
    job.width = width, job.height = height, job.horizontal = horizontal;
    MirrorPixels(&job);
    MemFree(job.scratch);
    if (bitmap) UnlockBitMapPixels(&lock);
    return 0;
}

// Fills a new buffer of width * height values without gaps between rows; the caller releases it
// with MemFree. The outs are written on success only. video must not be null, although
// InsideSource lets null pass.
ErrorCode ReadVideoBitMapARGB(BitMap *video, int x, int y, int width, int height, int *outHasAlpha,
                              uint32_t **outBuffer)
{
    // A rectangle outside the bitmap would read past its rows.
    if (!InsideSource(video, x, y, width, height)) return ERR_WRONGUSAGE;
    size_t bytes = PlaneBufferBytes(width, int64_t{width} * 4, height);
    auto *buffer = bytes ? static_cast<uint32_t *>(MemAlloc(bytes, 0)) : nullptr;
    if (!buffer) return ERR_MEM;
    if (IsAdapterVideoBitMap(video)) {
        int32_t hasAlpha = 0, format = 0;
        // These pixels belong to the adapter, so each path after the null test gives them back
        // through freeVideoPixels.
        auto *pixels =
            static_cast<const uint8_t *>(DisplayBitMaps().readVideoPixels(video->handle, &hasAlpha, &format));
        if (!pixels) {
            MemFree(buffer);
            return ERR_READVIDEOPIXELS;
        }
        // The copy holds the whole bitmap in rows of its width; pixels of a size other than 2
        // or 4 bytes cannot be read safely.
        const int bpp = PixelFormatBytes(format);
        if (bpp != 2 && bpp != 4) {
            DisplayBitMaps().freeVideoPixels(const_cast<uint8_t *>(pixels));
            MemFree(buffer);
            return ERR_WRONGUSAGE;
        }
        for (int i = 0; i < height; i++)
            for (int j = 0; j < width; j++) {
                // Steps through the copy of the whole bitmap: with a width of 100, x = 3, y = 2, i
                // = 1, j = 4 and 4 bytes a pixel the offset is (3 * 100 + 7) * 4 = 1228.
                const uint8_t *p = pixels + ((int64_t{y} + i) * video->width + x + j) * bpp;
                const uint32_t v = bpp == 4 ? *reinterpret_cast<const uint32_t *>(p)
                                            : *reinterpret_cast<const uint16_t *>(p);
                buffer[int64_t{i} * width + j] = PixelFormatToARGB(v, format, 1);
            }
        DisplayBitMaps().freeVideoPixels(const_cast<uint8_t *>(pixels));
        *outHasAlpha = hasAlpha != 0;
        *outBuffer = buffer;
        return 0;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(video, BMLOCK_READ, &lock)) {
        MemFree(buffer);
        return ERR_LOCKBMAP;
    }
    for (int i = 0; i < height; i++) {
        uint32_t *to = buffer + int64_t{i} * width;
        // Pixels that are not 4 bytes wide are converted one at a time; the direct row access
        // below only suits 32-bit values.
        if (lock.bytesPerPixel != 4) {
            for (int j = 0; j < width; j++)
                to[j] = ReadLockedPixelRGB(&lock, x + j, y + i);
            continue;
        }
        auto *from = static_cast<const uint32_t *>(lock.pixels) + int64_t{y + i} * lock.rowLength + x;
        for (int j = 0; j < width; j++) {
            uint32_t v = from[j];
            // Reorders the channels to ARGB. Red 11, green 22, blue 33 and alpha FF end as
            // 0xFF112233 from 0x332211FF (BGRA, bytes swapped), 0x112233FF (RGBA, rotated right by
            // 8) and 0xFF332211 (ABGR, swapped and then rotated). Other formats pass unchanged.
            switch (lock.pixelFormat) {
            case PIXFMT_BGRA32:
                v = __builtin_bswap32(v);
                break;
            case PIXFMT_RGBA32:
                v = (v >> 8) | (v << 24);
                break;
            case PIXFMT_ABGR32:
                v = __builtin_bswap32(v), v = (v >> 8) | (v << 24);
                break;
            default:
                break;
            }
            to[j] = v;
        }
    }
    *outHasAlpha = video->transparency;
    UnlockBitMapPixels(&lock);
    *outBuffer = buffer;
    return 0;
}
