// Icon image lists: the images of an icon's entries as plain ARGB records, one image chosen
// near a size, and the application icon list built from the twenty slots at start-up.
#include "io/icon/icon.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "platform/window.h"
#include "plugins/loaded_image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns icon entries into linked lists of pixel records and keeps the application's own icon list.
// Each record owns a copy of its pixels, so it outlives the entries it came from. At start-up
// FillAppIconSlots lends an icon file's pixels to the slots; BuildAppIconImages then makes records
// from those slots or from named image files, empties the slots and hands the finished list to the
// platform. That list stays owned here: AppIconList lends it out, GetAppIconImages copies it.
// Freeing a record releases its pixels too, and null is accepted.
void FreeIconImage(IconImage *image)
{
    if (!image) return;
    MemFree(image->pixels);
    MemFree(image);
}

// The link is read before its record is freed, because it lives in that record. A null list does
// nothing, so error paths can pass a list that has no records yet.
void FreeIconImageList(IconImage *list)
{
    while (list) {
        IconImage *next = list->next;
        FreeIconImage(list);
        list = next;
    }
}

namespace
{

// A new record over a copy of width x height pixels (rows rowLength apart).
IconImage *NewIconImage(const uint32_t *pixels, int width, int height, int rowLength, uint32_t flags)
{
    // Nothing here sets next, yet list walks stop at a null next, so they depend on the record
    // arriving cleared.
    auto *image = static_cast<IconImage *>(MemAlloc(sizeof(IconImage), 1));
    if (!image) return nullptr;
    // Widening to size_t before multiplying keeps a large width times height from overflowing int.
    image->pixels = static_cast<uint32_t *>(MemAlloc(size_t(width) * size_t(height) * 4, 0));
    if (!image->pixels) {
        MemFree(image);
        return nullptr;
    }
    CopyIconPixels(pixels, image->pixels, width, height, rowLength, 1);
    image->width = width;
    image->height = height;
    image->flags = flags;
    return image;
}

// Renders a vector image at the size into a new record.
IconImage *RenderIconImage(LoadedImage *vector, int width, int height, uint32_t flags)
{
    if (!ImageSizeAllowed(width, height)) return nullptr;
    int unscaledWidth = 0, unscaledHeight = 0;
    LoadedImageSize(vector, &unscaledWidth, &unscaledHeight);
    if (unscaledWidth < 1 || unscaledHeight < 1) return nullptr;
    // Each axis gets its own factor, so the proportions may change: a 100x50 image asked for at
    // 32x32 is scaled by 0.32 across and 0.64 down.
    TransformMatrix m{double(width) / unscaledWidth, 0, 0, double(height) / unscaledHeight};
    uint32_t *pixels = nullptr;
    int rowLength = 0;
    if (RenderLoadedImage(nullptr, vector, &m, 0, 0, width, height, 0, &pixels, nullptr, nullptr, nullptr,
                          &rowLength) ||
        !pixels)
        return nullptr;
    // A reported row length shorter than the width cannot describe whole rows, so the rows are
    // then taken as packed.
    return NewIconImage(pixels, width, height, rowLength < width ? width : rowLength, flags);
}

// The opaque flag is the inverse of the entry's transparent field, while the standard flag carries
// over directly.
uint32_t EntryFlags(const IconImageEntry *entry)
{
    return (entry->standard ? ICONIMAGE_STANDARD : 0) | (entry->transparent ? 0 : ICONIMAGE_OPAQUE);
}

} // namespace

