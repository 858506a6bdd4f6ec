// The bitmap operations over the geometric kernels.
#include "gfx/kernels/geometric_bitmap.h"

#include "common/memory.h"
#include "gfx/kernels/geometric_kernels.h"
#include "gfx/transform/transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{

// Null data with a zero stride stands for "no plane"; a missing or too small plane reaches the
// jobs in this form.
struct Plane {
    uint8_t *data = nullptr;
    int32_t bytesPerRow = 0;
};

// The plane's kind picks which pair of attributes is queried, so a mask and an alpha channel come
// out in the same form. Whatever is not BITMAP_MASK is read as alpha.
Plane PlaneOf(BitMap *plane)
{
    Plane p;
    if (!plane) return p;
    bool mask = plane->kind == BITMAP_MASK;
    p.data = reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    p.bytesPerRow = static_cast<int32_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    return p;
}

// The planes must cover the area worked on; one that does not is left out.
Plane CheckedPlane(BitMap *plane, int width, int height)
{
    // For a 100 x 50 area, a 100 x 40 mask gives an empty Plane: the operation still runs, but its
    // job gets no mask pointer.
    if (!plane || plane->width < width || plane->height < height) return {};
    return PlaneOf(plane);
}

// Owns the lookup tables, so each early return frees what was allocated so far. Must not be
// copied, or the tables would be freed twice.
struct Tables {
    double *a = nullptr;
    double *b = nullptr;
    int32_t *c = nullptr;
    ~Tables() { MemFree(a), MemFree(b), MemFree(c); }
};

// Unlocks at scope end, but only when Take succeeded. A copy would unlock the same pixels twice.
struct Lock {
    BitMapLock lock{};
    bool held = false;
    ~Lock()
    {
        if (held) UnlockBitMapPixels(&lock);
    }
    bool Take(BitMap *bitmap, int flags)
    {
        // A null bitmap counts as a failed lock, which the callers report as ERR_LOCKBMAP.
        held = bitmap && LockBitMapPixels(bitmap, flags, &lock);
        return held;
    }
};

} // namespace

ErrorCode SwirlBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int angle)
{
    // The angle saturates instead of wrapping: 400 becomes 359, not 40.
    angle = std::clamp(angle, -359, 359);
    Tables t;
    t.a = static_cast<double *>(MemAlloc(sizeof(double) * TRIG_TABLE_SIZE, 0));
    t.b = static_cast<double *>(MemAlloc(sizeof(double) * TRIG_TABLE_SIZE, 0));
    if (!t.a || !t.b) return ERR_MEM;
    SwirlJob job{};
    job.sinTable = t.a, job.cosTable = t.b;
    SwirlSetup(&job);
    // Declared after the tables, so the pixels are unlocked before the tables are freed.
    Lock lock;
    if (!lock.Take(bitmap, 0)) return ERR_LOCKBMAP;
    // The area shrinks to the locked size before the planes are checked: asked for 200 columns of
    // a 120-wide bitmap, a 120-wide mask still qualifies.
    width = std::min(width, lock.lock.width), height = std::min(height, lock.lock.height);
    Plane m = CheckedPlane(mask, width, height), a = CheckedPlane(alpha, width, height);
    job.destination = lock.lock.pixels, job.destinationRowLength = lock.lock.rowLength;
    job.pixelFormat = lock.lock.pixelFormat, job.width = width, job.height = height;
    job.mask = m.data, job.maskBytesPerRow = m.bytesPerRow;
    job.alphaDestination = a.data, job.alphaDestinationBytesPerRow = a.bytesPerRow;
    job.alphaSourceBytesPerRow = a.bytesPerRow;
    if (lock.lock.bytesPerPixel == 4) return SwirlPixels32(&job, angle);
    if (lock.lock.bytesPerPixel == 2) return SwirlPixels16(&job, angle);
    // Other pixel sizes are left unchanged and count as success.
    return 0;
}

