// Least stand-ins for the parts of gfx that are not built yet: the graphics library's Free
// function that shutdown calls (gfx.h), the colour quantizer, the GIF and ILBM codecs, the
// colour filters and the pens. Each goes when its real definition lands.
#include "gfx/gfx.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/gif.h"
#include "gfx/codecs/ilbm.h"
#include "gfx/codecs/quantize.h"
#include "gfx/draw/pens.h"
#include "gfx/filters/filters.h"
#include "kernel/errors/error_codes.h"
#include "kernel/vfs/vfs.h"

#include <cstdlib>

// Stands for the graphics library's Free function: the library does not exist yet.
void FreeGraphicsLibrary(VmState *) {}

// Stands for the colour quantizer: no palette is made.
int QuantizeARGB(const void *, int, int, int, int, int, uint8_t *, uint32_t *, int *, int32_t, int, int,
                 int *)
{
    return 0;
}

// Stands for the GIF reader: no reader; the file it takes is closed.
GifReader *OpenGif(VfsFile *file, int *, int *, int *, int, int, int)
{
    VfsCloseFile(file);
    return nullptr;
}

// Stands for the GIF reader's frames: none.
uint32_t *GetGifFrame(GifReader *, int, int *)
{
    return nullptr;
}

// Stands for the GIF reader's release: no reader exists.
void FreeGifReader(GifReader *) {}

// Stands for the GIF writer: the format is not written yet.
ErrorCode OpenGifWriter(const char *, int, int, GifWriter **)
{
    return ERR_LOADPICTURE2;
}

// Stands for the GIF writer's frames: no writer exists.
ErrorCode WriteGifFrame(GifWriter *, const uint8_t *, int, int, int, uint32_t *, int, int, int, int)
{
    return ERR_LOADPICTURE2;
}

// Stands for the GIF writer's end: no writer exists.
void CloseGifWriter(GifWriter *) {}

// Stands for the IFF ILBM reader: the format is not read yet.
ErrorCode ReadIlbm(VfsFile *, int, uint32_t *, uint32_t, int, int, int32_t *, int *, int *, uint32_t **,
                   uint32_t **)
{
    return ERR_LOADPICTURE2;
}

// Stands for the IFF ILBM writer: the format is not written yet.
ErrorCode WriteIlbm(const char *, const uint32_t *, int, int)
{
    return ERR_LOADPICTURE2;
}

// Stands for the tint filter on 32-bit pixels.
void TintPixels32(uint32_t *pixels, int x, int y, int width, int height, uint32_t colour, int level,
                  int rowLength)
{
    for (int i = 0; i < height; i++) {
        uint32_t *row = pixels + int64_t{y + i} * rowLength + x;
        for (int j = 0; j < width; j++) {
            uint32_t out = 0;
            for (int s = 0; s < 24; s += 8) {
                int c = (row[j] >> s) & 0xFF, k = (colour >> s) & 0xFF;
                out |= static_cast<uint32_t>((c + ((level * (k - c)) >> 8)) & 0xFF) << s;
            }
            row[j] = out;
        }
    }
}

// Stands for the tint filter on PIXFMT_RGB16 pixels.
void TintPixels16(uint16_t *pixels, int x, int y, int width, int height, uint16_t colour, int level,
                  int rowLength)
{
    static const int shifts[3] = {11, 5, 0}, masks[3] = {31, 63, 31};
    for (int i = 0; i < height; i++) {
        uint16_t *row = pixels + int64_t{y + i} * rowLength + x;
        for (int j = 0; j < width; j++) {
            int out = 0;
            for (int f = 0; f < 3; f++) {
                int c = (row[j] >> shifts[f]) & masks[f], k = (colour >> shifts[f]) & masks[f];
                out |= ((c + ((level * (k - c)) >> 8)) & masks[f]) << shifts[f];
            }
            row[j] = static_cast<uint16_t>(out);
        }
    }
}

// Stands for the transparent-colour mask kernel of the colour filters.
void KeyColorToMask32(const uint32_t *pixels, int width, int height, int rowLength, uint32_t key,
                      uint32_t compareMask, uint8_t *mask, int maskBytesPerRow)
{
    for (int i = 0; i < height; i++) {
        const uint32_t *row = pixels + int64_t{i} * rowLength;
        uint8_t *bits = mask + int64_t{i} * maskBytesPerRow;
        for (int j = 0; j < width; j++) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (j & 7));
            if ((row[j] & compareMask) != (key & compareMask))
                bits[j >> 3] |= bit;
            else
                bits[j >> 3] &= static_cast<uint8_t>(~bit);
        }
    }
}

// Stands for the pen's thick line: a one-pixel opaque line.
void PenThickLine(PenState *pen, int x1, int y1, int x2, int y2)
{
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    auto *base = static_cast<uint8_t *>(pen->pixels);
    for (;;) {
        uint8_t *p = base + int64_t{pen->bytesPerPixel} * (x1 + int64_t{y1} * pen->rowLength);
        if (pen->bytesPerPixel == 4)
            *reinterpret_cast<uint32_t *>(p) = pen->colourPixel;
        else if (pen->bytesPerPixel == 2)
            *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(pen->colourPixel);
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x1 += sx;
        if (e2 <= dx) err += dx, y1 += sy;
    }
}
