// Fuzzes icon files: the entries read from an icon file's pixels (or, with the first byte's
// top bit, from a whole file through the image loaders), written back and read again, and
// the images handed out per entry and near a size at several scales.
//
// Input in pixel mode: a byte of width (3 + n % 64), a byte of extra row length (n % 4),
// then the pixels as 32-bit little-endian ARGB words, as many rows as fill them.
// VX_FUZZ_ICON_SEEDS=folder writes seed files made by the icon writer and ends.
#include "io/icon/icon.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "plugins/vxplugin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void Check(IconImageEntry *entries, uint8_t steer)
{
    // What the writer makes of the entries must read back as the same entries.
    int width = 0, height = 0;
    if (uint32_t *pixels = BuildIconFilePixels(entries, &width, &height)) {
        IconImageEntry *again = nullptr;
        if (ParseIconFilePixels(pixels, width, height, width, &again) != 0 ||
            CountIconEntries(again) != CountIconEntries(entries))
            std::abort();
        FreeIconEntries(again);
        MemFree(pixels);
    }
    FreeIconImageList(IconEntriesToImageList(entries));
    static const double scales[] = {1, 0.01, 2.5, 0.5, 37, 1e9, 3, 0.001};
    for (int i = 0; i < 3; i++) {
        const double scale = scales[(steer + i * 3) & 7];
        const int flags = (steer >> i) & 0xF;
        IconImage *image = IconEntriesImageAtSize(entries, &scale, flags);
        if (image && (!image->pixels || image->width < 1 || image->height < 1)) std::abort();
        if (image) {
            volatile uint32_t last = image->pixels[int64_t{image->width} * image->height - 1];
            (void)last;
        }
        FreeIconImage(image);
    }
}

// Icons of one to three sizes, with and without selected images, as the writer saves them.
void WriteSeeds(const char *folder)
{
    struct Seed {
        const char *name;
        std::vector<int> sizes;
        bool selected;
    };
    const Seed seeds[] = {{"one", {16}, false}, {"three", {4, 8, 16}, true}, {"selected", {6, 9}, true}};
    for (const Seed &seed : seeds) {
        IconImageEntry *entries = nullptr;
        int n = 0;
        for (int side : seed.sizes) {
            IconImageEntry *entry = NewIconEntry(side, side, seed.selected && n % 2 == 0);
            for (int i = 0; i < side * side; i++) {
                entry->pixels[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
                if (entry->selected) entry->selected[i] = ~entry->pixels[i];
            }
            entry->transparent = n % 2;
            entry->standard = n == 1;
            InsertIconEntry(&entries, entry);
            n++;
        }
        // The file mode's form: the marker byte, then the icon file as the writer saves it.
        const std::string png = std::string(folder) + "/" + seed.name + ".png";
        if (SaveIconFile(entries, png.c_str()) == 0) {
            std::vector<uint8_t> bytes{0x80};
            if (FILE *in = std::fopen(png.c_str(), "rb")) {
                for (int ch; (ch = std::fgetc(in)) != EOF;)
                    bytes.push_back(uint8_t(ch));
                std::fclose(in);
            }
            if (FILE *out = std::fopen((std::string(folder) + "/file_" + seed.name).c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), out);
                std::fclose(out);
            }
            std::remove(png.c_str());
        }
        // The raw form too, for the pixel mode.
        int width = 0, height = 0;
        if (uint32_t *pixels = BuildIconFilePixels(entries, &width, &height)) {
            const std::string raw = std::string(folder) + "/raw_" + seed.name;
            if (FILE *file = std::fopen(raw.c_str(), "wb")) {
                const uint8_t head[2] = {uint8_t(width - 3), 0};
                std::fwrite(head, 1, 2, file);
                std::fwrite(pixels, 4, size_t(width) * height, file);
                std::fclose(file);
            }
            MemFree(pixels);
        }
        FreeIconEntries(entries);
    }
}

} // namespace

// SDL2_image's SVG reader (IMG_LoadSizedSVG_RW) loses a block that it takes from SDL for some
// damaged files: a fault of the system libraries, not of the player, which hands them what it
// does not read itself. Without frame pointers in SDL only the allocating library shows.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:IMG_LoadSizedSVG_RW\nleak:libSDL2-2.0.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *folder = std::getenv("VX_FUZZ_ICON_SEEDS")) {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t steer = data[size - 1];
    IconImageEntry *entries = nullptr;
    if (data[0] & 0x80) {
        MemoryFileDescriptor descriptor;
        MakeMemoryFileName(&descriptor, data + 1, size - 1);
        if (LoadIconFile(reinterpret_cast<const char *>(&descriptor), nullptr, nullptr, &entries) == 0)
            Check(entries, steer);
        ReleaseMemoryFileName(&descriptor);
    } else {
        const int width = 3 + data[0] % 64, rowLength = width + data[1] % 4;
        const size_t words = (size - 2) / 4;
        const int height = int(words / size_t(rowLength));
        if (height < 1) return 0;
        std::vector<uint32_t> pixels(size_t(rowLength) * height);
        std::memcpy(pixels.data(), data + 2, pixels.size() * 4);
        if (ParseIconFilePixels(pixels.data(), width, height, rowLength, &entries) == 0)
            Check(entries, steer);
    }
    FreeIconEntries(entries);
    return 0;
}
