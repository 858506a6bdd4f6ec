// Image files to 32-bit ARGB buffers and back: the built-in end of the image loader chain
// (sniffing, the built-in readers, the native decoder), the writers, and the gfx cache that
// brushes and anims share.
#pragma once

#include "common/error_code.h"
#include "kernel/errors/error_slots.h"
#include "plugins/loader_names.h"

#include <cstddef>
#include <cstdint>

struct BitMap;
struct LoadedImage;
struct VfsFile;

// Image format codes (the graphics library's IMGFMT_ constants).
enum : int {
    IMGFMT_BMP = 0,
    IMGFMT_PNG = 1,
    IMGFMT_JPEG = 2,
    IMGFMT_GIF = 3,
    IMGFMT_ILBM = 4,
    IMGFMT_TIFF = 5,
    IMGFMT_NATIVE = 6,
    IMGFMT_PLUGIN = 7,
    IMGFMT_UNKNOWN = 8,
};

// Key colours of a load besides an RGB colour.
enum : int32_t { KEYCOLOR_NONE = -1, KEYCOLOR_ALPHA = -2 };

// The most pixels a reader allocates for one picture, whatever a header claims (256 MiB of
// ARGB words): bigger claims are refused before anything is allocated.
inline constexpr int64_t ImagePixelLimit = int64_t{1} << 26;

// 1 when a picture of this size may be allocated: both sides positive and the pixel count
// within ImagePixelLimit.
inline bool ImageSizeAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= ImagePixelLimit && height <= ImagePixelLimit &&
           width * height <= ImagePixelLimit;
}

// The result of LoadImageFile, owned by the caller.
struct ImageFile {
    int32_t format;         // 0 to 4 built-in readers, 6 native, 8 pixels set by the caller
    uint32_t *pixels;       // built-in reader's ARGB buffer (MemAlloc)
    uint32_t *nativePixels; // OsLoadImage's buffer (format 6)
};

// Loads an image through the built-in readers ("inbuilt") and the native decoder
// ("native"), as the loader string allows. Without a result only size, alpha, key flag and
// format are reported. Every out pointer except width and height may be null. A file that
// its built-in reader refuses keeps that refusal and never reaches the native decoder; a
// header beyond the pixel cap, and a picture without pixels, are refused with 1358.
ErrorCode LoadImageFile(const char *fileName, const char *loaders, const char *adapter,
                        uint32_t *sharedPalette, uint32_t penColour, int transparencyMode, ImageFile **result,
                        uint32_t **paletteCopy, int32_t *keyColour, int *width, int *height, int *hasAlpha,
                        int *nativeUsed, int *format);
// The built-in format whose reader decodes the open file, from its first bytes (the file is
// rewound), or IMGFMT_UNKNOWN: also for kinds of BMP that the reader leaves to others.
int BuiltInReaderFormat(VfsFile *file);
// The native decoder's reading of a file of a built-in format: that format's reader, with
// the native decoder's results (no palette or key colour, JPEGs as stored, alpha only from
// PNGs stored as RGBA, alpha bytes 0 without alpha). The name opens a second handle where
// the reader closes the one it reads.
ErrorCode ReadBuiltInForNative(VfsFile *file, const char *fileName, const char *adapter, int format,
                               int sizeOnly, uint32_t **pixels, int *width, int *height, int *hasAlpha);
uint32_t *GetImageFilePixels(ImageFile *image);
void SetImageFilePixels(ImageFile *image, uint32_t *pixels);
void FreeImageFile(ImageFile *image);

// Size and flags from an open file's header without decoding; 0 or 1358. The orientation
// is the Exif orientation of a JPEG (in: 0).
ErrorCode SniffImageFile(VfsFile *file, int *format, int *width, int *height, int *hasAlpha, int *hasKey,
                         int *orientation);
// The bytes behind the first occurrence of the tag, searched at offsets 0 to length - 9.
const uint8_t *FindChunkTag(const uint8_t *buffer, size_t length, const char *tag);

ErrorCode ReadBmp(VfsFile *file, int sizeOnly, int *width, int *height, uint32_t **pixels);
// Width and height as a BMP header (54 bytes) stores them: 32-bit signed words, or the 16-bit
// words of the old 12-byte header.
void BmpHeaderSize(const uint8_t *header, int64_t *width, int64_t *height);
// 1 when the header describes a kind of BMP that ReadBmp does not decode (top-down rows, the
// old header, other compressions or depths), which another loader may read.
int BmpLeftToOtherLoaders(const uint8_t *header);
// 24-bit, bottom row first; alpha and key colour are not stored.
ErrorCode WriteBmp(const char *fileName, const uint32_t *pixels, int width, int height);

// Writes ARGB pixels as the format (0 BMP, 1 PNG, 2 JPEG, 3 GIF, 4 ILBM, others through an
// image-saver plug-in).
ErrorCode WriteImageFile(int format, const uint32_t *pixels, int width, int height, const char *fileName,
                         int32_t keyColour, int hasAlpha, int quality, int colours, int dither);
ErrorCode SaveBitMap(int format, BitMap *bitmap, int width, int height, const char *fileName, BitMap *mask,
                     int32_t keyColour, BitMap *alpha, int quality, int colours, int dither, int videoBitMap);
ErrorCode SavePngFile(const char *fileName, const uint32_t *pixels, int width, int height, int hasAlpha);

// ---- The gfx cache ---------------------------------------------------------------------

ErrorCode AddGfxCacheEntry(const char *fileName, int width, int height, int32_t keyColour, LoadedImage *image,
                           BitMap *alpha, int alphaFlag);
ErrorCode FindGfxCacheEntry(const char *fileName, int wantAlpha, int *width, int *height, int32_t *keyColour,
                            LoadedImage **image, BitMap **alphaCopy, int *alphaFlag);
void FreeGfxCache();

// ---- Services of other layers --------------------------------------------------------------

// What the image files ask of the plug-in manager, which stands above them: filled at start-up
// by InstallUpcalls (src/player/).
struct ImageFileUpcallRecord {
    // Hands a format above 4 to the image-saver plug-in that registered it: 0, 1486 when none
    // did, 1487 when it failed, 1000.
    ErrorCode (*saveWithPlugins)(int format, const uint32_t *pixels, int width, int height,
                                 const char *fileName, int32_t keyColour, int hasAlpha, int quality,
                                 int colours, int dither);
};
extern ImageFileUpcallRecord ImageFileUpcalls;
