// Glyph images into masks, alpha planes and bitmaps, clipped first.
#include "text/font/glyph_planes.h"

#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"

#include <algorithm>

int ClipGlyphRect(int64_t *dx, int64_t *dy, int *sx, int *sy, int *width, int *height, const FontClip *clip,
                  const BitMap *target)
{
    if (!target) return 0;
    int64_t left = 0, top = 0, right = target->width, bottom = target->height;
    if (clip) {
        left = std::max<int64_t>(left, clip->x);
        top = std::max<int64_t>(top, clip->y);
        right = std::min<int64_t>(right, int64_t{clip->x} + clip->width);
        bottom = std::min<int64_t>(bottom, int64_t{clip->y} + clip->height);
    }
    int64_t x = *dx, y = *dy, w = *width, h = *height, u = *sx, v = *sy;
    if (x < left) {
        u += left - x;
        w -= left - x;
        x = left;
    }
    if (y < top) {
        v += top - y;
        h -= top - y;
        y = top;
    }
    if (x + w > right) w = right - x;
    if (y + h > bottom) h = bottom - y;
    if (w <= 0 || h <= 0) return 0;
    *dx = x;
    *dy = y;
    *sx = static_cast<int>(u);
    *sy = static_cast<int>(v);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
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
            if (!value) continue;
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
