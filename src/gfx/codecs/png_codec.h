// PNG pictures to ARGB buffers and back, over libpng; errors come back to the caller.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>

struct OsImageData;
struct VfsFile;

struct PngWriteRequest {
    const char *fileName;   // none: into memory
    const uint32_t *pixels; // ARGB words
    int bytesPerRow;
    int width;
    int height;
    int hasAlpha;
    ErrorCode error; // out
    uint8_t *data;   // out without a file name: MemAlloc'd bytes
    size_t size;     // out
};

// 0 with a new ARGB buffer (MemAlloc; none in the size-only case), else 1000 or 1358.
void ReadPng(VfsFile *file, int sizeOnly, int *width, int *height, uint32_t **pixels, int *hasAlpha,
             ErrorCode *error);
// Opens, writes and closes the named file, or without a name fills data and size; the outcome
// lands in the request's error (1000 when memory runs out).
void SavePng(PngWriteRequest *request);
// The platform's image encoder (OsImageEncodeUpcalls.encodePng): the PNG bytes into *out.
int EncodePngToMemory(const uint32_t *argb, int width, int height, int bytesPerRow, int alpha,
                      OsImageData *out);
