// Collision tests: whether two boxes share a pixel, and whether two images (masks, alpha
// channels, clip shapes) are solid at one pixel of their overlap, 64 pixels at a time.
#include "objects/layer/layer_operations.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/clip_regions.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace
{

// One plane that decides where an image is solid, read as bit rows (most significant bit
// first) or byte rows (non-zero solid).
struct SolidPlane {
    const uint8_t *data = nullptr;
    int64_t bytesPerRow = 0;
    int64_t column = 0, row = 0; // where the intersection starts in the plane
    bool bits = false;
};

// Bits of the mask row from pixel column onwards, the first pixel in the top bit; pixels
// past the row's bytes read as clear.
uint64_t MaskBits(const uint8_t *row, int64_t bytesPerRow, int64_t column)
{
    const int64_t first = column >> 3;
    const int shift = static_cast<int>(column & 7);
    if (first + 9 <= bytesPerRow) {
        uint64_t word = 0;
        std::memcpy(&word, row + first, 8);
        word = __builtin_bswap64(word);
        return shift ? word << shift | row[first + 8] >> (8 - shift) : word;
    }
    uint8_t bytes[9] = {};
    const int64_t available = std::min<int64_t>(9, bytesPerRow - first);
    if (available > 0) std::memcpy(bytes, row + first, static_cast<size_t>(available));
    uint64_t word = 0;
    for (int i = 0; i < 8; i++)
        word = word << 8 | bytes[i];
    if (shift) word = word << shift | bytes[8] >> (8 - shift);
    return word;
}

// Bit i to bit 63 - i.
uint64_t Reverse64(uint64_t x)
{
    x = __builtin_bswap64(x);
    x = (x >> 1 & 0x5555555555555555u) | (x & 0x5555555555555555u) << 1;
    x = (x >> 2 & 0x3333333333333333u) | (x & 0x3333333333333333u) << 2;
    return (x >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (x & 0x0F0F0F0F0F0F0F0Fu) << 4;
}

uint64_t AlphaBits(const uint8_t *row, int count)
{
    if (count == 64) {
        const __m128i zero = _mm_setzero_si128();
        uint64_t word = 0;
        for (int i = 0; i < 4; i++) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * i));
            const auto clear = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
            word |= uint64_t{~clear & 0xFFFFu} << (16 * i);
        }
        return Reverse64(word);
    }
    uint64_t word = 0;
    for (int i = 0; i < count; i++)
        word |= uint64_t{row[i] != 0} << (63 - i);
    return word;
}

uint64_t PlaneBits(const SolidPlane &plane, int64_t y, int64_t x, int count)
{
    const uint8_t *row = plane.data + (plane.row + y) * plane.bytesPerRow;
    if (plane.bits) return MaskBits(row, plane.bytesPerRow, plane.column + x);
    return AlphaBits(row + plane.column + x, count);
}

