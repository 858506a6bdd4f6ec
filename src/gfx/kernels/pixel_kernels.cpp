// The software copy, blend and fill kernels. The 32-bit ARGB paths are written so that
// the compiler can vectorise them; other formats convert at the edges.
#include "gfx/kernels/pixel_kernels.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/draw/pens.h"
#include "gfx/filters/filters.h"
#include "gfx/kernels/alpha_rows.h"
#include "gfx/kernels/kernel_dispatch.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace
{

// The row length counts elements of T, not bytes, so the template argument has to match the pixel
// size of the picture. The row product is taken in 64 bits because y times the row length can pass
// the range of int in a large picture.
template <typename T> T *At(void *pixels, int x, int y, int rowLength)
{
    return static_cast<T *>(pixels) + int64_t{y} * rowLength + x;
}

template <typename T> const T *At(const void *pixels, int x, int y, int rowLength)
{
    return static_cast<const T *>(pixels) + int64_t{y} * rowLength + x;
}

// The mask is addressed by source coordinates, not by the position inside the rectangle: row sy +
// i, column sx + j, with the leftmost pixel in the top bit of each byte. Column 10 is therefore
// bit 0x20 of byte 1. Destination pixels whose bit is clear keep their value.
template <typename T>
void CopyMaskedRows(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                    int height, int sourceRowLength, int destinationRowLength, const uint8_t *mask,
                    int maskBytesPerRow)
{
    for (int i = 0; i < height; i++) {
        const T *in = At<T>(source, sx, sy + i, sourceRowLength);
        T *out = At<T>(destination, dx, dy + i, destinationRowLength);
        const uint8_t *bits = mask + int64_t{sy + i} * maskBytesPerRow;
        int j = 0;
        // Leading pixels up to a byte boundary of the mask, then whole mask bytes.
        for (; j < width && ((sx + j) & 7); j++)
            if (bits[(sx + j) >> 3] & (0x80 >> ((sx + j) & 7))) out[j] = in[j];
        // Here sx + j is a multiple of 8 or the row is done, so one mask byte covers exactly the
        // pixels j to j + 7. With sx = 5 and width = 20 the first loop takes j = 0 to 2, this one
        // starts at 3 and 11, and the last loop takes j = 19.
        for (; j + 8 <= width; j += 8) {
            uint8_t m = bits[(sx + j) >> 3];
            if (m == 0xFF) {
                std::memcpy(out + j, in + j, 8 * sizeof(T));
            } else if (m) {
                for (int k = 0; k < 8; k++)
                    if (m & (0x80 >> k)) out[j + k] = in[j + k];
            }
        }
        for (; j < width; j++)
            if (bits[(sx + j) >> 3] & (0x80 >> ((sx + j) & 7))) out[j] = in[j];
    }
}

// floor(A x (S - D) / 256) + D on 16-bit lanes without leaving 16 bits: with P = A x S
// and Q = A x D (both below 65536), the floor is (P >> 8) - (Q >> 8) - (low byte of P <
// low byte of Q).
inline __m128i BlendLanes(__m128i d, __m128i s, __m128i a)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    // A product is at most 255 x 255 = 65025, so the low 16 bits hold all of it when read as
    // unsigned. That is why the shifts below must be the logical ones.
    __m128i p = _mm_mullo_epi16(s, a), q = _mm_mullo_epi16(d, a);
    // The comparison is signed, which is right here because both sides are masked to 0..255. A
    // true lane is -1, so adding it takes one off. With s = 20, d = 10, a = 100: P = 2000 (7, low
    // byte 208), Q = 1000 (3, low byte 232), so the result is 10 + 7 - 3 - 1 = 13, the same as 10
    // + floor(1000 / 256).
    __m128i borrow = _mm_cmplt_epi16(_mm_and_si128(p, low), _mm_and_si128(q, low));
    __m128i r = _mm_sub_epi16(_mm_add_epi16(d, _mm_srli_epi16(p, 8)), _mm_srli_epi16(q, 8));
    return _mm_add_epi16(r, borrow);
}

