// The software copy, blend and fill kernels. The 32-bit ARGB paths are written so that
// the compiler can vectorise them; other formats convert at the edges.
#include "gfx/kernels/pixel_kernels.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/draw/pens.h"
#include "gfx/filters/filters.h"

#include <algorithm>
#include <cstring>

namespace
{

template <typename T> T *At(void *pixels, int x, int y, int rowLength)
{
    return static_cast<T *>(pixels) + int64_t{y} * rowLength + x;
}

template <typename T> const T *At(const void *pixels, int x, int y, int rowLength)
{
    return static_cast<const T *>(pixels) + int64_t{y} * rowLength + x;
}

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

// Mode 0 on ARGB words: 0 keeps, 255 copies, else the blend with alpha byte 0.
void BlendRowARGB(const uint32_t *__restrict in, uint32_t *__restrict out, const uint8_t *__restrict alpha,
                  int width)
{
    for (int j = 0; j < width; j++) {
        int a = alpha[j];
        uint32_t s = in[j], d = out[j];
        uint32_t blended = BlendARGB(d, s, a);
        out[j] = a == 0 ? d : (a == 255 ? s : blended);
    }
}

int Composite(int s, int d, int a, int v, int w)
{
    return std::min(255, (s * a + d * v + 127) / w);
}

} // namespace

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
    if (inStride == outStride && size_t(inStride) == rowBytes) {
        std::memmove(out, in, rowBytes * height);
        return;
    }
    // Overlapping rectangles inside one bitmap copy from the far end first.
    if (in < out && in + inStride * height > out) {
        for (int i = height - 1; i >= 0; i--)
            std::memmove(out + i * outStride, in + i * inStride, rowBytes);
        return;
    }
    for (int i = 0; i < height; i++)
        std::memmove(out + i * outStride, in + i * inStride, rowBytes);
}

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

void BlendAlphaPixels(const void *source, int sx, int sy, void *destination, int dx, int dy, int width,
                      int height, int sourceRowLength, int destinationRowLength, const uint8_t *alpha,
                      int alphaBytesPerRow, const uint8_t *secondAlpha, int secondBytesPerRow,
                      int pixelFormat, int bytesPerPixel, int mode)
{
    if ((bytesPerPixel != 2 && bytesPerPixel != 4) || mode < 0 || mode > 2 || !alpha) return;
    if (mode == 2 && !secondAlpha) return;
    for (int i = 0; i < height; i++) {
        const uint8_t *a = alpha + int64_t{sy + i} * alphaBytesPerRow + sx;
        const uint8_t *t = mode == 2 ? secondAlpha + int64_t{dy + i} * secondBytesPerRow + dx : nullptr;
        if (bytesPerPixel == 4) {
            const uint32_t *in = At<uint32_t>(source, sx, sy + i, sourceRowLength);
            uint32_t *out = At<uint32_t>(destination, dx, dy + i, destinationRowLength);
            if (mode == 0 && pixelFormat == PIXFMT_ARGB32) {
                BlendRowARGB(in, out, a, width);
                continue;
            }
            for (int j = 0; j < width; j++) {
                int A = a[j];
                if (mode == 1) {
                    if (A) out[j] = in[j];
                    continue;
                }
                if (A == 0) continue;
                if (A == 255) {
                    out[j] = in[j];
                    continue;
                }
                uint32_t s = Pixel32ToARGB(pixelFormat, in[j]), d = Pixel32ToARGB(pixelFormat, out[j]), r;
                if (mode == 0) {
                    r = BlendARGB(d, s, A);
                } else {
                    int v = (255 - A) * t[j];
                    int w = std::min(255, (A * 255 + v + 127) / 255);
                    v = (v + 127) / 255;
                    r = 0;
                    for (int shift = 0; shift < 24; shift += 8)
                        r |= static_cast<uint32_t>(
                                 Composite((s >> shift) & 0xFF, (d >> shift) & 0xFF, A, v, w))
                             << shift;
                }
                out[j] = ARGBToPixel32(pixelFormat, r & 0xFFFFFF);
            }
        } else {
            const uint16_t *in = At<uint16_t>(source, sx, sy + i, sourceRowLength);
            uint16_t *out = At<uint16_t>(destination, dx, dy + i, destinationRowLength);
            for (int j = 0; j < width; j++) {
                int A = a[j];
                if (mode == 1) {
                    if (A) out[j] = in[j];
                    continue;
                }
                if (A == 0) continue;
                if (A == 255) {
                    out[j] = in[j];
                    continue;
                }
                uint16_t s = Pixel16ToRGB16(pixelFormat, in[j]), d = Pixel16ToRGB16(pixelFormat, out[j]), r;
                if (mode == 0) {
                    r = BlendRGB16(d, s, A);
                } else {
                    int v = (255 - A) * t[j];
                    int w = std::min(255, (A * 255 + v + 127) / 255);
                    v = (v + 127) / 255;
                    int rr = Composite((s >> 11) * 8, (d >> 11) * 8, A, v, w) >> 3;
                    int gg = Composite(((s >> 5) & 63) * 4, ((d >> 5) & 63) * 4, A, v, w) >> 2;
                    int bb = Composite((s & 31) * 8, (d & 31) * 8, A, v, w) >> 3;
                    r = static_cast<uint16_t>((rr << 11) | (gg << 5) | bb);
                }
                out[j] = RGB16ToPixel16(pixelFormat, r);
            }
        }
    }
}

void FillPixelRect(void *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                   int rowLength, int pixelFormat)
{
    int bytes = PixelFormatBytes(pixelFormat);
    if ((bytes != 2 && bytes != 4) || width <= 0) return;
    if (level != 255) {
        if (bytes == 4)
            TintPixels32(static_cast<uint32_t *>(pixels), x, y, width, height, colour, level, rowLength);
        else
            TintPixels16(static_cast<uint16_t *>(pixels), x, y, width, height,
                         static_cast<uint16_t>(ARGBToPixelFormat(colour, PIXFMT_RGB16, 0)), level, rowLength);
        return;
    }
    uint32_t value = ARGBToPixelFormat(colour, pixelFormat, 0);
    for (int i = 0; i < height; i++) {
        if (bytes == 4)
            std::fill_n(At<uint32_t>(pixels, x, y + i, rowLength), width, value);
        else
            std::fill_n(At<uint16_t>(pixels, x, y + i, rowLength), width, static_cast<uint16_t>(value));
    }
}

void DrawPixelLine(void *pixels, int x1, int y1, int x2, int y2, uint32_t colour, int opacity,
                   int pixelFormat, int rowLength)
{
    PenState pen{};
    pen.pixels = pixels;
    pen.rowLength = rowLength;
    pen.bytesPerPixel = PixelFormatBytes(pixelFormat);
    pen.pixelFormat = pixelFormat;
    pen.colourARGB = colour;
    pen.colourPixel = ARGBToPixelFormat(colour, pixelFormat, 0);
    pen.coverage = opacity;
    pen.penAlpha = 255;
    pen.thickness = 1;
    pen.red = (colour >> 16) & 0xFF;
    pen.green = (colour >> 8) & 0xFF;
    pen.blue = colour & 0xFF;
    PenThickLine(&pen, x1, y1, x2, y2);
}