// Gives up to two records per entry, the normal image and then the selected one, in entry order.
// It is all or nothing: one failed image frees the list built so far and returns null, the same
// result as for no entries.
IconImage *IconEntriesToImageList(const IconImageEntry *entries)
{
    if (!entries) return nullptr;
    IconImage *list = nullptr, **tail = &list;
    // The tail pointer addresses the link to fill next, first the list head and then the last
    // record's next, so appending needs no special case for an empty list.
    for (const IconImageEntry *e = entries; e; e = e->next) {
        for (int selected = 0; selected < 2; selected++) {
            const uint32_t flags = EntryFlags(e) | (selected ? ICONIMAGE_SELECTED : 0);
            IconImage *image = nullptr;
            // A vector entry is rendered at its declared size, and its pixel fields are not looked
            // at. A missing selected variant is skipped, not treated as an error.
            if (e->vector) {
                LoadedImage *vector = selected ? e->selectedVector : e->vector;
                if (!vector) continue;
                image = RenderIconImage(vector, e->width, e->height, flags);
            } else {
                const uint32_t *pixels = selected ? e->selected : e->pixels;
                if (!pixels) continue;
                image = NewIconImage(pixels, e->width, e->height, e->width, flags);
            }
            if (!image) {
                FreeIconImageList(list);
                return nullptr;
            }
            *tail = image;
            tail = &image->next;
        }
    }
    return list;
}

