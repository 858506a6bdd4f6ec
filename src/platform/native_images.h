// The Os layer's image codecs: decoding the formats the built-in readers do not know, and
// encoding PNG and JPEG.
#pragma once

#include <cstddef>
#include <cstdint>

struct VfsFile;

// Decodes the open file (rewound) with the system's image decoders into 32-bit ARGB
// (MemAlloc-free with OsFreeImagePixels): 0, 1000 or 1358. Pixels stay untouched in the
// size-only case; the key colour is always -1. The palette arguments are not used here.
int OsLoadImage(VfsFile *file, const char *fileName, const char *adapter, int sizeOnly,
                uint32_t *sharedPalette, uint32_t penColour, int keyWanted, uint32_t **pixels,
                uint32_t **paletteCopy, int32_t *key, int *width, int *height, int *hasAlpha, int reserved);
void OsFreeImagePixels(uint32_t *pixels);
// Decodes a memory block (not copied) as OsLoadImage does a file.
int OsLoadImageFromMemory(const void *data, size_t length, uint32_t **pixels, int *width, int *height,
                          int *hasAlpha);

enum : int { OS_IMAGE_PNG = 0, OS_IMAGE_JPEG = 1 };
// Encoded image bytes, MemAlloc'd.
struct OsImageData {
    uint8_t *bytes;
    size_t size;
};
// Encodes ARGB pixels (alpha byte used only with the alpha flag) into the file at the path
// (runtime encoding) or, without a path, into *out. 0, 1000, 1277 (PNG) or 1315 (JPEG).
int OsEncodeImage(const char *path, const uint32_t *argb, int width, int height, int bytesPerRow, int format,
                  int alpha, int quality, OsImageData *out);
// The runtime's own encoders that OsEncodeImage uses, filled at start-up by
// InstallUpcalls (src/player/). Both fill *out: 0, 1000, or the format's own error
// code.
struct OsImageEncodeUpcallRecord {
    int (*encodePng)(const uint32_t *argb, int width, int height, int bytesPerRow, int alpha,
                     OsImageData *out);
    int (*encodeJpeg)(const uint32_t *argb, int width, int height, int bytesPerRow, int quality,
                      OsImageData *out);
};
extern OsImageEncodeUpcallRecord OsImageEncodeUpcalls;