// Four ARGB pixels blended by four alpha bytes (0 keeps, 255 copies, else the blend with
// alpha byte 0).
inline __m128i Blend4(__m128i d, __m128i s, uint32_t alphas)
{
    const __m128i zero = _mm_setzero_si128();
    // The lowest byte of alphas belongs to the first pixel. Doubling bytes and then words turns it
    // into four equal bytes, so the 32-bit comparisons below can test a whole pixel's alpha at
    // once.
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(alphas));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a); // each alpha in its pixel's four bytes
    __m128i lo =
        BlendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(a, zero));
    __m128i hi =
        BlendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(a, zero));
    // Each lane is back in 0..255, so the saturating pack changes no value, and it restores the
    // pixel order that the low and high unpacking split.
    __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
    // Both ends need their own selection. The blend at 255 falls short of the source (s = 255 over
    // d = 0 gives 254), and the mask above has cleared the alpha byte, which a kept or copied
    // pixel must retain.
    __m128i isZero = _mm_cmpeq_epi32(a, zero), isFull = _mm_cmpeq_epi32(a, _mm_set1_epi32(-1));
    blended = _mm_or_si128(_mm_and_si128(isZero, d), _mm_andnot_si128(isZero, blended));
    return _mm_or_si128(_mm_and_si128(isFull, s), _mm_andnot_si128(isFull, blended));
}

} // namespace

// The output may be the very row passed as under, which is how BlendAlphaPixels calls it in place.
// Alpha bytes are looked at eight at a time, so fully clear and fully opaque stretches cost a copy
// at most.
void BlendRowARGBOver(const uint32_t *in, const uint32_t *under, uint32_t *out, const uint8_t *alpha,
                      int width)
{
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        uint64_t run;
        std::memcpy(&run, alpha + j, 8);
        if (run == 0 || run == ~uint64_t{0}) {
            const uint32_t *from = run ? in : under;
            // When blending in place a clear run is already where it belongs. The test also keeps
            // memcpy from being given the same memory as source and destination.
            if (from != out) std::memcpy(out + j, from + j, 32);
            continue;
        }
        for (int k = 0; k < 8; k += 4) {
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(under + j + k));
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j + k));
            // On this little-endian processor the low half of run holds the alphas of pixels 0 to
            // 3; for k = 4 the shift by 32 brings down those of pixels 4 to 7.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j + k),
                             Blend4(d, s, static_cast<uint32_t>(run >> (k * 8))));
        }
    }
    // The last pixels, up to seven, make the same three-way choice as Blend4, so alpha 0 and 255
    // carry the whole pixel over, its alpha byte included.
    for (; j < width; j++) {
        int a = alpha[j];
        out[j] = a == 255 ? in[j] : a ? BlendARGB(under[j], in[j], a) : under[j];
    }
}

namespace
{

// Plain cached 16-byte stores: the image stays in the cache for what draws next.
void FillRow32(uint32_t *row, int width, uint32_t value)
{
    int j = 0;
    // The aligned stores below fault on an address that is not a multiple of 16. For a row aligned
    // to its pixels this takes at most three steps.
    for (; j < width && (reinterpret_cast<uintptr_t>(row + j) & 15); j++)
        row[j] = value;
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    // Each round writes 64 bytes, which leaves up to 15 pixels for the loop after it.
    for (; j + 16 <= width; j += 16) {
        auto *p = reinterpret_cast<__m128i *>(row + j);
        _mm_store_si128(p, v), _mm_store_si128(p + 1, v), _mm_store_si128(p + 2, v),
            _mm_store_si128(p + 3, v);
    }
    for (; j < width; j++)
        row[j] = value;
}

// Streaming 16-byte stores, which bypass the cache.
void StreamRow32(uint32_t *row, int width, uint32_t value)
{
    int j = 0;
    // Streaming stores demand 16-byte alignment as well. No fence is issued here: StreamPixelRect
    // does it once after its last row.
    for (; j < width && (reinterpret_cast<uintptr_t>(row + j) & 15); j++)
        row[j] = value;
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; j + 16 <= width; j += 16) {
        auto *p = reinterpret_cast<__m128i *>(row + j);
        _mm_stream_si128(p, v), _mm_stream_si128(p + 1, v), _mm_stream_si128(p + 2, v),
            _mm_stream_si128(p + 3, v);
    }
    for (; j < width; j++)
        row[j] = value;
}

