// Transforming a bitmap with its mask or alpha channel through a matrix: the start-up
// quarter-turn matrices take exact fast paths, everything else the general kernel.
#include "gfx/transform/transform.h"

#include "gfx/kernels/transform_kernels.h"
#include "platform/bitmaps.h"

#include <algorithm>
#include <cstring>

namespace
{

// Maps a rectangle of a bitmap, with its mask or alpha, through a matrix into new planes. PathFor
// compares the matrix with the prepared rotations and picks the way: a full turn is a plain copy,
// a half turn a copy flipped twice, a quarter turn has its own kernel, and the rest goes to the
// general one. TransformBitMap works out the result size first, offers the job to the video
// hardware, reads adapter bitmaps back into memory and then runs the chosen path. The new planes
// are handed over only after the work has succeeded.
enum Path { PATH_GENERAL, PATH_COPY, PATH_TURN, PATH_QUARTER_90, PATH_QUARTER_270 };

// Compares bytes, not values: a matrix off by one last bit, or with -0.0 in place of 0.0, does not
// match and takes the general path.
bool Same(const TransformMatrix *a, const TransformMatrix &b)
{
    return std::memcmp(a, &b, sizeof(TransformMatrix)) == 0;
}

Path PathFor(const TransformMatrix *m)
{
    // Made on first use: the sines they need would pull the maths library's pages into
    // every start.
    static const bool ready = (InitRotationTransforms(), true);
    (void)ready;
    // Equal turns are tested in both directions of rotation, since the computed sines of, say, 90
    // and -270 degrees may differ in their last bits and Same would notice.
    if (Same(m, RotationMatrices[ROTATION_360])) return PATH_COPY;
    if (Same(m, RotationMatrices[ROTATION_180]) || Same(m, RotationMatrices[ROTATION_MINUS_180]))
        return PATH_TURN;
    if (Same(m, RotationMatrices[ROTATION_90]) || Same(m, RotationMatrices[ROTATION_MINUS_270]))
        return PATH_QUARTER_90;
    if (Same(m, RotationMatrices[ROTATION_270]) || Same(m, RotationMatrices[ROTATION_MINUS_90]))
        return PATH_QUARTER_270;
    return PATH_GENERAL;
}

} // namespace

