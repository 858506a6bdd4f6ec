// Pixel formats: sizes and the conversions between 0xAARRGGBB colours and the pixel words
// of every format. Formats are native words of their width; the PC variants are the 16-bit
// words with their two bytes swapped.
#include "gfx/bitmap/bitmap.h"
#include "gfx/bitmap/bitmap_owner.h"

#include <utility>

namespace
{

// Works on the low 16 bits only and is its own inverse, so the same call packs and unpacks the PC
// formats: 0x1234 becomes 0x3412 and back again.
uint16_t Swap16(uint32_t v)
{
    return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

bool IsSwapped(int format)
{
    return format == PIXFMT_RGB15PC || format == PIXFMT_BGR15PC || format == PIXFMT_RGB16PC ||
           format == PIXFMT_BGR16PC;
}

bool IsBGR16(int format)
{
    return format == PIXFMT_BGR15 || format == PIXFMT_BGR15PC || format == PIXFMT_BGR16 ||
           format == PIXFMT_BGR16PC;
}

} // namespace

// The 5-5-5 formats answer 15 although they fill two bytes. ALPHA8, MASK1 and unknown numbers
// answer 0, which PixelFormatBytes passes on as 0 bytes.
int PixelFormatBits(int format)
{
    if (format >= 0 && format <= 3) return 15;
    if (format >= 4 && format <= 7) return 16;
    if (format == 8 || format == 9) return 24;
    if (format >= 10 && format <= 13) return 32;
    return 0;
}

int PixelFormatBytes(int format)
{
    switch (PixelFormatBits(format)) {
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Channels are cut to the width of the format by dropping low bits, without rounding. 0xFF8040 to
// RGB16 gives red 31, green 32 and blue 8, hence 0xFC08. With keepAlpha 0 the alpha byte of a
// 32-bit pixel is written as 0, not 0xFF.
uint32_t ARGBToPixelFormat(uint32_t colour, int format, int keepAlpha)
{
    uint32_t a = keepAlpha ? colour >> 24 : 0;
    uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    if (format >= 0 && format <= 7) {
        bool wide = format >= 4;
        // Only green differs between the two families: its sixth bit in the 16-bit words pushes
        // the top channel from bit 10 up to bit 11.
        uint32_t g2 = wide ? g >> 2 : g >> 3, shift = wide ? 11 : 10;
        uint32_t hi = IsBGR16(format) ? b >> 3 : r >> 3, lo = IsBGR16(format) ? r >> 3 : b >> 3;
        uint32_t v = (hi << shift) | (g2 << 5) | lo;
        return IsSwapped(format) ? Swap16(v) : v;
    }
    switch (format) {
    case PIXFMT_RGB24:
        return colour & 0xFFFFFF;
    case PIXFMT_BGR24:
        return (b << 16) | (g << 8) | r;
    case PIXFMT_ARGB32:
        return (a << 24) | (colour & 0xFFFFFF);
    case PIXFMT_BGRA32:
        return (b << 24) | (g << 16) | (r << 8) | a;
    case PIXFMT_RGBA32:
        return (r << 24) | (g << 16) | (b << 8) | a;
    case PIXFMT_ABGR32:
        return (a << 24) | (b << 16) | (g << 8) | r;
    default:
        return 0;
    }
}

// The freed low bits are filled with zeros, so white 0xFFFF in RGB16 comes back as 0xF8FCF8.
// Packing that again into the same format gives the same word. The 16-bit formats return a zero
// alpha byte whatever keepAlpha says.
uint32_t PixelFormatToARGB(uint32_t value, int format, int keepAlpha)
{
    if (format >= 0 && format <= 7) {
        uint32_t v = IsSwapped(format) ? Swap16(value) : value & 0xFFFF;
        bool wide = format >= 4;
        uint32_t hi = wide ? (v >> 11) & 31 : (v >> 10) & 31;
        uint32_t g = wide ? ((v >> 5) & 63) << 2 : ((v >> 5) & 31) << 3;
        uint32_t lo = v & 31;
        uint32_t r = IsBGR16(format) ? lo : hi, b = IsBGR16(format) ? hi : lo;
        // The shift by 19 is the widening by 3 and the move to bit 16 in one step; green was
        // already widened above.
        return (r << 19) | (g << 8) | (b << 3);
    }
    uint32_t a = 0, r, g, b;
    switch (format) {
    case PIXFMT_RGB24:
        return value & 0xFFFFFF;
    case PIXFMT_BGR24:
        return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
    case PIXFMT_ARGB32:
        return keepAlpha ? value : value & 0xFFFFFF;
    case PIXFMT_BGRA32:
        b = value >> 24, g = (value >> 16) & 0xFF, r = (value >> 8) & 0xFF, a = value & 0xFF;
        break;
    case PIXFMT_RGBA32:
        r = value >> 24, g = (value >> 16) & 0xFF, b = (value >> 8) & 0xFF, a = value & 0xFF;
        break;
    case PIXFMT_ABGR32:
        a = value >> 24, b = (value >> 16) & 0xFF, g = (value >> 8) & 0xFF, r = value & 0xFF;
        break;
    default:
        return 0;
    }
    return ((keepAlpha ? a : 0) << 24) | (r << 16) | (g << 8) | b;
}

// x and y are not checked against the lock's size. Planes, with one byte per pixel, read as 0. The
// row product is taken in 64 bits so that large bitmaps do not overflow it.
uint32_t ReadLockedPixelRGB(const BitMapLock *lock, int x, int y)
{
    auto *p = static_cast<const uint8_t *>(lock->pixels) +
              int64_t{lock->bytesPerPixel} * (x + int64_t{y} * lock->rowLength);
    switch (lock->bytesPerPixel) {
    case 2:
        return PixelFormatToARGB(*reinterpret_cast<const uint16_t *>(p), lock->pixelFormat, 0);
    case 3:
        // There is no three-byte word to load, so the bytes are joined singly: BGR24 has blue
        // first in memory, otherwise red comes first.
        if (lock->pixelFormat == PIXFMT_BGR24) return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    case 4:
        return PixelFormatToARGB(*reinterpret_cast<const uint32_t *>(p), lock->pixelFormat, 0);
    default:
        return 0;
    }
}

// ARGB32 passes through with its top byte intact, while the other 32-bit formats lose alpha to 0.
// Pixel32ToARGB follows the same rule.
uint32_t ARGBToPixel32(int format, uint32_t colour)
{
    return format == PIXFMT_ARGB32 ? colour : ARGBToPixelFormat(colour, format, 0);
}

uint32_t Pixel32ToARGB(int format, uint32_t pixel)
{
    return format == PIXFMT_ARGB32 ? pixel : PixelFormatToARGB(pixel, format, 0);
}

uint16_t RGB16ToPixel16(int format, uint16_t value)
{
    if (format == PIXFMT_RGB16) return value;
    uint32_t r = value >> 11, g = (value >> 5) & 63, b = value & 31;
    // Swapping the ends first lets one packing expression serve both channel orders.
    if (IsBGR16(format)) std::swap(r, b);
    // A 15-bit target loses the lowest green bit: pure green 0x07E0 becomes 0x03E0 in RGB15, and
    // Pixel16ToRGB16 turns that into 0x07C0.
    uint32_t v = format >= 4 ? (r << 11) | (g << 5) | b : (r << 10) | ((g >> 1) << 5) | b;
    return IsSwapped(format) ? Swap16(v) : static_cast<uint16_t>(v);
}

uint16_t Pixel16ToRGB16(int format, uint16_t pixel)
{
    if (format == PIXFMT_RGB16) return pixel;
    uint32_t v = IsSwapped(format) ? Swap16(pixel) : pixel;
    uint32_t hi, g, lo;
    if (format >= 4) {
        hi = v >> 11, g = (v >> 5) & 63, lo = v & 31;
    } else {
        // Bit 15 carries no colour here, so the top channel needs the mask that the 16-bit case
        // can do without.
        hi = (v >> 10) & 31, g = ((v >> 5) & 31) << 1, lo = v & 31;
    }
    if (IsBGR16(format)) std::swap(hi, lo);
    return static_cast<uint16_t>((hi << 11) | (g << 5) | lo);
}

// Transparency is turned into alpha by 255 - t: 0x40102030 becomes 0xBF102030, and opaque 0x00
// becomes 0xFF. A second conversion would undo the first, so a colour must pass through only once.
uint32_t ColorToAdapterARGB(uint32_t colour, int force)
{
    if (!force && !DisplayBitMaps().realAlpha()) return colour;
    uint32_t t = colour >> 24;
    return ((t == 0 ? 0xFFu : 255 - t) << 24) | (colour & 0xFFFFFF);
}
