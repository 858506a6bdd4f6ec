// Fuzzes the IFF ANIM reader: opening arbitrary bytes in both deinterlace modes with and
// without load-transparency, then reading frames forwards, backwards and past the end.
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_file.h"
#include "media/anim/iff_anim.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    const int mode = size ? data[size - 1] & 3 : 0;
    VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
    int width = 0, height = 0, frames = 0;
    IffAnimReader *reader = file ? OpenIffAnim(file, mode & 1 ? DEINTERLACE_DOUBLE : DEINTERLACE_DEFAULT,
                                               &width, &height, &frames, mode >> 1)
                                 : nullptr;
    if (reader) {
        if (width <= 0 || height <= 0 || frames <= 0 || frames > IFFANIM_MAX_FRAMES) std::abort();
        const int order[] = {0, 1, 2, 3, 2, 0, frames - 1, frames, 5};
        for (int n : order) {
            int transparent = 0;
            uint32_t *pixels = ReadIffAnimFrame(reader, n, &transparent);
            if (pixels) {
                // Every pixel of the frame is written: reading them all catches a short buffer.
                uint32_t sum = 0;
                for (int64_t i = 0; i < int64_t{width} * height; i++)
                    sum += pixels[i];
                if (sum == 0x12345678u) std::abort();
                MemFree(pixels);
            }
            IffAnimFrameTime(reader, n);
        }
        FreeIffAnim(reader);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