// One channel of the second alpha mode: the source by its alpha a, the destination by the
// part v that the destination's own alpha keeps, over their sum w.
int CompositeChannel(int s, int d, int a, int v, int w)
{
    // The divisor cannot be 0: BlendAlphaRow comes here with alpha 1 to 254, and its w is at least
    // that alpha. The limit keeps the result within a byte where w is small.
    return std::min(255, (s * a + d * v + 127) / w);
}

// The two pixel sizes seen alike: a pixel's blend form (ARGB, or 5:6:5 RGB) and back, the
// blend, and the second alpha mode's composite, channel by channel.
struct Pixels32 {
    using Pixel = uint32_t;
    static uint32_t Unpack(int format, uint32_t pixel) { return Pixel32ToARGB(format, pixel); }
    static uint32_t Pack(int format, uint32_t colour) { return ARGBToPixel32(format, colour); }
    static uint32_t Blend(uint32_t d, uint32_t s, int a) { return BlendARGB(d, s, a); }
    // The loop covers the three colour bytes and leaves the top byte 0 for Pack to deal with.
    static uint32_t Composite(uint32_t s, uint32_t d, int a, int v, int w)
    {
        uint32_t r = 0;
        for (int shift = 0; shift < 24; shift += 8)
            r |= static_cast<uint32_t>(CompositeChannel((s >> shift) & 0xFF, (d >> shift) & 0xFF, a, v, w))
                 << shift;
        return r;
    }
};

struct Pixels16 {
    using Pixel = uint16_t;
    static uint16_t Unpack(int format, uint16_t pixel) { return Pixel16ToRGB16(format, pixel); }
    static uint16_t Pack(int format, uint16_t colour) { return RGB16ToPixel16(format, colour); }
    static uint16_t Blend(uint16_t d, uint16_t s, int a) { return BlendRGB16(d, s, a); }
    // The fields are scaled up to the 0..255 range by 8, 4 and 8, so that CompositeChannel serves
    // both pixel sizes. Its limit of 255 shifts back to 31 or 63 at most, so no field can spill
    // into its neighbour.
    static uint16_t Composite(uint16_t s, uint16_t d, int a, int v, int w)
    {
        int rr = CompositeChannel((s >> 11) * 8, (d >> 11) * 8, a, v, w) >> 3;
        int gg = CompositeChannel(((s >> 5) & 63) * 4, ((d >> 5) & 63) * 4, a, v, w) >> 2;
        int bb = CompositeChannel((s & 31) * 8, (d & 31) * 8, a, v, w) >> 3;
        return static_cast<uint16_t>((rr << 11) | (gg << 5) | bb);
    }
};