// The plane that decides for an image: its mask over its alpha channel (a brush drawn into
// never keeps both), none when it is solid everywhere.
bool ImagePlane(const CollisionImage &image, int ix, int iy, SolidPlane *out)
{
    BitMap *plane = image.mask ? image.mask : image.alpha;
    if (!plane) return false;
    const bool bits = image.mask != nullptr;
    out->bits = bits;
    out->data = reinterpret_cast<const uint8_t *>(
        QueryBitMapAttr(plane, bits ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    out->bytesPerRow =
        static_cast<int64_t>(QueryBitMapAttr(plane, bits ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    out->column = int64_t{ix} - image.x + image.offsetX;
    out->row = int64_t{iy} - image.y + image.offsetY;
    return out->data != nullptr;
}

bool ClipPlane(const ClipRegion *clip, int ix, int iy, SolidPlane *out)
{
    if (!clip || !clip->mask) return false;
    out->bits = true;
    out->data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(clip->mask, BMATTR_MASK_DATA));
    out->bytesPerRow = static_cast<int64_t>(QueryBitMapAttr(clip->mask, BMATTR_MASK_BPR));
    out->column = int64_t{ix} - clip->x;
    out->row = int64_t{iy} - clip->y;
    return out->data != nullptr;
}

// Whether the plane's rows and columns of the intersection lie inside it; a plane that
// does not cover the area would be read past its end.
bool Covers(const SolidPlane &plane, BitMap *bitmap, int width, int height)
{
    const int64_t planeWidth = static_cast<int64_t>(QueryBitMapAttr(bitmap, BMATTR_WIDTH));
    const int64_t planeHeight = static_cast<int64_t>(QueryBitMapAttr(bitmap, BMATTR_HEIGHT));
    return plane.column >= 0 && plane.row >= 0 && plane.column + width <= planeWidth &&
           plane.row + height <= planeHeight;
}

// Masks that start at the same bit within their bytes cover the same pixels byte for byte:
// their rows are compared a word at a time, the bits outside the area masked off.
int MaskRowsMeet(const SolidPlane *planes, int count, int width, int height)
{
    const int phase = static_cast<int>(planes[0].column & 7);
    const int64_t bytes = (phase + int64_t{width} + 7) >> 3;
    const int tail = static_cast<int>((phase + int64_t{width}) & 7);
    const uint8_t firstMask = static_cast<uint8_t>(0xFF >> phase);
    const uint8_t lastMask = static_cast<uint8_t>(tail ? 0xFF << (8 - tail) : 0xFF);
    const uint8_t *rows[4];
    for (int y = 0; y < height; y++) {
        for (int i = 0; i < count; i++)
            rows[i] = planes[i].data + (planes[i].row + y) * planes[i].bytesPerRow + (planes[i].column >> 3);
        uint8_t edge = bytes == 1 ? static_cast<uint8_t>(firstMask & lastMask) : firstMask;
        for (int i = 0; i < count; i++)
            edge &= rows[i][0];
        if (edge) return 1;
        if (bytes == 1) continue;
        edge = lastMask;
        for (int i = 0; i < count; i++)
            edge &= rows[i][bytes - 1];
        if (edge) return 1;
        int64_t k = 1;
        for (; k + 8 <= bytes - 1; k += 8) {
            uint64_t all = ~uint64_t{0};
            for (int i = 0; i < count; i++) {
                uint64_t word = 0;
                std::memcpy(&word, rows[i] + k, 8);
                all &= word;
            }
            if (all) return 1;
        }
        for (; k < bytes - 1; k++) {
            uint8_t all = 0xFF;
            for (int i = 0; i < count; i++)
                all &= rows[i][k];
            if (all) return 1;
        }
    }
    return 0;
}

} // namespace

int BoxesOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2)
{
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0) return 0;
    return int64_t{x1} < int64_t{x2} + w2 && int64_t{x2} < int64_t{x1} + w1 &&
           int64_t{y1} < int64_t{y2} + h2 && int64_t{y2} < int64_t{y1} + h1;
}

int MaskCollision(const CollisionImage &a, const CollisionImage &b)
{
    if (!BoxesOverlap(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height)) return 0;
    int ix = 0, iy = 0, iw = 0, ih = 0;
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t bottom = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    ix = static_cast<int>(left), iy = static_cast<int>(top);
    iw = static_cast<int>(right - left), ih = static_cast<int>(bottom - top);

    SolidPlane planes[4];
    BitMap *sources[4] = {};
    int count = 0;
    if (ImagePlane(a, ix, iy, &planes[count])) sources[count++] = a.mask ? a.mask : a.alpha;
    if (ImagePlane(b, ix, iy, &planes[count])) sources[count++] = b.mask ? b.mask : b.alpha;
    if (ClipPlane(a.clip, ix, iy, &planes[count])) sources[count++] = a.clip->mask;
    if (ClipPlane(b.clip, ix, iy, &planes[count])) sources[count++] = b.clip->mask;
    if (count == 0) return 1;
    // Only the part of the intersection that every plane covers can be solid in it.
    for (int i = 0; i < count; i++) {
        if (!Covers(planes[i], sources[i], iw, ih)) {
            const int64_t pw = static_cast<int64_t>(QueryBitMapAttr(sources[i], BMATTR_WIDTH));
            const int64_t ph = static_cast<int64_t>(QueryBitMapAttr(sources[i], BMATTR_HEIGHT));
            const int64_t skipX = std::max<int64_t>(0, -planes[i].column);
            const int64_t skipY = std::max<int64_t>(0, -planes[i].row);
            const int64_t endX = std::min<int64_t>(iw, pw - planes[i].column);
            const int64_t endY = std::min<int64_t>(ih, ph - planes[i].row);
            if (endX <= skipX || endY <= skipY) return 0;
            for (int j = 0; j < count; j++)
                planes[j].column += skipX, planes[j].row += skipY;
            ix += static_cast<int>(skipX), iy += static_cast<int>(skipY);
            iw = static_cast<int>(endX - skipX), ih = static_cast<int>(endY - skipY);
            i = -1; // check every plane again over the smaller area
        }
    }
    bool samePhase = true;
    for (int i = 0; i < count; i++)
        samePhase = samePhase && planes[i].bits && (planes[i].column & 7) == (planes[0].column & 7);
    if (samePhase) return MaskRowsMeet(planes, count, iw, ih);
    for (int y = 0; y < ih; y++)
        for (int x = 0; x < iw; x += 64) {
            const int n = std::min(64, iw - x);
            uint64_t solid = n == 64 ? ~uint64_t{0} : ~uint64_t{0} << (64 - n);
            for (int i = 0; i < count && solid; i++)
                solid &= PlaneBits(planes[i], y, x, n);
            if (solid) return 1;
        }
    return 0;
}
