// Fuzzes the BMP reader and the sniffer with arbitrary bytes.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzImageReader(data, size, [](VfsFile *file, int sizeOnly, int *w, int *h, uint32_t **pixels) {
        return ReadBmp(file, sizeOnly, w, h, pixels);
    });
}
