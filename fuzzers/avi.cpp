// Fuzzes the AVI reader: opening arbitrary bytes, then reading frames in and out of order
// through the index or by scanning, and past the end.
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/avi_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
    int width = 0, height = 0, frames = 0;
    if (AviAnimReader *reader = file ? OpenAviAnim(file, &width, &height, &frames) : nullptr) {
        // The frame count and the picture are bounded by the file.
        if (width <= 0 || height <= 0 || frames <= 0 || int64_t{frames} * 8 > int64_t(size)) std::abort();
        const int order[] = {0, 1, 2, 1, frames - 1, frames, 0, 3};
        for (int n : order) {
            if (uint32_t *pixels = ReadAviFrame(reader, n)) {
                uint32_t sum = 0;
                for (int64_t i = 0; i < int64_t{width} * height; i++)
                    sum += pixels[i];
                if (sum == 0x12345678u) std::abort();
                MemFree(pixels);
            }
        }
        FreeAviAnim(reader);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
