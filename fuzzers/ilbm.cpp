// Fuzzes the ILBM reader with arbitrary bytes and the caller's options taken from the
// input: pen colour, transparency and alpha wishes, and a shared palette.
#include "gfx/codecs/ilbm.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader bounds pictures at 2^28 pixels; past 2^20 a run only spends time clearing
    // memory. Any header the search may find counts.
    for (size_t i = 0; i + 16 <= size; i++) {
        if (std::memcmp(data + i, "BMHD", 4) != 0) continue;
        uint32_t w = uint32_t(data[i + 8] << 8 | data[i + 9]), h = uint32_t(data[i + 10] << 8 | data[i + 11]);
        if (w * h > (1u << 20)) return 0;
    }
    const uint8_t options = size > 0 ? data[size - 1] : 0;
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    VfsFile *file = VfsOpenFile(reinterpret_cast<const char *>(&descriptor), VFS_READ, nullptr);
    uint32_t shared[256];
    std::memset(shared, 0xFF, sizeof shared);
    if (options & 8) shared[0] = 0x123456, shared[1] = 0x654321;
    int key = 0, width = 0, height = 0;
    uint32_t *pixels = nullptr, *palette = nullptr;
    int error = ReadIlbm(file, 0, (options & 4) ? shared : nullptr, (options & 16) ? 0xFF0000 : -1,
                         options & 1, (options >> 1) & 1, &key, &width, &height, &pixels, &palette);
    if (error == 0) {
        if (!pixels || width < 1 || height < 1) std::abort();
        // Every word was written: the alpha byte of a reader without alpha is 0.
        for (size_t i = 0; i < size_t(width) * height; i++)
            if (pixels[i] >> 24) std::abort();
    } else if (pixels) {
        std::abort();
    }
    MemFree(pixels);
    MemFree(palette);
    VfsCloseFile(file);
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
