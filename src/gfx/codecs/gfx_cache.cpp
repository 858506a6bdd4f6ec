// The gfx cache: images already loaded, found again by file name. Names are compared as the
// file system compares them (byte for byte), and kept whole, so that two long names that
// share their first kilobyte stay two entries.
#include "gfx/codecs/image_files.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "plugins/loaded_image.h"

#include <cstring>

namespace
{

struct GfxCacheEntry {
    GfxCacheEntry *next;
    char *fileName;
    int width, height;
    int32_t keyColour;
    int alphaFlag;
    LoadedImage *image; // one reference held
    BitMap *alpha;      // private copy, or none
};

GfxCacheEntry *First = nullptr;

} // namespace

ErrorCode AddGfxCacheEntry(const char *fileName, int width, int height, int32_t keyColour, LoadedImage *image,
                           BitMap *alpha, int alphaFlag)
{
    BitMap *copy = nullptr;
    if (alpha && !(copy = CopyAlphaChannel(alpha, width, height))) return ERR_MEM;
    size_t length = std::strlen(fileName);
    auto *entry = static_cast<GfxCacheEntry *>(MemAlloc(sizeof(GfxCacheEntry), 1));
    char *name = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!entry || !name) {
        MemFree(entry);
        MemFree(name);
        DisposeAlphaChannel(copy);
        return ERR_MEM;
    }
    std::memcpy(name, fileName, length + 1);
    *entry = {nullptr, name, width, height, keyColour, alphaFlag, RetainLoadedImage(image), copy};
    GfxCacheEntry **link = &First;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return 0;
}

ErrorCode FindGfxCacheEntry(const char *fileName, int wantAlpha, int *width, int *height, int32_t *keyColour,
                            LoadedImage **image, BitMap **alphaCopy, int *alphaFlag)
{
    GfxCacheEntry *entry = First;
    while (entry && std::strcmp(entry->fileName, fileName) != 0)
        entry = entry->next;
    if (!entry || (wantAlpha && !entry->alpha)) return ERR_CACHEERROR;
    BitMap *copy = nullptr;
    if (wantAlpha && alphaCopy && !(copy = CopyAlphaChannel(entry->alpha, entry->width, entry->height)))
        return ERR_MEM;
    *image = RetainLoadedImage(entry->image);
    if (alphaCopy) *alphaCopy = copy;
    *width = entry->width;
    *height = entry->height;
    if (keyColour) *keyColour = entry->keyColour;
    if (alphaFlag) *alphaFlag = entry->alphaFlag;
    return 0;
}

void FreeGfxCache()
{
    while (First) {
        GfxCacheEntry *entry = First;
        First = entry->next;
        FreeLoadedImage(entry->image);
        DisposeAlphaChannel(entry->alpha);
        MemFree(entry->fileName);
        MemFree(entry);
    }
}
