// The native image decoder: SDL2_image reading through the virtual file layer, so that
// linked files, memory files and adapter files decode as well as plain ones.
#include "platform/os.h"

#include "gfx/codecs/image_files.h"
#include "kernel/errors/error_codes.h"
#include "kernel/vfs/vfs.h"

#include <SDL.h>
#include <SDL_image.h>

namespace
{

VfsFile *FileOf(SDL_RWops *ops)
{
    return static_cast<VfsFile *>(ops->hidden.unknown.data1);
}

Sint64 RwSize(SDL_RWops *ops)
{
    return VfsFileSize(FileOf(ops));
}

Sint64 RwSeek(SDL_RWops *ops, Sint64 offset, int whence)
{
    int mode = whence == RW_SEEK_SET   ? VFS_SEEK_START
               : whence == RW_SEEK_END ? VFS_SEEK_END
                                       : VFS_SEEK_CURRENT;
    if (VfsSeek(FileOf(ops), offset, mode) < 0) return -1;
    return VfsSeek(FileOf(ops), 0, VFS_SEEK_CURRENT);
}

size_t RwRead(SDL_RWops *ops, void *buffer, size_t size, size_t count)
{
    if (size == 0) return 0;
    return VfsRead(FileOf(ops), buffer, size * count) / size;
}

size_t RwWrite(SDL_RWops *, const void *, size_t, size_t)
{
    return 0;
}

// The file belongs to the caller.
int RwClose(SDL_RWops *ops)
{
    SDL_FreeRW(ops);
    return 0;
}

} // namespace

int OsLoadImage(VfsFile *file, const char *, const char *, int sizeOnly, uint32_t *, uint32_t, int,
                uint32_t **pixels, uint32_t **paletteCopy, int32_t *key, int *width, int *height,
                int *hasAlpha, int)
{
    if (paletteCopy) *paletteCopy = nullptr;
    if (key) *key = KEYCOLOR_NONE;
    SDL_RWops *ops = SDL_AllocRW();
    if (!ops) return ERR_MEM;
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->hidden.unknown.data1 = file;
    ops->size = RwSize;
    ops->seek = RwSeek;
    ops->read = RwRead;
    ops->write = RwWrite;
    ops->close = RwClose;
    SDL_Surface *surface = IMG_Load_RW(ops, 1);
    if (!surface) return ERR_LOADPICTURE2;
    const int w = surface->w, h = surface->h;
    const bool alpha = surface->format->Amask != 0;
    if (!ImageSizeAllowed(w, h)) {
        SDL_FreeSurface(surface);
        return ERR_LOADPICTURE2;
    }
    if (!sizeOnly) {
        SDL_Surface *argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        auto *out = argb ? static_cast<uint32_t *>(MemAlloc(size_t(w) * size_t(h) * 4, 0)) : nullptr;
        if (!out) {
            if (argb) SDL_FreeSurface(argb);
            SDL_FreeSurface(surface);
            return ERR_MEM;
        }
        SDL_LockSurface(argb);
        for (int y = 0; y < h; y++) {
            const auto *in = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(argb->pixels) +
                                                                int64_t{y} * argb->pitch);
            uint32_t *row = out + int64_t{y} * w;
            // Without alpha the alpha byte is 0, as from every other reader.
            for (int x = 0; x < w; x++)
                row[x] = alpha ? in[x] : in[x] & 0xFFFFFF;
        }
        SDL_UnlockSurface(argb);
        SDL_FreeSurface(argb);
        *pixels = out;
    }
    SDL_FreeSurface(surface);
    *width = w;
    *height = h;
    if (hasAlpha) *hasAlpha = alpha;
    return 0;
}

void OsFreeImagePixels(uint32_t *pixels)
{
    MemFree(pixels);
}
