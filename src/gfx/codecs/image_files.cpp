// The built-in end of the image loader chain and the image writers. The format of a file is
// chosen by its first bytes, never by its name. The native decoder (as the loader string
// allows) gets what no built-in reader reads; a file that a built-in reader refuses as
// damaged or too large is never handed on, and no decoder runs on a header whose size
// exceeds the pixel cap. The native decoder itself reads the built-in formats with the
// built-in readers (ReadBuiltInForNative).
#include "gfx/codecs/image_files.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/gif.h"
#include "gfx/codecs/ilbm.h"
#include "gfx/codecs/jpeg_codec.h"
#include "gfx/codecs/png_codec.h"
#include "gfx/codecs/quantize.h"
#include "gfx/transform/transform.h"
#include "kernel/vfs/vfs.h"
#include "platform/native_images.h"

#include <cstring>

namespace
{

// The built-in format of the first bytes, or IMGFMT_UNKNOWN.
int FormatOfHeader(const uint8_t *h, size_t n)
{
    // Each test checks the length first, so bytes beyond those read are not looked at. ILBM needs
    // 12 bytes: FORM at 0, a four-byte length that is skipped, then the type at 8.
    if (n >= 12 && std::memcmp(h, "FORM", 4) == 0 && std::memcmp(h + 8, "ILBM", 4) == 0) return IMGFMT_ILBM;
    if (n >= 2 && h[0] == 0xFF && h[1] == 0xD8) return IMGFMT_JPEG;
    if (n >= 4 && h[0] == 0x89 && std::memcmp(h + 1, "PNG", 3) == 0) return IMGFMT_PNG;
    if (n >= 2 && h[0] == 'B' && h[1] == 'M') return IMGFMT_BMP;
    if (n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0)) return IMGFMT_GIF;
    return IMGFMT_UNKNOWN;
}

// A reader fills the fields it knows about and the others keep these defaults: a BMP reports no
// alpha and no key colour. The record has no destructor, so whoever holds it must free both
// pointers or pass them on.
struct LoadResult {
    uint32_t *pixels = nullptr;
    uint32_t *paletteCopy = nullptr;
    int32_t key = KEYCOLOR_NONE;
    int width = 0, height = 0, hasAlpha = 0;
};

// Runs the built-in reader of the format on the rewound file. The GIF reader owns the file
// it is given and closes it; *file is then null.
ErrorCode RunReader(int format, VfsFile **file, int sizeOnly, int orientation, uint32_t *sharedPalette,
                    uint32_t penColour, int mode, bool wantPalette, LoadResult *r)
{
    switch (format) {
    case IMGFMT_BMP:
        return ReadBmp(*file, sizeOnly, &r->width, &r->height, &r->pixels);
    case IMGFMT_PNG: {
        ErrorCode code = 0;
        ReadPng(*file, sizeOnly, &r->width, &r->height, &r->pixels, &r->hasAlpha, &code);
        return code;
    }
    case IMGFMT_JPEG:
        return ReadJpeg(*file, sizeOnly, orientation, &r->width, &r->height, &r->pixels);
    case IMGFMT_GIF: {
        int frames = 0;
        GifReader *reader = OpenGif(*file, &r->width, &r->height, &frames, sizeOnly, 1, mode == 2);
        *file = nullptr;
        // In a size-only call a null reader counts as success, because the size comes through the
        // width and height arguments. LoadImageFile refuses a size that is still 0 afterwards.
        if (!reader) return sizeOnly ? 0 : ERR_LOADPICTURE2;
        int transparent = 0;
        r->pixels = GetGifFrame(reader, 0, &transparent);
        FreeGifReader(reader);
        if (!r->pixels) return ERR_LOADPICTURE2;
        if (transparent) r->key = KEYCOLOR_ALPHA;
        return 0;
    }
    case IMGFMT_ILBM:
        // Mode 1 and mode 2 become two separate flags, so mode 0 sets neither. Without wantPalette
        // no palette copy is requested.
        return ReadIlbm(*file, sizeOnly, sharedPalette, penColour, mode == 1, mode == 2, &r->key, &r->width,
                        &r->height, &r->pixels, wantPalette ? &r->paletteCopy : nullptr);
    default:
        return ERR_LOADPICTURE2;
    }
}

} // namespace

