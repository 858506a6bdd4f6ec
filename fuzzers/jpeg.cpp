// Fuzzes the JPEG reader (every Exif orientation) and the sniffer with arbitrary bytes.
#include "gfx/codecs/jpeg_codec.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int orientation = size ? data[size - 1] % 9 : 1;
    return FuzzImageReader(data, size,
                           [orientation](VfsFile *file, int sizeOnly, int *w, int *h, uint32_t **pixels) {
                               return ReadJpeg(file, sizeOnly, orientation, w, h, pixels);
                           });
}
