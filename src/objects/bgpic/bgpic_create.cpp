// Making pictures from pixels and fills: a picture of one colour, and loaded pixels laid
// over the picture's fill behind their transparent parts.
#include "objects/bgpic/bgpic_create.h"

#include "common/error_codes.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"

// Builds the planes of a picture and, for a plain colour, the registered record as well.
// CreateFilledBGPic paints a bitmap and stores the same colour as the picture's fill, while
// BuildBGPicBitmaps only returns planes and leaves the registering to its caller. Both clean up
// what they allocated when a step fails.
ErrorCode CreateFilledBGPic(ObjectId id, int width, int height, uint32_t colour, BGPicRecord **out)
{
    *out = nullptr;
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    FillBitMapRect(bitmap, 0, 0, width, height, colour);
    BGPicFillSettings fill{};
    fill.fillStyle = FILLCOLOR;
    fill.fillColor = static_cast<int32_t>(colour);
    fill.fillDefined = 1;
    if (ErrorCode code = NewBGPicRecord(id, IMAGETYPE_RASTER, width, height, width, nullptr, bitmap, nullptr,
                                        -1, nullptr, nullptr, &fill, out)) {
        // The record takes the bitmap over only on success, so after a failure it is still ours to
        // dispose of.
        DisposeBitMap(bitmap);
        return code;
    }
    return 0;
}

ErrorCode BuildBGPicBitmaps(const uint32_t *pixels, BGPicFillSettings *fill, int64_t key, int width,
                            int height, int rowLength, BitMap **bitmapOut, BitMap **maskOut,
                            BitMap **alphaInOut)
{
    *bitmapOut = nullptr;
    *maskOut = nullptr;
    BitMap *bitmap = nullptr, *mask = nullptr;
    BitMap *alpha = *alphaInOut;
    if (pixels) {
        if (ErrorCode code = NewBitMapFromARGB(pixels, key, width, height, rowLength, nullptr, 0, nullptr,
                                               &bitmap, &mask, nullptr))
            return code;
        // With no fill, or no mask or alpha for it to show through, the pixels are returned as
        // they are and the caller's alpha stays untouched.
        if (!fill || fill->fillStyle == FILLNONE || (!alpha && !mask)) {
            *bitmapOut = bitmap;
            *maskOut = mask;
            return 0;
        }
    } else if (!fill || fill->fillStyle == FILLNONE) {
        return ERR_BITMAP;
    }
    BitMap *filled = NewBitMap(width, height, 0, nullptr);
    ErrorCode code = filled ? FillWithSettings(fill, filled, nullptr, width, height, 1) : ERR_BITMAP;
    if (code) {
        DisposeBitMap(filled);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        return code;
    }
    if (bitmap) {
        // Alpha wins when both planes exist; the mask is then left unused.
        if (alpha)
            BltBitMapAlpha(bitmap, 0, 0, filled, 0, 0, width, height, alpha);
        else
            BltBitMapMasked(bitmap, 0, 0, filled, 0, 0, width, height, mask);
    }
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    // The transparency is now part of the filled bitmap, so the caller's alpha is used up and its
    // pointer cleared against a second disposal. On the error returns the caller still owns it.
    DisposeAlphaChannel(alpha);
    *alphaInOut = nullptr;
    *bitmapOut = filled;
    return 0;
}