// A row of BlendAlphaPixels: mode 0 blends by the alpha bytes a, 1 copies where they are not
// 0, 2 also weighs the destination by its own alpha bytes t.
template <typename P>
void BlendAlphaRow(typename P::Pixel *out, const typename P::Pixel *in, const uint8_t *a, const uint8_t *t,
                   int width, int pixelFormat, int mode)
{
    for (int j = 0; j < width; j++) {
        const int A = a[j];
        // In this mode the alpha is a plain yes or no: a value of 1 copies the pixel as completely
        // as 255 does.
        if (mode == 1) {
            if (A) out[j] = in[j];
            continue;
        }
        // Alpha 0 and 255 are settled before any conversion, so these pixels do not make the trip
        // through Unpack and Pack. In mode 2 this also means that t has no say where the source is
        // opaque.
        if (A == 0) continue;
        if (A == 255) {
            out[j] = in[j];
            continue;
        }
        const typename P::Pixel s = P::Unpack(pixelFormat, in[j]), d = P::Unpack(pixelFormat, out[j]);
        if (mode == 0) {
            out[j] = P::Pack(pixelFormat, P::Blend(d, s, A));
            continue;
        }
        // The destination's weight is first kept at 255 times its size, and w must be worked out
        // from it before the next line but one scales it down. For A = 128 and t = 128: v = 127 x
        // 128 = 16256, w = 49023 / 255 = 192, then v = 16383 / 255 = 64, so the two weights add up
        // to w.
        int v = (255 - A) * t[j];
        const int w = std::min(255, (A * 255 + v + 127) / 255);
        v = (v + 127) / 255;
        out[j] = P::Pack(pixelFormat, P::Composite(s, d, A, v, w));
    }
}

// A row of BlendColourThroughAlpha: value (a pixel) blended in by the coverage bytes.
template <typename P>
void BlendColourRow(typename P::Pixel *out, const uint8_t *a, int width, typename P::Pixel value,
                    int pixelFormat)
{
    // The colour is the same for the whole row, so it is unpacked once. Full coverage stores value
    // itself, already in the picture's format.
    const typename P::Pixel s = P::Unpack(pixelFormat, value);
    for (int j = 0; j < width; j++) {
        const int A = a[j];
        if (A == 255)
            out[j] = value;
        else if (A)
            out[j] = P::Pack(pixelFormat, P::Blend(P::Unpack(pixelFormat, out[j]), s, A));
    }
}

} // namespace

// Coordinates and row lengths are in pixels and are turned into bytes here, so one body serves
// both pixel sizes. Source and destination may be the same bitmap.
void CopyPixelRect(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                   int height, int sourceRowLength, int destinationRowLength, int bytesPerPixel)
{
    if ((bytesPerPixel != 2 && bytesPerPixel != 4) || width <= 0) return;
    auto *in = static_cast<const uint8_t *>(source) + (int64_t{sy} * sourceRowLength + sx) * bytesPerPixel;
    auto *out =
        static_cast<uint8_t *>(destination) + (int64_t{dy} * destinationRowLength + dx) * bytesPerPixel;
    size_t rowBytes = size_t(width) * bytesPerPixel;
    int64_t inStride = int64_t{sourceRowLength} * bytesPerPixel,
            outStride = int64_t{destinationRowLength} * bytesPerPixel;
    // Rows that fill their whole stride in both pictures lie back to back, so one move takes the
    // rectangle. Being a memmove, it also copes with overlap.
    if (inStride == outStride && size_t(inStride) == rowBytes) {
        std::memmove(out, in, rowBytes * height);
        return;
    }
    // Overlapping rectangles inside one bitmap copy from the far end first.
    if (in < out && in + inStride * height > out) {
        // The destination starts inside the source. Moving a rectangle down by one row from the
        // top would overwrite row 1 before it was read; from the bottom each row is read first.
        // Overlap within a row is left to memmove.
        for (int i = height - 1; i >= 0; i--)
            std::memmove(out + i * outStride, in + i * inStride, rowBytes);
        return;
    }
    for (int i = 0; i < height; i++)
        std::memmove(out + i * outStride, in + i * inStride, rowBytes);
}