ErrorCode WaterRippleBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                            double waveLength, double amplitude, double phase, double centreX, double centreY)
{
    // Written as a negated comparison so that NaN is replaced too, along with zero and negative
    // lengths.
    if (!(waveLength > 0)) waveLength = 1;
    // NaN needs its own test because clamp would let it through to the integer conversion below.
    centreX = std::isnan(centreX) ? 0 : std::clamp(centreX, 0.0, 1.0);
    centreY = std::isnan(centreY) ? 0 : std::clamp(centreY, 0.0, 1.0);
    // The distance table is laid out for the area drawn, which the bitmap must hold.
    if (bitmap) width = std::min(width, bitmap->width), height = std::min(height, bitmap->height);
    if (width <= 0 || height <= 0) return 0;
    RippleJob job{};
    job.width = width, job.height = height;
    // The fractions become pixel positions, truncated: 0.5 of 101 columns is 50.
    job.centreX = static_cast<int32_t>(centreX * width), job.centreY = static_cast<int32_t>(centreY * height);
    job.maximumRadius = std::max(job.centreX, job.centreY);
    job.halfPeriod = 1;
    job.waveLength = waveLength, job.amplitude = amplitude, job.phase = phase;
    Tables t;
    // One int32_t per pixel, hence four bytes a column, multiplied in 64 bits to avoid overflow. A
    // size of 0 leaves the table null and ends in ERR_MEM.
    size_t cells = PlaneBufferBytes(width, int64_t{width} * 4, height);
    t.c = cells ? static_cast<int32_t *>(MemAlloc(cells, 0)) : nullptr;
    t.a = static_cast<double *>(MemAlloc(sizeof(double) * TRIG_TABLE_SIZE, 0));
    if (!t.a || !t.c) return ERR_MEM;
    job.distanceTable = t.c, job.sinTable = t.a;
    // Needs the size, centre and table pointers set above; the pixels are not locked yet.
    RippleSetup(&job);
    Lock lock;
    if (!lock.Take(bitmap, 0)) return ERR_LOCKBMAP;
    // The area can't simply shrink here as in SwirlBitMap, since the distance table is already
    // laid out for this width.
    if (width > lock.lock.width || height > lock.lock.height) return ERR_LOCKBMAP;
    Plane m = CheckedPlane(mask, width, height), a = CheckedPlane(alpha, width, height);
    job.destination = lock.lock.pixels, job.destinationRowLength = lock.lock.rowLength;
    job.pixelFormat = lock.lock.pixelFormat;
    job.mask = m.data, job.maskBytesPerRow = m.bytesPerRow;
    job.alphaDestination = a.data, job.alphaDestinationBytesPerRow = a.bytesPerRow;
    job.alphaSourceBytesPerRow = a.bytesPerRow;
    if (lock.lock.bytesPerPixel == 4) return RipplePixels32(&job, -1);
    if (lock.lock.bytesPerPixel == 2) return RipplePixels16(&job, -1);
    return 0;
}

ErrorCode PixelateBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int blockSize)
{
    // Blocks of one pixel would change nothing, so the copy is skipped.
    if (blockSize < 2) return 0;
    BitMap *copy = nullptr, *copyMask = nullptr, *copyAlpha = nullptr;
    // The kernel reads from this copy while it writes the bitmap, so finished blocks never feed
    // into later ones.
    if (ErrorCode e = CopyBitMapPart(bitmap, mask, alpha, 0, 0, width, height, 0, 0, nullptr, nullptr, &copy,
                                     &copyMask, &copyAlpha))
        return e;
    ErrorCode result = 0;
    {
        // The inner scope releases both locks before the copy is disposed of below.
        Lock target, source;
        if (!target.Take(bitmap, 0) || !source.Take(copy, BMLOCK_READ)) {
            result = ERR_LOCKBMAP;
        } else {
            width = std::min({width, target.lock.width, source.lock.width});
            height = std::min({height, target.lock.height, source.lock.height});
            Plane sm = CheckedPlane(copyMask, width, height), dm = CheckedPlane(mask, width, height);
            Plane sa = CheckedPlane(copyAlpha, width, height), da = CheckedPlane(alpha, width, height);
            PixelateJob job{};
            job.source = source.lock.pixels, job.destination = target.lock.pixels;
            job.sourceMask = sm.data, job.destinationMask = dm.data;
            job.sourceAlpha = sa.data, job.destinationAlpha = da.data;
            job.sourceRowLength = source.lock.rowLength, job.destinationRowLength = target.lock.rowLength;
            job.sourceMaskBytesPerRow = sm.bytesPerRow, job.destinationMaskBytesPerRow = dm.bytesPerRow;
            job.sourceAlphaBytesPerRow = sa.bytesPerRow, job.destinationAlphaBytesPerRow = da.bytesPerRow;
            job.width = width, job.height = height;
            // A block never exceeds the shorter side: 50 on a 30 x 20 area becomes 20.
            job.blockSize = std::min({blockSize, width, height});
            if (target.lock.bytesPerPixel == 4 && source.lock.bytesPerPixel == 4)
                PixelatePixels32(&job);
            else if (target.lock.bytesPerPixel == 2 && source.lock.bytesPerPixel == 2)
                PixelatePixels16(&job);
        }
    }
    // Reached after a failed lock as well, so the copies don't leak.
    DisposeBitMap(copy);
    DisposeMask(copyMask);
    DisposeAlphaChannel(copyAlpha);
    return result;
}
