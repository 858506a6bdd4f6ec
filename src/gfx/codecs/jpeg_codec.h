// JPEG pictures to ARGB buffers and back, over libjpeg; errors come back to the caller.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>

struct OsImageData;
struct VfsFile;

struct JpegOutput {
    uint8_t *data;
    size_t size;
};

struct JpegWriteRequest {
    const uint32_t *pixels;
    int bytesPerRow;
    int width;
    int height;
    int quality;        // 0 to 100
    int byteOrder;      // 0 ARGB words; 1 bytes B, G, R, A
    JpegOutput *output; // out, freed with FreeJpegOutput
    uint8_t *data;      // out: output->data
    size_t size;        // out: output->size
    ErrorCode error;    // out
};

// Reads a JPEG from the file: 0, 1000 or 1358. Orientation is the Exif value (1 to 8; others
// count as 1); the size-only case reports the size as the orientation turns it.
ErrorCode ReadJpeg(VfsFile *file, int sizeOnly, int orientation, int *width, int *height, uint32_t **pixels);
// Decodes a JPEG held in memory straight into the caller's ARGB words, rowLength words from
// row to row (at least the width), as ReadJpeg does an upright picture: 0, 1000 or 1358. A
// picture of another size than width x height is refused before a pixel is written; after
// another failure the pixels are undefined.
ErrorCode ReadJpegInto(const void *data, size_t size, int width, int height, uint32_t *pixels, int rowLength);
// Compresses into memory that grows as needed; the error is 1000 when memory runs out and
// 1315 when the library refuses the picture.
void SaveJpeg(JpegWriteRequest *request);
void FreeJpegOutput(JpegOutput *output);
// Compresses straight into an open file (the request's output fields are not used): 0, 1000,
// 1315, or 1005 when the file takes fewer bytes than written.
ErrorCode WriteJpeg(VfsFile *file, const JpegWriteRequest *request);
// The platform's image encoder (OsImageEncodeUpcalls.encodeJpeg): the JPEG bytes into *out.
int EncodeJpegToMemory(const uint32_t *argb, int width, int height, int bytesPerRow, int quality,
                       OsImageData *out);