// Copies several column pieces of the same rows in one pass over the picture. A piece keeps its
// own x in the source and lands offsetX further right and offsetY further down. The pieces go
// through memcpy, so source and destination must not overlap.
void CopyPixelColumns(const void *source, void *destination, const BitMapSpan *spans, int count, int sy,
                      int height, int offsetX, int offsetY, int sourceRowLength, int destinationRowLength,
                      int bytesPerPixel)
{
    if (bytesPerPixel != 2 && bytesPerPixel != 4) return;
    const int64_t inStride = int64_t{sourceRowLength} * bytesPerPixel,
                  outStride = int64_t{destinationRowLength} * bytesPerPixel;
    auto *in = static_cast<const uint8_t *>(source) + int64_t{sy} * inStride;
    auto *out = static_cast<uint8_t *>(destination) + (int64_t{sy} + offsetY) * outStride +
                int64_t{offsetX} * bytesPerPixel;
    for (int i = 0; i < height; i++, in += inStride, out += outStride)
        for (int j = 0; j < count; j++) {
            // This has to come before the conversion to size_t, where a negative width would
            // become a huge count.
            if (spans[j].width <= 0) continue;
            const int64_t at = int64_t{spans[j].x} * bytesPerPixel;
            const size_t bytes = size_t(spans[j].width) * bytesPerPixel;
            // Narrow columns are the common case: a call per piece and row would cost more
            // than the copy.
            if (bytes > 32) {
                std::memcpy(out + at, in + at, bytes);
                continue;
            }
            // The copies of fixed size compile to plain moves. The byte count is even, since a
            // pixel has 2 or 4 bytes, so 8, 4 and 2 reach every size: seven 16-bit pixels are 14 =
            // 8 + 4 + 2.
            size_t k = 0;
            for (; k + 8 <= bytes; k += 8)
                std::memcpy(out + at + k, in + at + k, 8);
            if (k + 4 <= bytes) std::memcpy(out + at + k, in + at + k, 4), k += 4;
            if (k < bytes) std::memcpy(out + at + k, in + at + k, 2);
        }
}

// Picks the element type by pixel size; a size other than 2 or 4 bytes copies nothing.
void CopyPixelRectMasked(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                         int height, int sourceRowLength, int destinationRowLength, const uint8_t *mask,
                         int maskBytesPerRow, int bytesPerPixel)
{
    if (bytesPerPixel == 4)
        CopyMaskedRows<uint32_t>(source, sx, sy, destination, dx, dy, width, height, sourceRowLength,
                                 destinationRowLength, mask, maskBytesPerRow);
    else if (bytesPerPixel == 2)
        CopyMaskedRows<uint16_t>(source, sx, sy, destination, dx, dy, width, height, sourceRowLength,
                                 destinationRowLength, mask, maskBytesPerRow);
}

// The two alpha planes follow different pictures: alpha is read at the source position (sx, sy),
// secondAlpha at the destination position (dx, dy). The result is written over the destination.
void BlendAlphaPixels(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                      int height, int sourceRowLength, int destinationRowLength, const uint8_t *alpha,
                      int alphaBytesPerRow, const uint8_t *secondAlpha, int secondBytesPerRow,
                      int pixelFormat, int bytesPerPixel, int mode)
{
    if ((bytesPerPixel != 2 && bytesPerPixel != 4) || mode < 0 || mode > 2 || !alpha) return;
    if (mode == 2 && !secondAlpha) return;
    // Asked once, so that the rows of one call all take the same kernel even if a test switches it
    // meanwhile.
    const bool wide = KernelsUseAvx2();
    for (int i = 0; i < height; i++) {
        const uint8_t *a = alpha + int64_t{sy + i} * alphaBytesPerRow + sx;
        const uint8_t *t = mode == 2 ? secondAlpha + int64_t{dy + i} * secondBytesPerRow + dx : nullptr;
        if (bytesPerPixel == 2) {
            BlendAlphaRow<Pixels16>(At<uint16_t>(destination, dx, dy + i, destinationRowLength),
                                    At<uint16_t>(source, sx, sy + i, sourceRowLength), a, t, width,
                                    pixelFormat, mode);
            continue;
        }
        const uint32_t *in = At<uint32_t>(source, sx, sy + i, sourceRowLength);
        uint32_t *out = At<uint32_t>(destination, dx, dy + i, destinationRowLength);
        // Only the plain blend of this format has row kernels that work on the pixels as they are;
        // other modes and formats need the conversions in BlendAlphaRow.
        if (mode == 0 && pixelFormat == PIXFMT_ARGB32) {
            if (wide)
                BlendRowAvx2(out, in, a, width);
            else
                BlendRowARGBOver(in, out, out, a, width);
            continue;
        }
        BlendAlphaRow<Pixels32>(out, in, a, t, width, pixelFormat, mode);
    }
}

