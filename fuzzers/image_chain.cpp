// Fuzzes the whole image loader chain with arbitrary bytes as a memory file: full loads and
// size-only queries through the built-in readers and the native decoder, with "native" alone,
// and the picture test that IsPicture runs. A load that succeeds must hold its whole picture,
// and a size query that succeeds must report a picture with pixels.
#include "common/memory.h"
#include "gfx/codecs/image_files.h"
#include "kernel/vfs/vfs.h"
#include "plugins/loaded_image.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace
{

void Load(const char *name, const char *loaders, int mode)
{
    ImageFile *image = nullptr;
    uint32_t *palette = nullptr;
    int32_t key = 0;
    int width = 0, height = 0, alpha = 0, native = 0, format = 0;
    if (LoadImageFile(name, loaders, nullptr, nullptr, 0xFF0000, mode, &image, &palette, &key, &width,
                      &height, &alpha, &native, &format) == 0) {
        uint32_t *pixels = GetImageFilePixels(image);
        if (!pixels || !ImageSizeAllowed(width, height)) std::abort();
        // Touch the last pixel: the buffer must hold the whole picture.
        volatile uint32_t last = pixels[int64_t{width} * height - 1];
        (void)last;
        FreeImageFile(image);
        MemFree(palette);
    }
}

void Query(const char *name, const char *loaders)
{
    int32_t key = 0;
    int width = 0, height = 0, alpha = 0, native = 0, format = 0;
    if (LoadImageFile(name, loaders, nullptr, nullptr, 0, 0, nullptr, nullptr, &key, &width, &height, &alpha,
                      &native, &format) == 0 &&
        (width <= 0 || height <= 0))
        std::abort();
}

} // namespace

// The native decoder's SVG reader leaks a few bytes on some malformed files (inside the
// library, which allocates through SDL): not the chain's leak, and nothing the chain can free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL2-2.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    // Pictures within the cap but past 2^22 pixels only spend the run clearing memory; those
    // beyond the cap stay in, as the chain must refuse them before decoding.
    if (VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr)) {
        int format = 0, width = 0, height = 0, alpha = 0, key = 0, orientation = 0;
        const bool large = SniffImageFile(file, &format, &width, &height, &alpha, &key, &orientation) == 0 &&
                           ImageSizeAllowed(width, height) && int64_t{width} * height > (int64_t{1} << 22);
        VfsCloseFile(file);
        if (large) {
            ReleaseMemoryFileName(&descriptor);
            return 0;
        }
    }
    const int mode = size > 0 ? data[size - 1] % 3 : 0;
    for (const char *loaders : {"inbuilt|native", "native"}) {
        Load(name, loaders, mode);
        Query(name, loaders);
    }
    int vector = 0, format = 0, width = 0, height = 0, alpha = 0, transparency = 0;
    if (IsPictureViaLoaders(name, nullptr, nullptr, &vector, &format, &width, &height, &alpha,
                            &transparency) &&
        (width <= 0 || height <= 0))
        std::abort();
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
