// Icon entries and the icon file format: entries parsed from an image's pixels and written
// back into one, with every header row checked against the rows and columns really there.
#include "io/icon/icon.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/codecs/image_files.h"
#include "kernel/errors/error_slots.h"
#include "plugins/loaded_image.h"

#include <algorithm>
#include <cstring>

// "VEL", "TRI", "XON" in the colour bytes, alpha 0.
const uint32_t kIconSignature[3] = {0x0056454Cu, 0x00545249u, 0x00584F4Eu};

// The source rows may be longer than the rectangle, the destination rows are packed to width. This
// is how one image is cut out of a wider one, as ParseIconFilePixels does with two images side by
// side.
void CopyIconPixels(const uint32_t *source, uint32_t *destination, int width, int height, int sourceRowLength,
                    int transparent)
{
    for (int y = 0; y < height; y++) {
        // The offset is computed in 64 bits so that a row number times a long row cannot overflow
        // an int.
        const uint32_t *row = source + int64_t{y} * sourceRowLength;
        uint32_t *out = destination + int64_t{y} * width;
        if (transparent) {
            std::memcpy(out, row, size_t(width) * 4);
        } else {
            for (int x = 0; x < width; x++)
                out[x] = row[x] | 0xFF000000u;
        }
    }
}

IconImageEntry *NewIconEntry(int width, int height, int withSelected)
{
    // Tested before the byte count is formed, so that negative or huge sizes never reach the
    // multiplication.
    if (!ImageSizeAllowed(width, height)) return nullptr;
    // The record must start zeroed: the links, the vector images and an absent selected image are
    // not set here, and FreeIconEntry tests or frees them. The pixel buffers are left unfilled for
    // the caller.
    auto *entry = static_cast<IconImageEntry *>(MemAlloc(sizeof(IconImageEntry), 1));
    if (!entry) return nullptr;
    entry->width = width;
    entry->height = height;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    entry->pixels = static_cast<uint32_t *>(MemAlloc(bytes, 0));
    if (withSelected) entry->selected = static_cast<uint32_t *>(MemAlloc(bytes, 0));
    if (!entry->pixels || (withSelected && !entry->selected)) {
        FreeIconEntry(entry);
        return nullptr;
    }
    return entry;
}

// Frees the entry with its buffers and image references but does not unlink it; an entry in a list
// has to be taken out first, as RemoveIconImageCommand does.
void FreeIconEntry(IconImageEntry *entry)
{
    if (!entry) return;
    if (entry->vector) FreeLoadedImage(entry->vector);
    if (entry->selectedVector) FreeLoadedImage(entry->selectedVector);
    MemFree(entry->pixels);
    MemFree(entry->selected);
    MemFree(entry);
}

void FreeIconEntries(IconImageEntry *entries)
{
    while (entries) {
        // Read before the entry is freed, as the link lies inside it.
        IconImageEntry *next = entries->next;
        FreeIconEntry(entries);
        entries = next;
    }
}

int InsertIconEntry(IconImageEntry **list, IconImageEntry *entry)
{
    int position = 1;
    IconImageEntry **link = list;
    // Expects a list already ordered by width. Equal widths are passed over, so a new entry goes
    // behind those already there: 32 inserted into 16, 32, 48 gets position 3.
    while (*link && (*link)->width <= entry->width) {
        link = &(*link)->next;
        position++;
    }
    entry->next = *link;
    *link = entry;
    return position;
}

int CountIconEntries(const IconImageEntry *entries)
{
    int count = 0;
    for (; entries; entries = entries->next)
        count++;
    return count;
}

IconImageEntry *IconEntryAt(IconImageEntry *entries, int position)
{
    if (position < 1) return nullptr;
    for (int i = 1; entries; entries = entries->next, i++)
        if (i == position) return entries;
    return nullptr;
}

namespace
{

// A header row's number: the pixel's bytes, alpha first.
int64_t HeaderNumber(uint32_t pixel)
{
    // The signed conversion turns values from 0x80000000 up into negative numbers, which the test
    // for sizes below 1 then refuses. The 64-bit result keeps the caller's doubling of a width
    // from overflowing.
    return static_cast<int32_t>(pixel);
}

} // namespace

