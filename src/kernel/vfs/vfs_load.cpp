// Whole-file operations of the file layer: loading a file into memory and copying a file.
#include "kernel/vfs/vfs_internal.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"

#include <cstring>

namespace
{

constexpr size_t kPiece = 16384;

// Whether the destination is the local file whose bytes a native handle reads (a window
// counts as its container); *window tells that the handle is such a window.
bool DestinationIsInput(VfsFile *input, const char *destination, bool *window)
{
    *window = false;
    VfsFileInfo info;
    if (input->adapter || input->memory || !input->handle || !VfsStatFile(input, &info) || !info.path)
        return false;
    *window = IsChunkName(info.path) != 0;
    return VfsIsSameFile(info.path, destination) != 0;
}

} // namespace

int VfsLoadFile(const char *name, const char *loader, VfsFile *open, void **data, int64_t *length,
                int tryAdapters, size_t extra)
{
    *data = nullptr;
    VfsFile *file = open;
    if (file) {
        VfsSeek(file, 0, VFS_SEEK_START);
    } else {
        file = VfsOpenFile(name, tryAdapters ? VFS_READ | VFS_ADAPTERS : VFS_READ, loader);
        if (!file) {
            SetErrorString(name);
            return ERR_READFILE;
        }
    }
    int error = 0;
    uint8_t *buffer = nullptr;
    int64_t size = VfsFileSize(file);
    if (size < 0) {
        // Unknown size: pieces until one comes back short, and then it must be the end.
        size_t capacity = 0, used = 0;
        for (;;) {
            if (used + kPiece + extra > capacity) {
                size_t grown = capacity ? capacity * 2 : kPiece * 4;
                while (grown < used + kPiece + extra)
                    grown *= 2;
                auto *bigger = static_cast<uint8_t *>(MemAlloc(grown, 0));
                if (!bigger) {
                    error = ERR_MEM;
                    break;
                }
                if (used) std::memcpy(bigger, buffer, used);
                MemFree(buffer);
                buffer = bigger;
                capacity = grown;
            }
            size_t got = VfsRead(file, buffer + used, kPiece);
            used += got;
            if (got < kPiece) {
                if (!VfsEof(file)) error = ERR_READ;
                break;
            }
        }
        size = static_cast<int64_t>(used);
    } else if (static_cast<uint64_t>(size) > SIZE_MAX - extra - 1) {
        error = ERR_MEM;
    } else {
        // At least one byte, so that an empty file still yields a block.
        buffer = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(size) + extra + 1, 0));
        if (!buffer)
            error = ERR_MEM;
        else if (VfsRead(file, buffer, static_cast<size_t>(size)) != static_cast<size_t>(size))
            error = ERR_READ;
    }
    if (file != open) VfsCloseFile(file);
    if (error) {
        MemFree(buffer);
        return error;
    }
    *data = buffer;
    if (length) *length = size;
    return 0;
}

int VfsCopyFile(const char *source, const char *loader, const char *destination, VfsFile *open)
{
    auto *buffer = static_cast<uint8_t *>(MemAlloc(kPiece, 0));
    if (!buffer) return ERR_MEM;
    VfsFile *input = open;
    if (input) {
        VfsSeek(input, 0, VFS_SEEK_START);
    } else {
        input = VfsOpenFile(source, VFS_READ | VFS_ADAPTERS, loader);
        if (!input) {
            MemFree(buffer);
            SetErrorString(source);
            return ERR_READFILE;
        }
    }
    auto finish = [&](int error) {
        if (input != open) VfsCloseFile(input);
        MemFree(buffer);
        return error;
    };

    // The destination must not be the file that is being read, nor the container that a
    // linked file's bytes lie in: the copy would take its place.
    bool window = false;
    if (DestinationIsInput(input, destination, &window)) {
        if (!window) return finish(ERR_WRONGUSAGE);
        SetErrorString(destination);
        return finish(ERR_WRITEFILE);
    }

    VfsFile *output = VfsOpenFile(destination, VFS_WRITE | VFS_REPLACE, nullptr);
    if (!output) {
        SetErrorString(destination);
        return finish(ERR_WRITEFILE);
    }
    int error = 0;
    int64_t size = VfsFileSize(input);
    int64_t remaining = size;
    for (;;) {
        size_t want = size >= 0
                          ? static_cast<size_t>(remaining < static_cast<int64_t>(kPiece) ? remaining : kPiece)
                          : kPiece;
        if (want == 0) break;
        size_t got = VfsRead(input, buffer, want);
        if (got > 0 && VfsWrite(output, buffer, got) != got) {
            error = ERR_WRITE;
            break;
        }
        if (size >= 0) {
            if (got != want) {
                error = ERR_READ;
                break;
            }
            remaining -= static_cast<int64_t>(got);
        } else if (got < want) {
            if (!VfsEof(input)) error = ERR_READ;
            break;
        }
    }
    if (!error && !VfsFlush(output)) error = ERR_WRITE;
    if (!VfsFinishFile(output, !error) && !error) error = ERR_WRITE;
    return finish(error);
}
