// Shared body of the image reader fuzzers: the bytes as a memory file, sniffed, then read
// by one reader in full and size-only. A picture that reads must have its whole buffer.
#pragma once

#include "common/memory.h"
#include "gfx/codecs/image_files.h"
#include "kernel/vfs/vfs.h"

#include <cstdint>
#include <cstdlib>

template <typename Reader> int FuzzImageReader(const uint8_t *data, size_t size, Reader read)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    if (VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr)) {
        int format = 0, width = 0, height = 0, alpha = 0, key = 0, orientation = 0;
        SniffImageFile(file, &format, &width, &height, &alpha, &key, &orientation);
        VfsCloseFile(file);
    }
    for (int sizeOnly = 1; sizeOnly >= 0; sizeOnly--) {
        VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
        if (!file) break;
        int width = 0, height = 0;
        uint32_t *pixels = nullptr;
        ErrorCode code = read(file, sizeOnly, &width, &height, &pixels);
        VfsCloseFile(file);
        if (code == 0 && !sizeOnly) {
            if (!pixels || !ImageSizeAllowed(width, height)) std::abort();
            // Touch the last pixel: the buffer must hold the whole picture.
            volatile uint32_t last = pixels[int64_t{width} * height - 1];
            (void)last;
        }
        MemFree(pixels);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
