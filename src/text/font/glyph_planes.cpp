// Glyph images into masks, alpha planes and bitmaps, clipped first.
#include "text/font/glyph_planes.h"

#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"

#include <algorithm>

// Cuts a glyph image's rectangle and puts what is left into a mask, an alpha plane or a bitmap.
// ClipGlyphRect comes first: the put functions take its position, source offset and size as they
// stand, and the plane loop checks no bounds. FontMaskPlane picks the plane for mask drawing,
// while drawing in a colour goes through the blitter.
int ClipGlyphRect(int64_t *dx, int64_t *dy, int *sx, int *sy, int *width, int *height, const FontClip *clip,
                  const BitMap *target)
{
    if (!target) return 0;
    // A pen past the int range is held at its end: the glyph stays as far outside the plane.
    const auto fit = [](int64_t value) {
        return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    int x = fit(*dx), y = fit(*dy);
    BlitClipArea area{};
    if (clip) area = BlitClipArea{clip->x, clip->y, clip->width, clip->height, nullptr};
    // The source limits are worked out from sx, sy, width and height before the call changes them.
    ClipBlitRectToArea(&area, sx, sy, &x, &y, width, height, *sx + *width, *sy + *height, target->width,
                       target->height, clip != nullptr);
    // On this return dx and dy keep the caller's values, while the other four may already be cut.
    if (*width <= 0 || *height <= 0) return 0;
    *dx = x;
    *dy = y;
    return 1;
}

BitMap *FontMaskPlane(BitMap *target, BitMap *targetMask)
{
    return target && target->kind != BITMAP_COLOR ? target : targetMask;
}

namespace
{

inline int GlyphPixel(const GlyphImage &glyph, int x, int y)
{
    const uint8_t *row = glyph.data + int64_t{y} * glyph.pitch;
    // A set bit reads as full coverage, so the plane loop handles both image forms alike.
    if (glyph.oneBit) return MaskBit(row, x) ? 255 : 0;
    return row[x];
}

} // namespace

void PutGlyphInPlane(BitMap *plane, int dx, int dy, const GlyphImage &glyph, int sx, int sy, int width,
                     int height)
{
    if (!plane || !glyph.data) return;
    const bool mask = plane->kind == BITMAP_MASK;
    auto *data =
        reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    if (!data || bpr <= 0) return;
    if (mask && glyph.oneBit) {
        CombineMasks(nullptr, sx, sy, plane, dx, dy, width, height, MASKVISIBLE, glyph.data, glyph.pitch);
        return;
    }
    for (int i = 0; i < height; i++) {
        uint8_t *row = data + int64_t{dy + i} * bpr;
        for (int j = 0; j < width; j++) {
            const int value = GlyphPixel(glyph, sx + j, sy + i);
            // Skipped pixels keep what the plane holds, so the empty part of a glyph's box does
            // not wipe out a neighbour it overlaps.
            if (!value) continue;
            // No threshold applies: coverage 1 sets the mask bit just as 255 does.
            if (mask)
                SetMaskBit(row, int64_t{dx} + j);
            else
                row[dx + j] = static_cast<uint8_t>(value);
        }
    }
}

void PutGlyphInBitMap(BitMap *target, int dx, int dy, const GlyphImage &glyph, int sx, int sy, int width,
                      int height, uint32_t colour)
{
    if (!target || !glyph.data) return;
    if (glyph.oneBit)
        FillBitMapThroughMask(nullptr, sx, sy, target, dx, dy, width, height, colour, glyph.data,
                              glyph.pitch);
    else
        BltAlphaChannel(nullptr, sx, sy, target, dx, dy, width, height, colour, 1, nullptr, 0, nullptr, 0,
                        nullptr, glyph.data, glyph.pitch);
}
