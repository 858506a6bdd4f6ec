// Icons apart from the VM: the entry lists of icon objects, the icon file format (an image
// with alpha whose rows hold a signature, per entry a header row and its images), the image
// lists handed to the platform and to plug-ins, and the application icon slots.
#pragma once

#include "common/error_code.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct LoadedImage;

// One size of an icon. Pixels are ARGB words, rows of the entry's width. A vector entry keeps
// its images instead of pixels and is the icon's only entry.
struct IconImageEntry {
    IconImageEntry *next;
    int32_t width, height;
    int32_t transparent; // the images carry a mask or an alpha channel
    int32_t standard;
    uint32_t *pixels;   // the standard image, none for a vector entry
    uint32_t *selected; // the selected image or none
    LoadedImage *vector;
    LoadedImage *selectedVector;
};

// Flags of an icon file's header row.
constexpr uint32_t ICONFILE_SELECTED = 0x1;
constexpr uint32_t ICONFILE_TRANSPARENT = 0x2;
constexpr uint32_t ICONFILE_STANDARD = 0x4;

// Flags of IconImage records.
constexpr uint32_t ICONIMAGE_STANDARD = 0x1;
constexpr uint32_t ICONIMAGE_SELECTED = 0x2;
constexpr uint32_t ICONIMAGE_OPAQUE = 0x4;

// Flags of IconEntriesImageAtSize.
enum : int {
    ICONSIZE_SELECTED = 0x1,
    ICONSIZE_KEEPSIZE = 0x2,
    ICONSIZE_EXACT = 0x4,
    ICONSIZE_SMOOTH = 0x8,
};

// The three signature pixels: alpha 0, their colour bytes spell the player's name.
extern const uint32_t kIconSignature[3];

// Copies a width x height rectangle of rows sourceRowLength apart; without transparent the
// copies are made opaque.
void CopyIconPixels(const uint32_t *source, uint32_t *destination, int width, int height, int sourceRowLength,
                    int transparent);
// A new entry with an own buffer for the standard image (and the selected one when asked);
// none when memory runs out or the size is beyond the image limits.
IconImageEntry *NewIconEntry(int width, int height, int withSelected);
void FreeIconEntry(IconImageEntry *entry);
void FreeIconEntries(IconImageEntry *entries);
// Inserts the entry before the first entry of greater width: its 1-based position.
int InsertIconEntry(IconImageEntry **list, IconImageEntry *entry);
int CountIconEntries(const IconImageEntry *entries);
// The entry at a 1-based position, none when it names no entry.
IconImageEntry *IconEntryAt(IconImageEntry *entries, int position);

// The entries stored in an icon file's pixels (W x H, rows rowLength apart): 0, 1611 for
// pixels that break the format, 1000.
ErrorCode ParseIconFilePixels(const uint32_t *pixels, int width, int height, int rowLength,
                              IconImageEntry **out);
// Loads an icon file through the image loaders: 0, the loaders' error, 1611 with the file
// name as the error string, 1000.
ErrorCode LoadIconFile(const char *fileName, const char *loader, const char *adapter, IconImageEntry **out);
// The pixels of an icon file for the entries (none for a vector entry or without memory).
uint32_t *BuildIconFilePixels(const IconImageEntry *entries, int *width, int *height);
// Writes the entries as an icon file (PNG with alpha): 0, 1055 for a vector entry, 1000, or
// the writer's error.
ErrorCode SaveIconFile(const IconImageEntry *entries, const char *fileName);

// Per entry the standard image, then the selected one; none for no entries or when memory or
// rendering fails.
IconImage *IconEntriesToImageList(const IconImageEntry *entries);
// One image near a size: the reference entry's size times the scale (the display's when
// none is given), per ICONSIZE_ flags. None when nothing fits.
IconImage *IconEntriesImageAtSize(const IconImageEntry *entries, const double *scale, int flags);
void FreeIconImage(IconImage *image);
void FreeIconImageList(IconImage *list);
// The plug-in services over an icon file: all its images, or one near a size as above; none
// when the file is no icon file or memory runs out.
IconImage *LoadIconFileImages(const char *fileName);
IconImage *LoadIconFileImage(const char *fileName, const double *scale, int flags);

// ---- The application icon slots ---------------------------------------------------------

constexpr int kIconSlotCount = 20;
// The slot's key ("ic16x16" ... "ic1024x1024s") and side.
const char *AppIconSlotKey(int slot);
int AppIconSlotSide(int slot);
// Gives each slot the pixels of the entry of its size (standard images for slots 0 to 9,
// selected ones for 10 to 19) and the entry's standard flag; the entries stay owned by the
// slots until ClearAppIconSlots.
void FillAppIconSlots(IconImageEntry *entries);
// Builds the application icon list from the slots' files (names, standard flags) and pixels:
// 0, the loaders' error, 1387 with the slot's size, 1000. The slots are cleared after.
ErrorCode BuildAppIconImages(const char *const names[kIconSlotCount], const int standard[kIconSlotCount],
                             int verbose);
void ClearAppIconSlots();
// The list itself (owned here) and a new copy for a caller to free.
const IconImage *AppIconList();
IconImage *GetAppIconImages();
void FreeAppIconList();
