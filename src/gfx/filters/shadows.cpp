// Blurred alpha channels for the shadows and borders of layers and brushes.
#include "gfx/filters/filters.h"

#include "gfx/planes/planes.h"

#include <algorithm>
#include <climits>

// Builds a new alpha channel with a margin of r on every side, places the source shape in it and
// blurs it, so that the blur has room to spread outwards. The shape comes from the alpha channel
// if given, else from the mask, else it is a filled rectangle. An optional solid step then turns
// the blurred result into a hard shape, which a second, smaller blur can soften again. The caller
// owns the result; a failed blur disposes it and returns none.
BitMap *CreateShadowAlpha(BitMap *alpha, BitMap *mask, int x, int y, int width, int height, double radius,
                          double sigma, int value, int solid, int smoothAgain)
{
    if (width <= 0 || height <= 0) return nullptr;
    // Limited before the cast, since converting a double beyond int range is undefined, and so
    // that 2 * r still fits an int. NaN gives 0.
    int r = radius > 0 ? (radius < INT_MAX / 4 ? static_cast<int>(radius) : INT_MAX / 4) : 0;
    int64_t fullWidth = int64_t{width} + 2 * r, fullHeight = int64_t{height} + 2 * r;
    if (fullWidth > INT_MAX || fullHeight > INT_MAX) return nullptr;
    BitMap *shadow = NewAlphaChannel(int(fullWidth), int(fullHeight), 1, nullptr, 0);
    if (!shadow) return nullptr;
    // The source rectangle limited to the source plane; what lies outside stays clear.
    int dx = r, dy = r, w = width, h = height;
    if (BitMap *source = alpha ? alpha : mask) {
        // Cutting the left or top moves the target by the same amount: x -5, width 40 and r 8 give
        // dx 13, w 35 and x 0, so the shape keeps its place.
        if (x < 0) dx -= x, w += x, x = 0;
        if (y < 0) dy -= y, h += y, y = 0;
        w = std::min(w, source->width - x);
        h = std::min(h, source->height - y);
    }
    if (w > 0 && h > 0) {
        if (alpha)
            BltAlphaRect(alpha, x, y, shadow, dx, dy, w, h, 6, value);
        else if (mask)
            MaskToAlpha(mask, x, y, shadow, dx, dy, w, h, value);
        else
            FillAlphaRect(shadow, dx, dy, w, h, value);
    }
    // A non-zero code is a failure.
    if (ConvolveBitMap(CONVOLVE_BLUR, nullptr, shadow, int(fullWidth), int(fullHeight), radius, sigma,
                       nullptr)) {
        DisposeAlphaChannel(shadow);
        return nullptr;
    }
    if (solid) {
        auto *data = reinterpret_cast<uint8_t *>(QueryBitMapAttr(shadow, BMATTR_ALPHA_DATA));
        int64_t bytes = int64_t{static_cast<int>(QueryBitMapAttr(shadow, BMATTR_ALPHA_BPR))} * fullHeight;
        // Any trace of the blur becomes fully opaque, which widens the shape by the blur's reach.
        for (int64_t i = 0; data && i < bytes; i++)
            if (data[i]) data[i] = 255;
        // Only shapes from an alpha channel are softened again: a radius of 12 gives a second blur
        // of radius 6 and sigma 2.
        if (smoothAgain && alpha &&
            ConvolveBitMap(CONVOLVE_BLUR, nullptr, shadow, int(fullWidth), int(fullHeight), radius / 2,
                           radius / 6, nullptr)) {
            DisposeAlphaChannel(shadow);
            return nullptr;
        }
    }
    return shadow;
}