ErrorCode ParseIconFilePixels(const uint32_t *pixels, int width, int height, int rowLength,
                              IconImageEntry **out)
{
    *out = nullptr;
    // Three columns are the least that can hold the signature and a header row's three pixels, so
    // both can be read without a further check.
    if (width <= 2 || height < 1 || rowLength < width) return ERR_LOADICON;
    for (int i = 0; i < 3; i++)
        if (pixels[i] != kIconSignature[i]) return ERR_LOADICON;
    IconImageEntry *entries = nullptr, **tail = &entries;
    // For a file with 16x16 and 32x32 entries, 51 rows in all, row and left start at 1 and 50,
    // become 18 and 33 after the first entry, and 51 and 0 after the second, which ends the loop.
    int64_t row = 1;
    int64_t left = int64_t{height} - 1;
    int64_t previousWidth = 0;
    while (left > 0) {
        const uint32_t *header = pixels + row * rowLength;
        const int64_t w = HeaderNumber(header[0]);
        const int64_t h = HeaderNumber(header[1]);
        const uint32_t flags = header[2];
        const bool withSelected = flags & ICONFILE_SELECTED;
        // Every number is checked against what is really there before a pixel is read:
        // sizes from 1, the images inside the columns, the rows inside those left.
        if (w < 1 || h < 1 || w > width || (withSelected && 2 * w > width) || h > left - 1 ||
            (previousWidth && w <= previousWidth)) {
            FreeIconEntries(entries);
            return ERR_LOADICON;
        }
        IconImageEntry *entry = NewIconEntry(int(w), int(h), withSelected);
        // Also reached when the size is beyond the image limits, since NewIconEntry returns null
        // for both.
        if (!entry) {
            FreeIconEntries(entries);
            return ERR_MEM;
        }
        entry->transparent = (flags & ICONFILE_TRANSPARENT) ? 1 : 0;
        entry->standard = (flags & ICONFILE_STANDARD) ? 1 : 0;
        // The selected image lies directly to the right of the standard one, w pixels further
        // along the same rows.
        const uint32_t *image = header + rowLength;
        CopyIconPixels(image, entry->pixels, int(w), int(h), rowLength, 1);
        if (withSelected) CopyIconPixels(image + w, entry->selected, int(w), int(h), rowLength, 1);
        *tail = entry;
        // Appending at the end is enough to keep the list ordered by width, because the check
        // above demands that each entry is wider than the one before.
        tail = &entry->next;
        previousWidth = w;
        row += h + 1;
        left -= h + 1;
    }
    *out = entries;
    return 0;
}

ErrorCode LoadIconFile(const char *fileName, const char *loader, const char *adapter, IconImageEntry **out)
{
    *out = nullptr;
    LoadedImage *image = nullptr;
    int width = 0, height = 0, rowLength = 0, hasAlpha = 0, vector = 0;
    if (ErrorCode code = LoadImageWithLoaders(fileName, loader && *loader ? loader : nullptr,
                                              adapter && *adapter ? adapter : nullptr, nullptr, 0, 0, 2, 0, 0,
                                              0, 0, &image, nullptr, nullptr, nullptr, &width, &height,
                                              &rowLength, &hasAlpha, &vector, nullptr))
        return code;
    const uint32_t *pixels = LoadedImagePixels(image);
    ErrorCode code = ERR_LOADICON;
    // Without an alpha channel the top byte of each pixel would be no part of the file's data, and
    // both the signature and the header numbers use it. Such images, and vector ones, keep
    // ERR_LOADICON.
    if (hasAlpha && !vector && pixels) code = ParseIconFilePixels(pixels, width, height, rowLength, out);
    // The entries hold copies of their pixels, so the loaded image can go whether parsing worked
    // or not.
    FreeLoadedImage(image);
    if (code == ERR_LOADICON) SetErrorString(fileName);
    return code;
}

uint32_t *BuildIconFilePixels(const IconImageEntry *entries, int *widthOut, int *heightOut)
{
    // The signature needs three columns and one row. Each entry adds a header row and its own
    // rows, and the widest one sets the width, doubled if it has a selected image: 16x16 plain and
    // 32x32 with a selected image give 64 by 51.
    int64_t width = 3, height = 1;
    for (const IconImageEntry *e = entries; e; e = e->next) {
        if (e->vector || !e->pixels) return nullptr;
        width = std::max<int64_t>(width, e->selected ? 2 * int64_t{e->width} : e->width);
        height += int64_t{e->height} + 1;
    }
    if (!ImageSizeAllowed(width, height)) return nullptr;
    // Allocated cleared because narrower entries and the header rows do not fill the whole width,
    // and those pixels are never written.
    auto *pixels = static_cast<uint32_t *>(MemAlloc(size_t(width * height) * 4, 1));
    if (!pixels) return nullptr;
    std::memcpy(pixels, kIconSignature, sizeof kIconSignature);
    uint32_t *row = pixels + width;
    for (const IconImageEntry *e = entries; e; e = e->next) {
        row[0] = static_cast<uint32_t>(e->width);
        row[1] = static_cast<uint32_t>(e->height);
        uint32_t flags = 0;
        if (e->selected) flags |= ICONFILE_SELECTED;
        if (e->transparent) flags |= ICONFILE_TRANSPARENT;
        if (e->standard) flags |= ICONFILE_STANDARD;
        row[2] = flags;
        row += width;
        // The row pointer advances with each image row, so after the last one it stands at the
        // next entry's header row.
        for (int y = 0; y < e->height; y++, row += width) {
            std::memcpy(row, e->pixels + int64_t{y} * e->width, size_t(e->width) * 4);
            if (e->selected)
                std::memcpy(row + e->width, e->selected + int64_t{y} * e->width, size_t(e->width) * 4);
        }
    }
    *widthOut = int(width);
    *heightOut = int(height);
    return pixels;
}

ErrorCode SaveIconFile(const IconImageEntry *entries, const char *fileName)
{
    // Tested here although the builder refuses vector entries too: it answers null for every
    // failure, which would be reported as ERR_MEM.
    for (const IconImageEntry *e = entries; e; e = e->next)
        if (e->vector) return ERR_WRONGUSAGE;
    int width = 0, height = 0;
    uint32_t *pixels = BuildIconFilePixels(entries, &width, &height);
    if (!pixels) return ERR_MEM;
    ErrorCode code = SavePngFile(fileName, pixels, width, height, 1);
    MemFree(pixels);
    return code;
}