int BuiltInReaderFormat(VfsFile *file)
{
    // Zeroed, because a short file fills only part of it and BmpLeftToOtherLoaders still gets the
    // whole array. 64 bytes cover the 54 of a BMP header.
    uint8_t header[64] = {};
    VfsSeek(file, 0, VFS_SEEK_START);
    const int found = FormatOfHeader(header, VfsRead(file, header, sizeof header));
    VfsSeek(file, 0, VFS_SEEK_START);
    return found == IMGFMT_BMP && BmpLeftToOtherLoaders(header) ? IMGFMT_UNKNOWN : found;
}

ErrorCode ReadBuiltInForNative(VfsFile *file, const char *fileName, const char *adapter, int format,
                               int sizeOnly, uint32_t **pixels, int *width, int *height, int *hasAlpha)
{
    // Just long enough for byte 25, the colour type in a PNG's IHDR chunk, where 6 means RGBA. A
    // shorter file leaves a zero there and so counts as having no alpha.
    uint8_t header[26] = {};
    VfsSeek(file, 0, VFS_SEEK_START);
    VfsRead(file, header, sizeof header);
    VfsSeek(file, 0, VFS_SEEK_START);
    // The GIF reader closes the file it reads: it gets a handle of its own.
    VfsFile *reading = format == IMGFMT_GIF ? VfsOpenFile(fileName, VFS_READ, adapter) : file;
    if (!reading) return ERR_LOADPICTURE2;
    LoadResult r;
    ErrorCode code = RunReader(format, &reading, sizeOnly, 0, nullptr, 0xFFFFFFFF, 0, false, &r);
    // For a GIF, RunReader has set reading to null; for the other formats it is the caller's own
    // file. The two tests keep either from being closed here.
    if (reading && reading != file) VfsCloseFile(reading);
    MemFree(r.paletteCopy);
    if (code) {
        MemFree(r.pixels);
        return code;
    }
    // As the native decoder tells it, only a PNG stored as RGBA carries alpha; without alpha
    // the alpha bytes are 0.
    const bool alpha = format == IMGFMT_PNG && std::memcmp(header + 12, "IHDR", 4) == 0 && header[25] == 6;
    // Without alpha the top byte of each word is cleared: 0xFF102030 becomes 0x00102030. This
    // includes palette PNGs with transparent entries, whose colour type is 3.
    if (!sizeOnly) {
        if (!alpha)
            for (int64_t i = 0; i < int64_t{r.width} * r.height; i++)
                r.pixels[i] &= 0xFFFFFF;
        *pixels = r.pixels;
    }
    *width = r.width;
    *height = r.height;
    if (hasAlpha) *hasAlpha = alpha;
    return 0;
}

