// IFF ILBM pictures: the reader of palette, HAM, Extra-Half-Brite and 24-bit pictures and the
// 24-bit ByteRun1 writer.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct VfsFile;

ErrorCode ReadIlbm(VfsFile *file, int sizeOnly, uint32_t *sharedPalette, uint32_t penColour,
                   int transparencyWanted, int alphaWanted, int32_t *keyColour, int *width, int *height,
                   uint32_t **pixels, uint32_t **paletteCopy);
ErrorCode WriteIlbm(const char *fileName, const uint32_t *pixels, int width, int height);
