// Fuzzes the PNG reader and the sniffer with arbitrary bytes.
#include "gfx/codecs/png_codec.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzImageReader(data, size, [](VfsFile *file, int sizeOnly, int *w, int *h, uint32_t **pixels) {
        ErrorCode code = 0;
        int alpha = 0;
        ReadPng(file, sizeOnly, w, h, pixels, &alpha, &code);
        return code;
    });
}