// Goes from cheap to costly: loader names, header, built-in reader, native decoder. The out values
// are made neutral first and filled at the end, so a failed load leaves size 0, no alpha, no key
// colour and an unknown format. nativeUsed is written only when a decoder is picked, and result
// only on success.
ErrorCode LoadImageFile(const char *fileName, const char *loaders, const char *adapter,
                        uint32_t *sharedPalette, uint32_t penColour, int transparencyMode, ImageFile **result,
                        uint32_t **paletteCopy, int32_t *keyColour, int *width, int *height, int *hasAlpha,
                        int *nativeUsed, int *format)
{
    const int sizeOnly = result == nullptr;
    if (keyColour) *keyColour = KEYCOLOR_NONE;
    if (format) *format = IMGFMT_UNKNOWN;
    *width = 0;
    *height = 0;
    if (hasAlpha) *hasAlpha = 0;
    // FreeImageFile may run on this record before any pixels are stored, so both of its pointers
    // have to start as null.
    auto *image = static_cast<ImageFile *>(MemAlloc(sizeof(ImageFile), 1));
    if (!image) return ERR_MEM;
    image->format = IMGFMT_UNKNOWN;
    const bool inbuilt = MatchLoaderName(loaders, "inbuilt", 0);
    const bool native = MatchLoaderName(loaders, "native", 0);
    VfsFile *file = nullptr;
    // Captures by reference, so it sees file as it is at the moment of failure: null before the
    // open, after a GIF reader took it, or once it was closed at the end.
    auto fail = [&](ErrorCode code, bool named) {
        if (file) VfsCloseFile(file);
        FreeImageFile(image);
        if (named) SetErrorString(fileName);
        return code;
    };
    if (!inbuilt && !native) return fail(ERR_LOADPICTURE2, true);
    if (!(file = VfsOpenFile(fileName, VFS_READ, adapter))) return fail(ERR_READFILE, true);

    // The header decides before any decoder runs: its format, and its size against the cap.
    int sniffed = IMGFMT_UNKNOWN, alpha = 0, key = 0, orientation = 0;
    const bool sniffOk = SniffImageFile(file, &sniffed, width, height, &alpha, &key, &orientation) == 0;
    // With the built-in readers allowed, a size query is answered from the header alone. With only
    // the native decoder allowed it goes on to OsLoadImage.
    if (sniffOk && sizeOnly && inbuilt) {
        // A picture without pixels is no picture, even when only its size is asked for.
        if (*width <= 0 || *height <= 0) {
            *width = *height = 0;
            return fail(ERR_LOADPICTURE2, true);
        }
        VfsCloseFile(file);
        FreeImageFile(image);
        if (format) *format = sniffed;
        if (hasAlpha) *hasAlpha = alpha;
        if (keyColour && key) *keyColour = 1;
        return 0;
    }
    // Has to be worked out before the next lines clear the sizes. The cap is 2^26 pixels: 8192 x
    // 8192 just fits, 8193 x 8192 does not.
    const bool allowed = ImageSizeAllowed(*width, *height);
    *width = 0;
    *height = 0;
    if (sniffOk && !allowed) return fail(ERR_LOADPICTURE2, true);
    const int found = BuiltInReaderFormat(file);

    LoadResult r;
    ErrorCode code = ERR_LOADPICTURE2;
    if (found != IMGFMT_UNKNOWN && inbuilt) {
        image->format = found;
        if (nativeUsed) *nativeUsed = 0;
        code = RunReader(found, &file, sizeOnly, orientation, sharedPalette, penColour, transparencyMode,
                         paletteCopy != nullptr, &r);
        // What its reader refuses as damaged or too large is refused: never handed on.
        if (code) {
            // These buffers have not been moved into image yet, so fail would not free them.
            MemFree(r.pixels);
            MemFree(r.paletteCopy);
            // The file name becomes the error string for ERR_LOADPICTURE2 alone; other codes are
            // returned without it.
            return fail(code, code == ERR_LOADPICTURE2);
        }
    }
    // Still set only if no built-in reader ran, because a reader's failure has already returned.
    if (code) {
        if (!native) return fail(ERR_LOADPICTURE2, true);
        VfsSeek(file, 0, VFS_SEEK_START);
        int32_t nativeKey = KEYCOLOR_NONE;
        // The native buffer goes straight into image, where FreeImageFile releases it through
        // OsFreeImagePixels rather than MemFree. The decoder's key colour is received but not
        // passed on.
        code = OsLoadImage(file, fileName, adapter, sizeOnly, sharedPalette, penColour, transparencyMode == 1,
                           &image->nativePixels, paletteCopy ? &r.paletteCopy : nullptr, &nativeKey, &r.width,
                           &r.height, &r.hasAlpha, 0);
        if (code) return fail(code, code == ERR_LOADPICTURE2);
        image->format = IMGFMT_NATIVE;
        r.key = KEYCOLOR_NONE;
        if (nativeUsed) *nativeUsed = 1;
    } else {
        image->pixels = r.pixels;
    }
    if (file) VfsCloseFile(file);
    file = nullptr;
    if (r.width <= 0 || r.height <= 0) {
        MemFree(r.paletteCopy);
        return fail(ERR_LOADPICTURE2, true);
    }
    if (format) *format = image->format;
    if (sizeOnly) {
        FreeImageFile(image);
        r.key = KEYCOLOR_NONE;
    } else {
        *result = image;
    }
    *width = r.width;
    *height = r.height;
    if (hasAlpha) *hasAlpha = r.hasAlpha;
    if (paletteCopy)
        *paletteCopy = r.paletteCopy;
    else
        MemFree(r.paletteCopy);
    if (keyColour) *keyColour = r.key;
    return 0;
}