void MixPixelRect32(uint32_t *out, int outRowLength, const uint32_t *under, int underRowLength,
                    const uint32_t *over, int overRowLength, int width, int height, int level)
{
    if (width <= 0) return;
    // The AVX2 row is given levels of 0..255 only; anything else goes through BlendARGB pixel by
    // pixel.
    const bool wide = KernelsUseAvx2() && level >= 0 && level <= 255;
    for (int i = 0; i < height; i++) {
        uint32_t *o = out + int64_t{i} * outRowLength;
        const uint32_t *u = under + int64_t{i} * underRowLength, *v = over + int64_t{i} * overRowLength;
        if (wide) {
            MixRowAvx2(o, u, v, width, level);
            continue;
        }
        // No restrict: the output may be an input. The compiler still vectorises the row.
        for (int j = 0; j < width; j++)
            o[j] = BlendARGB(u[j], v[j], level);
    }
}

// Coverage belongs to the rectangle, not to the picture: its first byte is for the pixel (x, y),
// whereas BlendAlphaPixels offsets its alpha by the source position.
void BlendColourThroughAlpha(void *pixels, int x, int y, int width, int height, int rowLength,
                             const uint8_t *coverage, int coverageBytesPerRow, uint32_t colour,
                             int pixelFormat)
{
    const int bytes = PixelFormatBytes(pixelFormat);
    if ((bytes != 2 && bytes != 4) || width <= 0) return;
    const uint32_t value = ARGBToPixelFormat(colour, pixelFormat, 0);
    const bool rows = bytes == 4 && pixelFormat == PIXFMT_ARGB32 && KernelsUseAvx2();
    for (int i = 0; i < height; i++) {
        const uint8_t *a = coverage + int64_t{i} * coverageBytesPerRow;
        if (rows)
            BlendColourRowAvx2(At<uint32_t>(pixels, x, y + i, rowLength), a, width, value);
        else if (bytes == 4)
            BlendColourRow<Pixels32>(At<uint32_t>(pixels, x, y + i, rowLength), a, width, value, pixelFormat);
        else
            BlendColourRow<Pixels16>(At<uint16_t>(pixels, x, y + i, rowLength), a, width,
                                     static_cast<uint16_t>(value), pixelFormat);
    }
}

// Takes the pixels as one unbroken run, so a picture with padding between its rows has that
// padding cleared too if it is counted in.
void ClearAlphaBytes(uint32_t *pixels, int64_t count)
{
    if (KernelsUseAvx2()) {
        ClearAlphaRowAvx2(pixels, count);
        return;
    }
    for (int64_t i = 0; i < count; i++)
        pixels[i] &= 0x00FFFFFF;
}

void FillPixelRect(void *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                   int rowLength, int pixelFormat)
{
    int bytes = PixelFormatBytes(pixelFormat);
    if ((bytes != 2 && bytes != 4) || width <= 0) return;
    // A level of 255 is a plain store and falls through to the fill below; every other level, 0
    // included, is handed to the tint functions, which need the old pixels.
    if (level != 255) {
        if (bytes == 4)
            TintPixels32(static_cast<uint32_t *>(pixels), x, y, width, height, colour, level, rowLength,
                         pixelFormat);
        else
            TintPixels16(static_cast<uint16_t *>(pixels), x, y, width, height,
                         static_cast<uint16_t>(ARGBToPixelFormat(colour, PIXFMT_RGB16, 0)), level, rowLength,
                         pixelFormat);
        return;
    }
    // Converted once for the rectangle, so the row loops store a finished pixel.
    uint32_t value = ARGBToPixelFormat(colour, pixelFormat, 0);
    for (int i = 0; i < height; i++) {
        if (bytes == 4)
            FillRow32(At<uint32_t>(pixels, x, y + i, rowLength), width, value);
        else
            std::fill_n(At<uint16_t>(pixels, x, y + i, rowLength), width, static_cast<uint16_t>(value));
    }
}

