// Fuzzes the GIF reader: arbitrary bytes opened with and without alpha, every frame read in
// order and then backwards (the restart path), and the first frame quantized as the GIF
// writer's callers do.
#include "gfx/codecs/gif.h"
#include "common/memory.h"
#include "gfx/codecs/quantize.h"
#include "kernel/vfs/vfs.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Screens are bounded by the reader at 2^28 pixels; past 2^20 a run only spends time
    // clearing memory.
    if (size >= 10 && uint32_t(data[6] | data[7] << 8) * uint32_t(data[8] | data[9] << 8) > (1u << 20))
        return 0;
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const int alpha = size > 0 ? data[size - 1] & 1 : 0;
    VfsFile *file = VfsOpenFile(reinterpret_cast<const char *>(&descriptor), VFS_READ, nullptr);
    int width = 0, height = 0, frames = 0;
    GifReader *reader = OpenGif(file, &width, &height, &frames, 0, 1, alpha);
    if (reader) {
        if (frames < 1 || width < 1 || height < 1) std::abort();
        const int limit = frames < 16 ? frames : 16;
        for (int pass = 0; pass < 2; pass++) {
            for (int k = 0; k < limit; k++) {
                int n = pass == 0 ? k : limit - 1 - k;
                int transparent = 0;
                uint32_t *pixels = GetGifFrame(reader, n, &transparent);
                if (!pixels) continue;
                if (n == 0 && pass == 0 && size_t(width) * height <= 65536) {
                    std::vector<uint8_t> indices(size_t(width) * height);
                    uint32_t palette[256];
                    int colours = 1 + data[0] % 256, key = -1;
                    if (!QuantizeARGB(pixels, 10, 4, width, height, width, indices.data(), palette, &colours,
                                      alpha ? int(pixels[0] & 0xFFFFFF) : -1, 0, data[size - 1] >> 7, &key))
                        std::abort();
                    for (uint8_t i : indices)
                        if (i >= colours) std::abort();
                }
                MemFree(pixels);
            }
        }
        FreeGifReader(reader);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