// Chooses by format, not by which pointer is set, so the two must agree. The buffer still belongs
// to image.
uint32_t *GetImageFilePixels(ImageFile *image)
{
    return image->format == IMGFMT_NATIVE ? image->nativePixels : image->pixels;
}

// Takes over the new buffer, which must come from MemAlloc because FreeImageFile hands it to
// MemFree. It must not be the buffer image already holds, as that one is freed first. The format
// becomes unknown so that GetImageFilePixels returns the new buffer even after a native load.
void SetImageFilePixels(ImageFile *image, uint32_t *pixels)
{
    MemFree(image->pixels);
    if (image->nativePixels) OsFreeImagePixels(image->nativePixels);
    image->pixels = pixels;
    image->nativePixels = nullptr;
    image->format = IMGFMT_UNKNOWN;
}

void FreeImageFile(ImageFile *image)
{
    if (!image) return;
    MemFree(image->pixels);
    if (image->nativePixels) OsFreeImagePixels(image->nativePixels);
    MemFree(image);
}

// ---- Writers ----------------------------------------------------------------------------

ErrorCode SavePngFile(const char *fileName, const uint32_t *pixels, int width, int height, int hasAlpha)
{
    PngWriteRequest request{fileName, pixels, width * 4, width, height, hasAlpha, 0, nullptr, 0};
    SavePng(&request);
    if (request.error) SetErrorString(fileName);
    return request.error;
}