void StreamPixelRect(void *pixels, int x, int y, int width, int height, uint32_t colour, int rowLength,
                     int pixelFormat)
{
    // There is no streaming row for other pixel sizes, so these take the cached fill at full
    // level.
    if (PixelFormatBytes(pixelFormat) != 4 || width <= 0) {
        FillPixelRect(pixels, x, y, width, height, colour, 255, rowLength, pixelFormat);
        return;
    }
    const uint32_t value = ARGBToPixelFormat(colour, pixelFormat, 0);
    for (int i = 0; i < height; i++)
        StreamRow32(At<uint32_t>(pixels, x, y + i, rowLength), width, value);
    // The stores are weakly ordered: whoever reads the pixels next must see them all.
    _mm_sfence();
}

// Unlike the other kernels here, this one takes its strides in bytes, hence the casts. They are
// signed 64-bit values, so a negative stride walks a picture upwards from its last row.
void CopyOpaqueWindowRect32(const uint32_t *source, int64_t sourceStride, uint32_t *destination,
                            int64_t destinationStride, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // Below about a megabyte the rectangle fits the cache and cached stores are cheaper.
    const bool stream = int64_t{width} * height >= (int64_t{1} << 18);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < height; i++) {
        const auto *in =
            reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(source) + i * sourceStride);
        auto *out =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(destination) + i * destinationStride);
        int j = 0;
        if (stream) {
            // Only the destination is brought to a 16-byte boundary. The source may then be off
            // it, which is why it is read with unaligned loads.
            for (; j < width && (reinterpret_cast<uintptr_t>(out + j) & 15); j++)
                out[j] = in[j] | 0xFF000000u;
            for (; j + 4 <= width; j += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j));
                _mm_stream_si128(reinterpret_cast<__m128i *>(out + j), _mm_or_si128(v, opaque));
            }
        }
        // This finishes a streamed row, or does the entire row when the rectangle is below the
        // limit, since j is then still 0.
        for (; j < width; j++)
            out[j] = in[j] | 0xFF000000u;
    }
    // The stores are weakly ordered: whoever reads the pixels next must see them all.
    if (stream) _mm_sfence();
}

void DrawPixelLine(void *pixels, int x1, int y1, int x2, int y2, uint32_t colour, int opacity,
                   int pixelFormat, int rowLength, int width, int height)
{
    // The braces initialise the whole state, so a field not set below does not hold a leftover
    // value from the stack. The state lives for this one call.
    PenState pen{};
    pen.pixels = pixels;
    pen.rowLength = rowLength;
    pen.bytesPerPixel = PixelFormatBytes(pixelFormat);
    pen.pixelFormat = pixelFormat;
    // The colour goes in three forms: as ARGB, as a finished pixel of the picture's format, and
    // further down split into channels, where 0x00FF8040 gives 255, 128 and 64. The opacity
    // travels as the coverage, while the pen's own alpha stays full.
    pen.colourARGB = colour;
    pen.colourPixel = ARGBToPixelFormat(colour, pixelFormat, 0);
    pen.coverage = opacity;
    pen.penAlpha = 255;
    pen.thickness = 1;
    pen.width = width;
    pen.height = height;
    pen.red = (colour >> 16) & 0xFF;
    pen.green = (colour >> 8) & 0xFF;
    pen.blue = colour & 0xFF;
    PenThickLine(&pen, x1, y1, x2, y2);
}