// Multiplies the reference entry's size by the scale, then renders, copies or rescales to reach
// it. The result is a single record for the caller to free; null covers bad input, a missing
// selected image and failure alike.
IconImage *IconEntriesImageAtSize(const IconImageEntry *entries, const double *scale, int flags)
{
    if (!entries) return nullptr;
    double factor = 1;
    if (scale)
        factor = *scale;
    else
        OsGetScaleFactor(&factor);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // factors.
    if (!(factor > 0) || !std::isfinite(factor)) return nullptr;
    // The first entry marked standard sets the base size; without one, the first entry of the list
    // does.
    const IconImageEntry *reference = entries;
    for (const IconImageEntry *e = entries; e; e = e->next)
        if (e->standard) {
            reference = e;
            break;
        }
    const double wantWidth = reference->width * factor, wantHeight = reference->height * factor;
    // Checked while still in double, because converting an out-of-range double to int is
    // undefined.
    if (wantWidth >= double(ImagePixelLimit) || wantHeight >= double(ImagePixelLimit)) return nullptr;
    // The fraction is dropped: a 33-pixel side at factor 1.5 wants 49.5 and gets 49.
    const int width = static_cast<int>(wantWidth), height = static_cast<int>(wantHeight);
    const bool selected = flags & ICONSIZE_SELECTED;
    const uint32_t asked = selected ? ICONIMAGE_SELECTED : 0;

    if (reference->vector) {
        LoadedImage *vector = selected ? reference->selectedVector : reference->vector;
        return vector ? RenderIconImage(vector, width, height, EntryFlags(reference) | asked) : nullptr;
    }
    // Picks the entry with the closest width; height plays no part. The strict comparison lets the
    // earlier entry win a tie: for a wanted width of 24, entries 16 and 32 are both 8 away and the
    // first listed is taken. An entry 100000 or more away is never chosen.
    const IconImageEntry *chosen = nullptr;
    int64_t best = 100000;
    for (const IconImageEntry *e = entries; e; e = e->next) {
        const int64_t distance = std::llabs(int64_t{e->width} - width);
        if (distance < best) {
            best = distance;
            chosen = e;
        }
    }
    if (!chosen) return nullptr;
    const uint32_t *pixels = selected ? chosen->selected : chosen->pixels;
    if (!pixels) return nullptr;
    const uint32_t resultFlags = EntryFlags(chosen) | asked;
    // With ICONSIZE_KEEPSIZE the chosen image comes back at its own size, unless ICONSIZE_EXACT is
    // also set and the size differs, which gives null.
    if ((chosen->width == width && chosen->height == height) || (flags & ICONSIZE_KEEPSIZE)) {
        if (!(chosen->width == width && chosen->height == height) && (flags & ICONSIZE_EXACT)) return nullptr;
        return NewIconImage(pixels, chosen->width, chosen->height, chosen->width, resultFlags);
    }
    if ((flags & ICONSIZE_EXACT) || !ImageSizeAllowed(width, height)) return nullptr;
    auto *image = static_cast<IconImage *>(MemAlloc(sizeof(IconImage), 1));
    if (!image) return nullptr;
    image->pixels = ScaleARGB(pixels, 0, 0, chosen->width, chosen->height, nullptr, 0, 0, width, height,
                              chosen->width, width, PIXFMT_ARGB32, (flags & ICONSIZE_SMOOTH) ? 1 : 0);
    if (!image->pixels) {
        MemFree(image);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->flags = resultFlags;
    return image;
}

// ---- The application icon slots ---------------------------------------------------------

namespace
{

// One side per size; the slot count is twice this because the selected variants repeat the same
// sizes in the same order. The keys below must keep that order, as both tables are indexed by slot
// number.
constexpr int kSlotSides[kIconSlotCount / 2] = {16, 24, 32, 48, 64, 96, 128, 256, 512, 1024};
const char *const kSlotKeys[kIconSlotCount] = {
    "ic16x16",   "ic24x24",   "ic32x32",     "ic48x48",    "ic64x64",    "ic96x96",      "ic128x128",
    "ic256x256", "ic512x512", "ic1024x1024", "ic16x16s",   "ic24x24s",   "ic32x32s",     "ic48x48s",
    "ic64x64s",  "ic96x96s",  "ic128x128s",  "ic256x256s", "ic512x512s", "ic1024x1024s",
};

// Pixels an icon file gave the slots: borrowed from the entries kept here.
struct SlotPixels {
    const uint32_t *pixels;
    int standard;
};
// These pointers are valid only while SlotEntries is alive, so the two are cleared together.
SlotPixels SlotImages[kIconSlotCount];
IconImageEntry *SlotEntries = nullptr;
IconImage *AppIcons = nullptr;

} // namespace

const char *AppIconSlotKey(int slot)
{
    return slot >= 0 && slot < kIconSlotCount ? kSlotKeys[slot] : "";
}

// The remainder folds the selected half onto the normal one: slot 12 gives index 2, side 32. A
// slot out of range gives 0.
int AppIconSlotSide(int slot)
{
    return slot >= 0 && slot < kIconSlotCount ? kSlotSides[slot % (kIconSlotCount / 2)] : 0;
}

// Takes ownership of the entries, which ClearAppIconSlots later frees. For each slot the first
// entry with exactly that square size is used; slots without a match stay empty.
void FillAppIconSlots(IconImageEntry *entries)
{
    ClearAppIconSlots();
    SlotEntries = entries;
    for (int slot = 0; slot < kIconSlotCount; slot++) {
        const int side = AppIconSlotSide(slot);
        for (const IconImageEntry *e = entries; e; e = e->next) {
            if (e->width != side || e->height != side) continue;
            SlotImages[slot].pixels = slot < kIconSlotCount / 2 ? e->pixels : e->selected;
            SlotImages[slot].standard = e->standard;
            break;
        }
    }
}

// The borrowed pointers are reset along with the entries that own their pixels, so no slot is left
// pointing at freed memory.
void ClearAppIconSlots()
{
    for (SlotPixels &slot : SlotImages)
        slot = SlotPixels{};
    FreeIconEntries(SlotEntries);
    SlotEntries = nullptr;
}

// Pixels already in a slot win over a file name for the same slot, and a slot with neither is
// skipped. The first error ends the loop, and the previous application list then stays in place.
ErrorCode BuildAppIconImages(const char *const names[kIconSlotCount], const int standard[kIconSlotCount],
                             int verbose)
{
    IconImage *list = nullptr, **tail = &list;
    ErrorCode code = 0;
    for (int slot = 0; slot < kIconSlotCount && !code; slot++) {
        const char *name = names ? names[slot] : nullptr;
        const uint32_t *pixels = SlotImages[slot].pixels;
        if (!pixels && !(name && *name)) continue;
        const int side = AppIconSlotSide(slot);
        // The standard mark comes from the same source as the image: the entry for slot pixels,
        // the caller's array for a named file. That array may be null.
        const uint32_t flags =
            ((SlotImages[slot].pixels ? SlotImages[slot].standard : standard && standard[slot])
                 ? ICONIMAGE_STANDARD
                 : 0) |
            (slot >= kIconSlotCount / 2 ? ICONIMAGE_SELECTED : 0);
        IconImage *image = nullptr;
        if (pixels) {
            image = NewIconImage(pixels, side, side, side, flags);
            if (!image) code = ERR_MEM;
        } else {
            if (verbose) PrintProgress(GetMessageString(MSG_LOADINGICONIMAGE), name, 0);
            LoadedImage *loaded = nullptr;
            int width = 0, height = 0, rowLength = 0, hasAlpha = 0;
            code = LoadImageWithLoaders(name, nullptr, nullptr, nullptr, 0, 0, 2, 0, 0, 0, 0, &loaded,
                                        nullptr, nullptr, nullptr, &width, &height, &rowLength, &hasAlpha,
                                        nullptr, nullptr);
            // A file must match its slot exactly; nothing is rescaled. The error text holds the
            // expected size, such as 48x48 for slot 3, not the size found.
            if (!code && (width != side || height != side)) {
                char size[32];
                std::snprintf(size, sizeof size, "%dx%d", side, side);
                SetErrorString(size);
                code = ERR_ICONDIMS;
            }
            if (!code) {
                // The pixels are copied before the loaded image is freed below.
                image = NewIconImage(LoadedImagePixels(loaded), side, side, rowLength, flags);
                if (!image) code = ERR_MEM;
                // An image without alpha is opaque whatever its top bytes say.
                if (image && !hasAlpha) CopyIconPixels(image->pixels, image->pixels, side, side, side, 0);
            }
            if (loaded) FreeLoadedImage(loaded);
            if (verbose && !code) PrintDone();
        }
        if (image) {
            *tail = image;
            tail = &image->next;
        }
    }
    // Runs on success and failure alike. The records hold their own copies, so the slots are no
    // longer needed.
    ClearAppIconSlots();
    if (code) {
        FreeIconImageList(list);
        return code;
    }
    // The old list is dropped only once the new one is complete.
    FreeAppIconList();
    AppIcons = list;
    OsSetAppIconList(AppIcons);
    return 0;
}

const IconImage *AppIconList()
{
    return AppIcons;
}

// The caller owns the copy. Null means either that there is no list or that memory ran out part
// way, in which case the partial copy is freed.
IconImage *GetAppIconImages()
{
    // The platform prefers none of its own here, so the list is copied whole.
    IconImage *list = nullptr, **tail = &list;
    for (const IconImage *i = AppIcons; i; i = i->next) {
        IconImage *copy = NewIconImage(i->pixels, i->width, i->height, i->width, i->flags);
        if (!copy) {
            FreeIconImageList(list);
            return nullptr;
        }
        *tail = copy;
        tail = &copy->next;
    }
    return list;
}

// The platform's pointer is withdrawn before the records go, so it is not left with a freed list.
void FreeAppIconList()
{
    OsSetAppIconList(nullptr);
    FreeIconImageList(AppIcons);
    AppIcons = nullptr;
}

// Null stands for a failed load as well as a failed conversion; the load's error code is not
// passed on. The entries can be freed at once because the list holds copies.
IconImage *LoadIconFileImages(const char *fileName)
{
    IconImageEntry *entries = nullptr;
    if (LoadIconFile(fileName, nullptr, nullptr, &entries)) return nullptr;
    IconImage *list = IconEntriesToImageList(entries);
    FreeIconEntries(entries);
    return list;
}

IconImage *LoadIconFileImage(const char *fileName, const double *scale, int flags)
{
    IconImageEntry *entries = nullptr;
    if (LoadIconFile(fileName, nullptr, nullptr, &entries)) return nullptr;
    IconImage *image = IconEntriesImageAtSize(entries, scale, flags);
    FreeIconEntries(entries);
    return image;
}