namespace
{

ErrorCode WriteJpegFile(const char *fileName, const uint32_t *pixels, int width, int height, int quality)
{
    VfsFile *file = VfsOpenFile(fileName, VFS_WRITE | VFS_REPLACE, nullptr);
    if (!file) {
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    JpegWriteRequest request{};
    request.pixels = pixels;
    request.bytesPerRow = width * 4;
    request.width = width;
    request.height = height;
    request.quality = quality;
    // Straight into the file: the stream never sits in memory as a whole.
    ErrorCode code = WriteJpeg(file, &request);
    if (!code && !VfsFlush(file)) code = ERR_WRITE;
    // VfsFinishFile stands first in the condition, so it runs after a failure too and is told how
    // the write went. An earlier error is kept over a failed finish.
    if (!VfsFinishFile(file, !code) && !code) code = ERR_CLOSEFILE;
    return code;
}

ErrorCode WriteGifFile(const char *fileName, const uint32_t *pixels, int width, int height, int32_t keyColour,
                       int colours, int dither)
{
    auto *indices = static_cast<uint8_t *>(MemAlloc(size_t(width) * size_t(height), 0));
    if (!indices) return ERR_MEM;
    uint32_t palette[256] = {};
    // Kept within the 256 entries of palette: 0 becomes 1 and 300 becomes 256. The quantiser gets
    // its address and may change it, so the frame is written with the value it has after that
    // call.
    int count = colours < 1 ? 1 : colours > 256 ? 256 : colours;
    int keyIndex = -1;
    if (!QuantizeARGB(pixels, PIXFMT_ARGB32, 4, width, height, width, indices, palette, &count, keyColour, 0,
                      dither, &keyIndex)) {
        MemFree(indices);
        return ERR_MEM;
    }
    GifWriter *writer = nullptr;
    ErrorCode code = OpenGifWriter(fileName, width, height, &writer);
    if (!code) {
        // The writer is ended once on either path: discarded after a failed frame, otherwise
        // closed, and a failing close becomes the result.
        code = WriteGifFrame(writer, indices, width, height, 0, palette, count, keyIndex, 0, 0);
        if (code)
            DiscardGifWriter(writer);
        else
            code = CloseGifWriter(writer);
    }
    MemFree(indices);
    return code;
}

} // namespace

// Static storage starts zeroed, so the pointer is null until it is installed. WriteImageFile calls
// it without a test, so it must be filled before the first save in a plug-in format.
ImageFileUpcallRecord ImageFileUpcalls;

// Expects packed rows of width words. Settings a format has no use for are dropped here: BMP and
// ILBM get the pixels alone, PNG the alpha flag, JPEG the quality, GIF the key colour, colour
// count and dithering.
ErrorCode WriteImageFile(int format, const uint32_t *pixels, int width, int height, const char *fileName,
                         int32_t keyColour, int hasAlpha, int quality, int colours, int dither)
{
    if (!ImageSizeAllowed(width, height)) return ERR_WRONGUSAGE;
    switch (format) {
    case IMGFMT_BMP:
        return WriteBmp(fileName, pixels, width, height);
    case IMGFMT_PNG:
        return SavePngFile(fileName, pixels, width, height, hasAlpha);
    case IMGFMT_JPEG:
        return WriteJpegFile(fileName, pixels, width, height, quality);
    case IMGFMT_GIF:
        return WriteGifFile(fileName, pixels, width, height, keyColour, colours, dither);
    case IMGFMT_ILBM:
        return WriteIlbm(fileName, pixels, width, height);
    default:
        return ImageFileUpcalls.saveWithPlugins(format, pixels, width, height, fileName, keyColour, hasAlpha,
                                                quality, colours, dither);
    }
}

// Turns the bitmap into one ARGB buffer, then leaves the format to WriteImageFile. For a video
// bitmap the mask and alpha bitmaps are not read.
ErrorCode SaveBitMap(int format, BitMap *bitmap, int width, int height, const char *fileName, BitMap *mask,
                     int32_t keyColour, BitMap *alpha, int quality, int colours, int dither, int videoBitMap)
{
    uint32_t *argb = nullptr;
    int hasAlpha = alpha != nullptr;
    if (videoBitMap) {
        ErrorCode code = ReadVideoBitMapARGB(bitmap, 0, 0, width, height, &hasAlpha, &argb);
        if (code) return code;
    } else {
        // PNG keeps a mask as alpha 0 or 255; the masked-out pixels still carry the key colour.
        const bool maskAsAlpha = format == IMGFMT_PNG && mask && !alpha;
        argb = BitMapToARGB(bitmap, 0, 0, width, height, mask, alpha, keyColour, maskAsAlpha, 0);
        if (!argb) return ERR_MEM;
        if (maskAsAlpha) {
            // alpha is null in this branch, so hasAlpha was 0 and the PNG would be written without
            // its mask.
            hasAlpha = 1;
            const int64_t count = int64_t{width} * height;
            // Pixels with alpha 0 get the key colour while their alpha stays 0: key 0xFF00FF gives
            // 0x00FF00FF.
            if (keyColour != KEYCOLOR_NONE) {
                for (int64_t i = 0; i < count; i++)
                    if (!(argb[i] >> 24)) argb[i] = static_cast<uint32_t>(keyColour) & 0xFFFFFF;
            }
        }
    }
    ErrorCode code =
        WriteImageFile(format, argb, width, height, fileName, keyColour, hasAlpha, quality, colours, dither);
    MemFree(argb);
    return code;
}
