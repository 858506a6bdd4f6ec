// The native image decoder: SDL2_image reading through the virtual file layer, so that
// linked files, memory files and adapter files decode as well as plain ones.
#include "platform/os.h"

#include "gfx/codecs/image_files.h"
#include "kernel/errors/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/linux/lazy/lazy_libraries.h"

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cstring>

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

SDL_RWops *WrapFile(VfsFile *file)
{
    SDL_RWops *ops = SDL_AllocRW();
    if (!ops) return nullptr;
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->hidden.unknown.data1 = file;
    ops->size = RwSize;
    ops->seek = RwSeek;
    ops->read = RwRead;
    ops->write = RwWrite;
    ops->close = RwClose;
    return ops;
}

// The decoder turns grey-alpha and partly transparent palette PNGs into RGBA surfaces; only
// a true RGBA source has a usable alpha channel. -1 when the header is not a PNG's.
int PngColourType(SDL_RWops *ops)
{
    static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[26];
    Sint64 start = SDL_RWtell(ops);
    size_t got = SDL_RWread(ops, head, 1, sizeof head);
    SDL_RWseek(ops, start, RW_SEEK_SET);
    if (got != sizeof head || std::memcmp(head, Signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return -1;
    return head[25];
}

// Some decoders hand every image over as RGBA; without a PNG header to tell, an alpha
// channel that is opaque throughout counts as none.
bool UsableAlpha(SDL_Surface *surface, int pngColourType)
{
    const SDL_PixelFormat *format = surface->format;
    if (format->Amask == 0 || format->BitsPerPixel != 32 || format->palette) return false;
    if (pngColourType >= 0) return pngColourType == 6;
    bool seeThrough = false;
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h && !seeThrough; y++) {
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(surface->pixels) +
                                                             int64_t{y} * surface->pitch);
        for (int x = 0; x < surface->w; x++)
            if ((row[x] & format->Amask) != format->Amask) {
                seeThrough = true;
                break;
            }
    }
    SDL_UnlockSurface(surface);
    return seeThrough;
}

// The name's extension: formats without a signature (TGA) are only tried when it names them.
void ExtensionOf(const char *fileName, char *type, size_t size)
{
    *type = 0;
    if (!fileName) return;
    const char *name = GetDisplayFilePart(fileName);
    const char *slash = std::strrchr(name, '/');
    const char *dot = std::strrchr(slash ? slash : name, '.');
    if (!dot || std::strlen(dot + 1) >= size) return;
    std::strcpy(type, dot + 1);
}

// Decodes the source (closed here) into ARGB words with the alpha byte only when usable.
int DecodeSource(SDL_RWops *ops, const char *type, int sizeOnly, uint32_t **pixels, int *width, int *height,
                 int *hasAlpha)
{
    int colourType = PngColourType(ops);
    SDL_Surface *surface = IMG_LoadTyped_RW(ops, 1, type);
    if (!surface) return ERR_LOADPICTURE2;
    const int w = surface->w, h = surface->h;
    const bool alpha = UsableAlpha(surface, colourType);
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

} // namespace

int OsLoadImage(VfsFile *file, const char *fileName, const char *adapter, int sizeOnly, uint32_t *, uint32_t,
                int, uint32_t **pixels, uint32_t **paletteCopy, int32_t *key, int *width, int *height,
                int *hasAlpha, int)
{
    if (paletteCopy) *paletteCopy = nullptr;
    if (key) *key = KEYCOLOR_NONE;
    if (!LazyLibraryReady(VxLazySdl2Image)) return ERR_LOADPICTURE2;
    VfsFile *own = nullptr;
    if (!file) {
        if (!fileName || !(own = VfsOpenFile(fileName, VFS_READ, adapter))) return ERR_LOADPICTURE2;
        file = own;
    }
    char type[16];
    ExtensionOf(fileName, type, sizeof type);
    SDL_RWops *ops = WrapFile(file);
    int code =
        ops ? DecodeSource(ops, *type ? type : nullptr, sizeOnly, pixels, width, height, hasAlpha) : ERR_MEM;
    if (own) VfsCloseFile(own);
    return code;
}

int OsLoadImageFromMemory(const void *data, size_t length, uint32_t **pixels, int *width, int *height,
                          int *hasAlpha)
{
    *pixels = nullptr;
    if (!data || length == 0 || length > size_t{INT_MAX}) return ERR_COREFOUNDATION;
    if (!LazyLibraryReady(VxLazySdl2Image)) return ERR_COREFOUNDATION;
    SDL_RWops *ops = SDL_RWFromConstMem(data, static_cast<int>(length));
    if (!ops) return ERR_COREFOUNDATION;
    return DecodeSource(ops, nullptr, 0, pixels, width, height, hasAlpha);
}

void OsFreeImagePixels(uint32_t *pixels)
{
    MemFree(pixels);
}
