// IFF ILBM pictures: 1 to 8 bitplanes through a colour map (with HAM6, HAM8 and
// Extra-Half-Brite) and 24-bit pictures, raw or ByteRun1; the writer stores any ARGB buffer
// as a 24-plane ByteRun1 picture.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;

// Reads a picture as 0x00RRGGBB words (alpha byte 0). The shared palette (256 words) receives
// the picture's palette when its entry 0 is 0xFFFFFFFF, else its entries before the first
// 0xFFFFFFFF replace the picture's. The palette copy (MemAlloc, 1,024 bytes) is given for
// palette pictures of up to 8 planes, not HAM. 1358 for a file that is no picture this
// reader can decode, 1000 without memory.
ErrorCode ReadIlbm(VfsFile *file, int sizeOnly, uint32_t *sharedPalette, int penColour,
                   int transparencyWanted, int alphaWanted, int *keyColour, int *width, int *height,
                   uint32_t **pixels, uint32_t **paletteCopy);
// Writes a 24-plane ByteRun1 ILBM. 1052 when the file cannot be created (the error string is
// then the file name), 1005 on a short write, 1530 when closing fails, 1055 for a size that
// the format cannot hold.
ErrorCode WriteIlbm(const char *fileName, const uint32_t *pixels, int width, int height);

// ---- Kernels ----------------------------------------------------------------------------

// 1 when the tag is found; the file then stands behind it. Never searches past "BODY"
// unless that is the tag.
int FindIffChunk(VfsFile *file, const char *tag);
// Bytes per plane row: rows padded to 16 pixels.
inline int IlbmRowBytes(int width)
{
    return ((width + 15) / 16) * 2;
}
// Read a body into the planar buffer: up to 8 planes plane after plane (plane p, row y at
// (p x height + y) x row bytes), 24 planes interleaved (row y, plane p at (y x 24 + p) x row
// bytes). At most bodyLength bytes are taken. 1, or 0 when the body is short.
int ReadIlbmBodyRaw(VfsFile *file, uint8_t *planar, int64_t bodyLength, int width, int height, int planes,
                    int masking);
int ReadIlbmBodyByteRun1(VfsFile *file, uint8_t *planar, int64_t bodyLength, int width, int height,
                         int planes, int masking);
// Up to 8 planes: one index byte per pixel into zeroed output (output row bytes 0: width).
// 24 planes: one 0x00RRGGBB word per pixel.
void PlanarToChunky(const uint8_t *planar, int width, int height, int planes, int rowBytes, void *output,
                    int outputRowBytes);
void DecodeHam6(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height);
void DecodeHam8(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height);
void PaletteToARGB(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height);
// Packs one row; returns the packed length. The output holds at least n + (n + 127) / 128.
size_t PackByteRun1(const uint8_t *in, size_t n, uint8_t *out);