// outWidth and outHeight may be null. The matrix must stay valid for the whole call, as it is read
// again when the kernel's placement is built.
ErrorCode TransformBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                          const TransformMatrix *matrix, int smooth, DisplayObject *display,
                          BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha, int *outWidth,
                          int *outHeight)
{
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    int W = 0, H = 0;
    double minX = 0, minY = 0;
    TransformedBitMapSize(matrix, width, height, &W, &H, &minX, &minY);
    // A strong reduction can leave a side of zero, and a bitmap needs at least one pixel each way.
    W = std::max(W, 1), H = std::max(H, 1);
    if (int64_t{W} * H > BITMAP_PIXEL_LIMIT) return ERR_BITMAP;
    // If the hardware yields no bitmap, the request is dropped and the transform is done in
    // memory.
    if (bitmap && bitmap->video && OsHardwareBitmapFlags(16)) {
        VideoBitMapRequest request{};
        request.source = bitmap, request.sourceWidth = width, request.sourceHeight = height;
        request.smooth = smooth, request.matrix = matrix, request.transform = 1, request.display = display;
        if (BitMap *video = NewBitMap(W, H, 8, &request)) {
            *outBitMap = video;
            if (outWidth) *outWidth = W;
            if (outHeight) *outHeight = H;
            return 0;
        }
    }
    // A source with both planes is treated by its alpha channel alone.
    if (alpha) mask = nullptr;
    Path path = PathFor(matrix);
    BitMap *readBack = nullptr, *readBackAlpha = nullptr;
    // The kernels need pixels in memory. An alpha channel delivered by the adapter displaces both
    // the caller's alpha and the mask.
    if (bitmap && IsAdapterVideoBitMap(bitmap)) {
        if (!(readBack = NewBitMap(width, height, 0, nullptr))) return ERR_BITMAP;
        if (ErrorCode e = AdapterReadVideoBitmap(bitmap, readBack, width, height, &readBackAlpha)) {
            DisposeBitMap(readBack);
            return e;
        }
        bitmap = readBack;
        if (readBackAlpha) alpha = readBackAlpha, mask = nullptr;
    }
    // Frees the read-back copies and passes the code through, so cleanup and return fit in one
    // expression. Both pointers are null unless an adapter bitmap was read; the caller's own
    // planes are never touched.
    auto done = [&](ErrorCode e) {
        DisposeBitMap(readBack);
        DisposeAlphaChannel(readBackAlpha);
        return e;
    };
    // CopyBitMapPart checks the rectangle itself, so this path can come before the bounds test
    // below. The size stays exactly width by height, whatever W and H were computed to be.
    if (path == PATH_COPY || path == PATH_TURN) {
        BitMap *b = nullptr, *m = nullptr, *a = nullptr;
        if (ErrorCode e =
                CopyBitMapPart(bitmap, mask, alpha, x, y, width, height, 0, 0, nullptr, nullptr, &b, &m, &a))
            return done(e);
        if (path == PATH_TURN) {
            // Two flips make the half turn: in a 4 x 3 picture the pixel at 0, 0 moves to 0, 2 and
            // then to 3, 2.
            ErrorCode e = FlipBitMap(b, m, a, width, height, 0);
            if (!e) e = FlipBitMap(b, m, a, width, height, 1);
            if (e) {
                DisposeBitMap(b), DisposeMask(m), DisposeAlphaChannel(a);
                return done(e);
            }
        }
        HandOverPlanes(b, m, a, outBitMap, outMask, outAlpha);
        if (outWidth) *outWidth = width;
        if (outHeight) *outHeight = height;
        return done(0);
    }
    const BitMap *sourceSize = bitmap ? bitmap : (mask ? mask : alpha);
    if (sourceSize && (x < 0 || y < 0 || int64_t{x} + width > sourceSize->width ||
                       int64_t{y} + height > sourceSize->height))
        return done(ERR_WRONGUSAGE);
    const bool quarter = path == PATH_QUARTER_90 || path == PATH_QUARTER_270;
    // The sides are swapped exactly, 300 x 200 giving 200 x 300, so rounding in the computed size
    // cannot add or lose a row.
    if (quarter) W = height, H = width;
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    // Drops the result planes made so far, then lets done free the read-back copies.
    auto fail = [&](ErrorCode e) {
        DisposeBitMap(b), DisposeMask(m), DisposeAlphaChannel(a);
        return done(e);
    };
    if (bitmap && !(b = NewBitMap(W, H, 0, nullptr))) return fail(ERR_BITMAP);
    if (alpha) {
        if (!(a = NewAlphaChannel(W, H, 1, nullptr, 0))) return fail(ERR_ALLOCALPHA);
    } else if (!quarter || mask) {
        // The general path makes a mask even when the source has none, because a slanted result
        // has corners that no source pixel covers. A quarter turn fills its whole rectangle and
        // needs a mask only if there was one.
        if (!(m = NewMask(b, W, H, 1, nullptr, 0))) return fail(ERR_ALLOCMASK);
    }
    // The last two entries shift the result by the negated minimum, so a minX of -40 becomes an
    // offset of 40 and the picture begins at column 0. The job keeps only a pointer to this array.
    const double placement[6] = {matrix->xx, matrix->xy, matrix->yx, matrix->yy, -minX, -minY};
    TransformJob job{};
    BitMapLock in{}, out{};
    if (bitmap) {
        int ok1 = LockBitMapPixels(bitmap, BMLOCK_READ, &in), ok2 = LockBitMapPixels(b, 0, &out);
        if (!ok1 || !ok2 || in.bytesPerPixel != out.bytesPerPixel) {
            UnlockBitMapPixels(&in), UnlockBitMapPixels(&out);
            return fail(ERR_LOCKBMAP);
        }
        job.sourcePixels =
            static_cast<uint8_t *>(in.pixels) + (int64_t{x} + int64_t{y} * in.rowLength) * in.bytesPerPixel;
        job.destinationPixels = out.pixels;
        job.sourceRowLength = in.rowLength, job.destinationRowLength = out.rowLength;
        job.pixelFormat = in.pixelFormat, job.bytesPerPixel = in.bytesPerPixel;
    }
    if (mask) {
        job.sourceMaskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
        job.sourceMask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA)) +
                         int64_t{y} * job.sourceMaskBytesPerRow;
        job.sourceX = x;
    }
    // Tested apart from the source mask, since m can exist without one.
    if (m) {
        job.destinationMask = reinterpret_cast<uint8_t *>(QueryBitMapAttr(m, BMATTR_MASK_DATA));
        job.destinationMaskBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(m, BMATTR_MASK_BPR));
    }
    if (alpha) {
        job.sourceAlphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
        job.sourceAlpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)) + x +
                          int64_t{y} * job.sourceAlphaBytesPerRow;
        job.destinationAlpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(a, BMATTR_ALPHA_DATA));
        job.destinationAlphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(a, BMATTR_ALPHA_BPR));
    }
    job.sourceY = y;
    job.sourceWidth = width, job.sourceHeight = height;
    job.destinationWidth = W, job.destinationHeight = H;
    job.placement = placement;
    job.smooth = smooth;
    job.quarterTurn = path == PATH_QUARTER_90 ? 1 : path == PATH_QUARTER_270 ? 2 : 0;
    if (quarter)
        RotatePixels90(&job);
    else
        TransformPixels(&job);
    // Must precede done, which may dispose of the bitmap that in has locked.
    if (bitmap) UnlockBitMapPixels(&in), UnlockBitMapPixels(&out);
    HandOverPlanes(b, m, a, outBitMap, outMask, outAlpha);
    if (outWidth) *outWidth = W;
    if (outHeight) *outHeight = H;
    return done(0);
}
