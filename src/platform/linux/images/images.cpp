// The native image decoder: SDL2_image reading through the virtual file layer, so that
// linked files, memory files and adapter files decode as well as plain ones. PNG, JPEG, GIF
// and ILBM files are read by the built-in readers, never by SDL2_image.
#include "common/memory.h"
#include "platform/native_images.h"

#include "common/error_codes.h"
#include "gfx/codecs/image_files.h"
#include "kernel/vfs/vfs.h"
#include "platform/linux/lazy/lazy_libraries.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{

// While the native decoder runs on a thread, SDL's allocations there are held to what the
// largest allowed picture needs: a header that claims more than the pixel cap fails the
// decode instead of taking the memory. Other threads and other times are not affected.
constexpr size_t NativeAllocationLimit = size_t{ImagePixelLimit} * 4 + (size_t{1} << 20);
thread_local bool Decoding = false;
// A block was refused during this decode: the picture cannot be whole, whatever the reader
// makes of the refusal.
thread_local bool Refused = false;
SDL_malloc_func RealMalloc;
SDL_calloc_func RealCalloc;
SDL_realloc_func RealRealloc;
SDL_free_func RealFree;

bool Refuse(bool over)
{
    if (over) Refused = true;
    return over;
}

void *CappedMalloc(size_t size)
{
    return Refuse(Decoding && size > NativeAllocationLimit) ? nullptr : RealMalloc(size);
}

void *CappedCalloc(size_t count, size_t size)
{
    return Refuse(Decoding && size && count > NativeAllocationLimit / size) ? nullptr
                                                                            : RealCalloc(count, size);
}

void *CappedRealloc(void *block, size_t size)
{
    return Refuse(Decoding && size > NativeAllocationLimit) ? nullptr : RealRealloc(block, size);
}

// The capped functions hand everything on to SDL's own, so blocks from before and after the
// switch are freed alike.
struct DecodeScope {
    DecodeScope()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            SDL_GetMemoryFunctions(&RealMalloc, &RealCalloc, &RealRealloc, &RealFree);
            SDL_SetMemoryFunctions(CappedMalloc, CappedCalloc, CappedRealloc, RealFree);
        });
        Decoding = true;
        Refused = false;
    }
    ~DecodeScope() { Decoding = false; }
    DecodeScope(const DecodeScope &) = delete;
    DecodeScope &operator=(const DecodeScope &) = delete;
};

// The file a decoder reads, and the position it may read up to.
VfsFile *FileOf(SDL_RWops *ops)
{
    return static_cast<VfsFile *>(ops->hidden.unknown.data1);
}

// Once a block was refused the stream ends: a reader that goes on past the refusal stops at
// its next read or seek, which every reader checks.
Sint64 RwSize(SDL_RWops *ops)
{
    return Refused ? -1 : VfsFileSize(FileOf(ops));
}

Sint64 RwSeek(SDL_RWops *ops, Sint64 offset, int whence)
{
    if (Refused) return -1;
    int mode = whence == RW_SEEK_SET   ? VFS_SEEK_START
               : whence == RW_SEEK_END ? VFS_SEEK_END
                                       : VFS_SEEK_CURRENT;
    if (VfsSeek(FileOf(ops), offset, mode) < 0) return -1;
    return VfsSeek(FileOf(ops), 0, VFS_SEEK_CURRENT);
}

size_t RwRead(SDL_RWops *ops, void *buffer, size_t size, size_t count)
{
    size_t bytes = 0;
    if (size == 0 || Refused || __builtin_mul_overflow(size, count, &bytes)) return 0;
    return VfsRead(FileOf(ops), buffer, bytes) / size;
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

// Some decoders hand every image over as RGBA: an alpha channel that is opaque throughout
// counts as none.
bool UsableAlpha(SDL_Surface *surface)
{
    const SDL_PixelFormat *format = surface->format;
    if (format->Amask == 0 || format->BitsPerPixel != 32 || format->palette) return false;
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

// Whether SDL2_image may decode the source. Its XPM and SVG readers do not survive damage: the
// XPM reader reads through a null colour for a pixel key its table lacks and writes into blocks
// the cap refused, and the memory the SVG reader takes grows with what the drawing does (dash
// patterns, stroke joins), not with the file. Neither is handed over.
bool DecoderMaySee(SDL_RWops *ops)
{
    return !IMG_isSVG(ops) && !IMG_isXPM(ops);
}

// Decodes the file into ARGB words with the alpha byte only when usable.
int DecodeSource(VfsFile *file, const char *type, int sizeOnly, uint32_t **pixels, int *width, int *height,
                 int *hasAlpha)
{
    DecodeScope scope;
    SDL_RWops *ops = WrapFile(file);
    if (!ops) return ERR_MEM;
    if (!DecoderMaySee(ops)) {
        ops->close(ops);
        return ERR_LOADPICTURE2;
    }
    SDL_Surface *surface = IMG_LoadTyped_RW(ops, 1, type);
    if (surface && Refused) {
        // The reader got past a refused block: whatever it made is not the picture.
        SDL_FreeSurface(surface);
        surface = nullptr;
    }
    if (!surface) return ERR_LOADPICTURE2;
    const int w = surface->w, h = surface->h;
    // Before anything walks the rows: a decoder may hand over a billion rows of no pixels.
    if (!ImageSizeAllowed(w, h)) {
        SDL_FreeSurface(surface);
        return ERR_LOADPICTURE2;
    }
    const bool alpha = UsableAlpha(surface);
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
    VfsFile *own = nullptr;
    if (!file) {
        if (!fileName || !(own = VfsOpenFile(fileName, VFS_READ, adapter))) return ERR_LOADPICTURE2;
        file = own;
    }
    int code;
    // The formats of the built-in readers are read by them, however the file came, except
    // BMP, whose alpha SDL2_image reads too: it never gets PNG, JPEG, GIF or ILBM files.
    if (int builtIn = BuiltInReaderFormat(file); builtIn != IMGFMT_UNKNOWN && builtIn != IMGFMT_BMP) {
        code =
            ReadBuiltInForNative(file, fileName, adapter, builtIn, sizeOnly, pixels, width, height, hasAlpha);
    } else if (!LazyLibraryReady(VxLazySdl2Image)) {
        // The other formats need SDL2_image, opened here on their first load.
        code = ERR_LOADPICTURE2;
    } else {
        char type[16];
        ExtensionOf(fileName, type, sizeof type);
        code = DecodeSource(file, *type ? type : nullptr, sizeOnly, pixels, width, height, hasAlpha);
    }
    if (own) VfsCloseFile(own);
    return code;
}

int OsLoadImageFromMemory(const void *data, size_t length, uint32_t **pixels, int *width, int *height,
                          int *hasAlpha)
{
    *pixels = nullptr;
    if (!data || length == 0) return ERR_COREFOUNDATION;
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, length);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
    int code = ERR_COREFOUNDATION;
    if (file) {
        code = OsLoadImage(file, name, nullptr, 0, nullptr, 0, 0, pixels, nullptr, nullptr, width, height,
                           hasAlpha, 0);
        VfsCloseFile(file);
    }
    ReleaseMemoryFileName(&descriptor);
    return code;
}

void OsFreeImagePixels(uint32_t *pixels)
{
    MemFree(pixels);
}
