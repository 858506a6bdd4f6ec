// Loaded images and the image loader chain: image plug-ins first (in the order of the image
// loader list, as the loader string allows), then the built-in and native decoders.
#include "plugins/loaded_image.h"

#include "objects/bgpic/bgpic_create.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/registries.h"
#include "kernel/vfs/vfs.h"
#include "plugins/internal.h"

#include <cstdio>
#include <cstring>

namespace
{

// Whether a listed image plug-in may be asked, with or without the on-request rule.
bool Selectable(const PluginInfo *info, const char *loaders, bool onRequestRule)
{
    // A list entry without a plug-in, a plug-in without a LoadImage pointer and one of the foreign
    // calling kind are passed over whichever rule applies. The load asks with the on-request rule,
    // IsPictureViaLoaders without it.
    if (!info || !info->image.LoadImage || IsForeignPlugin(info)) return false;
    if (onRequestRule) return IsLoaderSelectable(info, PLUGINCAPS_IMAGE, loaders) != 0;
    if (info->disabled) return false;
    // A loader flagged as required-only takes part just when the plug-in was marked as required;
    // otherwise it is skipped even if its name would match.
    if ((info->imageLoaderFlags & LOADERFLAGS_REQUIREDONLY) && !info->required) return false;
    return MatchLoaderName(loaders, info->moduleName ? info->moduleName : "", 1) != 0;
}

// A requested side: negative is a percentage of the size, 0 (given or computed) the size.
int RequestedSide(int requested, int size)
{
    // -50 with a size of 200 gives 100. A percentage that truncates to 0, such as -1 of 50, falls
    // through to the next line and so yields the full size, 50, rather than an empty side.
    if (requested < 0) requested = static_cast<int>((-requested / 100.0) * size);
    return requested == 0 ? size : requested;
}

// Version 1.0 and 1.1 of the SVG loader only understand the older linked-file name, where the
// container follows a "/". Fills buffer and returns true when the loader needs it for name.
bool OldSvgLoaderName(const PluginInfo *info, const char *name, char *buffer, size_t size)
{
    if (!info->moduleName || std::strcmp(info->moduleName, "svgimage") != 0) return false;
    // The name is rewritten just for revisions 1.0 and 1.1 and for linked-file names; in every
    // other case the caller hands over the file name unchanged.
    if (info->version != 1 || info->revision > 1 || !IsChunkName(name)) return false;
    int64_t offset = 0, length = 0;
    char embedded[1024], container[1024];
    if (!ParseChunkName(name, &offset, &length, embedded, sizeof embedded, container, sizeof container,
                        nullptr, 0, nullptr) ||
        offset < 0)
        return false;
    // Offset 100, length 50, embedded name "a.svg" and container "c.bin" become
    // ":::chunk100:50*a.svg/c.bin". The embedded name is cut to its file part, because the "/" has
    // to mark where the container starts.
    int written =
        std::snprintf(buffer, size, ":::chunk%llu:%llu*%s/%s", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(length), GetFilePart(embedded), container);
    // snprintf returns the length it would have needed, so a result of size or more means the name
    // was cut off. The function then returns false and the loader gets the original name.
    return written > 0 && static_cast<size_t>(written) < size;
}

void SetIf(int *out, int value)
{
    if (out) *out = value;
}

} // namespace

// Set around one LoadImage call in LoadImageWithLoaders and cleared straight after it. It borrows
// the caller's string, so it must not stay set once that call is over.
const char *PluginOpenSubstitute = nullptr;

LoadedImage *NewLoadedImage(int width, int height)
{
    // The size is checked before anything is allocated, so a refused size and a lack of memory
    // both come back as null.
    if (!ImageSizeAllowed(width, height)) return nullptr;
    auto *image = static_cast<LoadedImage *>(MemAlloc(sizeof(LoadedImage), 1));
    if (!image) return nullptr;
    // The sides are widened before they are multiplied: 30000 by 30000 pixels take 3,600,000,000
    // bytes, which is more than an int can hold.
    image->pixels = static_cast<uint32_t *>(MemAlloc(size_t(width) * size_t(height) * 4, 0));
    if (!image->pixels) {
        MemFree(image);
        return nullptr;
    }
    image->references = 1;
    // Tells FreeLoadedImage to release the pixels with the record. Images made by the loader chain
    // leave it 0, since their pixels belong to the decoder's handle.
    image->ownsPixels = 1;
    image->width = width;
    image->height = height;
    return image;
}

LoadedImage *NewCallbackImage(void *handle, LoadedImageGet get, LoadedImageFree free,
                              LoadedImageTransform transform, LoadedImageRender render, int width, int height,
                              uint32_t callingKind)
{
    // The record has no pixels of its own; they come from the callbacks when it is rendered. When
    // the allocation fails, free is not called, so the handle remains the caller's.
    auto *image = static_cast<LoadedImage *>(MemAlloc(sizeof(LoadedImage), 1));
    if (!image) return nullptr;
    image->handle = handle;
    image->references = 1;
    // Without this mark FreeLoadedImage would take a handle that has no loader for an ImageFile
    // and pass it to FreeImageFile.
    image->callbackImage = 1;
    image->callingKind = callingKind;
    image->get = get;
    image->free = free;
    image->transform = transform;
    image->render = render;
    image->width = width;
    image->height = height;
    return image;
}

LoadedImage *RetainLoadedImage(LoadedImage *image)
{
    // Null passes straight through, so the result can be stored without a test. Each retained
    // reference needs its own FreeLoadedImage.
    if (image) image->references++;
    return image;
}

void FreeLoadedImage(LoadedImage *image)
{
    // With two references the first call only lowers the count to 1 and returns; the call that
    // brings it to 0 goes on and releases everything.
    if (!image || --image->references > 0) return;
    if (image->handle) {
        // Who made the handle decides how it goes: with neither a loader nor the callback mark it
        // is an ImageFile, with a loader it goes back to that plug-in, and otherwise to the free
        // callback.
        if (!image->loader && !image->callbackImage) {
            FreeImageFile(static_cast<ImageFile *>(image->handle));
        } else if (image->loader) {
            if (image->loader->image.FreeImage && !IsForeignPlugin(image->loader))
                image->loader->image.FreeImage(image->handle);
        } else if (image->free && image->callingKind != PLUGIN_CALL_FOREIGN) {
            // Rendering callback images too: the handle is theirs once the last reference goes.
            image->free(image->handle);
        }
    }
    // Pixels that came from a plug-in or an ImageFile went with the handle above, so they are
    // freed here just when the record owns them. The scaled copy is the record's own in any case.
    if (image->ownsPixels) MemFree(image->pixels);
    MemFree(image->converted);
    MemFree(image);
}

uint32_t *LoadedImagePixels(LoadedImage *image)
{
    // The two buffers can differ in size and row length, so a caller must use the width, height
    // and row length that LoadImageWithLoaders reported along with them.
    return image->converted ? image->converted : image->pixels;
}

void LoadedImageSize(const LoadedImage *image, int *width, int *height)
{
    *width = image->width;
    *height = image->height;
}

int LoadedImageOwnsPixels(const LoadedImage *image)
{
    return image->ownsPixels ? 1 : 0;
}

// One record is made first and filled by the first plug-in that returns a handle, or by the
// built-in decoders if none does. Scaling follows, then the alpha and transparency checks, and the
// out pointers are written at the very end, so a failure leaves them untouched. Each error path
// frees the record and the palette copy made so far. The palette, pen colour and transparency mode
// reach the built-in decoders alone; a plug-in image reports no palette and no key colour.
ErrorCode LoadImageWithLoaders(const char *fileName, const char *loaders, const char *adapter,
                               uint32_t *palette, uint32_t penColour, int transparencyMode, int loadAlpha,
                               int loadTransparency, int requestedWidth, int requestedHeight, int smooth,
                               LoadedImage **result, BitMap **alphaOut, uint32_t **paletteOut,
                               int32_t *keyColour, int *widthOut, int *heightOut, int *rowLengthOut,
                               int *hasAlphaOut, int *isVectorOut, const PluginInfo **loaderUsed)
{
    auto *image = static_cast<LoadedImage *>(MemAlloc(sizeof(LoadedImage), 1));
    if (!image) return ERR_MEM;
    image->references = 1;

    // Comes before the walk, so that whatever it adds to the list is asked in this same load.
    AddRequestedLoaders(loaders, PLUGINCAPS_IMAGE);
    ImageLoadContext context{};
    for (LoaderList *node = GetLoaderList(PLUGINCAPS_IMAGE); node; node = node->next) {
        auto *info = static_cast<PluginInfo *>(node->plugin);
        if (!Selectable(info, loaders, true)) continue;
        // Every plug-in starts from a clean context, so what a refusing one wrote cannot reach the
        // next. The variable lives outside the loop because the accepted plug-in's answers are
        // read after it.
        context = ImageLoadContext{};
        context.requestedWidth = requestedWidth;
        context.requestedHeight = requestedHeight;
        context.smooth = smooth;
        context.adapter = adapter;
        if (loadTransparency) context.flags = 0x2;
        // Room for the longest rewritten name: two parts of at most 1023 characters, two numbers
        // of up to 20 digits and 11 fixed characters make 2097, plus the closing zero.
        char oldName[2200];
        void *handle = nullptr;
        if (OldSvgLoaderName(info, fileName, oldName, sizeof oldName)) {
            // The loader opens what it was handed through the file services; they open the
            // caller's name instead while it runs.
            PluginOpenSubstitute = fileName;
            handle = info->image.LoadImage(oldName, &context);
            PluginOpenSubstitute = nullptr;
        } else {
            handle = info->image.LoadImage(fileName, &context);
        }
        if (handle) {
            image->loader = info;
            image->handle = handle;
            break;
        }
    }

    int width = 0, height = 0, rowLength = 0, hasAlpha = 0, isVector = 0;
    int32_t key = KEYCOLOR_NONE;
    uint32_t *paletteCopy = nullptr;
    const PluginInfo *used = nullptr;
    if (image->loader) {
        width = context.width;
        height = context.height;
        rowLength = context.rowLength;
        hasAlpha = context.hasAlpha != 0;
        isVector = context.isVector == 1;
        // Bit 0x1, which the player never sets, is the plug-in's word that it already drew the
        // vector image at the requested size. The record then keeps the unscaled size: a 100x50
        // image drawn at 200x100 has width 200 here but image->width 100.
        bool rendered = isVector && (context.flags & 0x1);
        image->width = rendered ? context.unscaledWidth : width;
        image->height = rendered ? context.unscaledHeight : height;
        // The plug-in can turn alpha loading on by itself; from then on alpha counts as required,
        // and an image without it fails with ERR_NOALPHA below.
        if (context.loadAlpha) loadAlpha = 1;
        image->pixels =
            image->loader->image.GetImage ? image->loader->image.GetImage(image->handle, &context) : nullptr;
        // GetImage was given the same context and may have changed it, so the row length and alpha
        // flag are read again. Width and height stay as LoadImage reported them.
        rowLength = context.rowLength;
        hasAlpha = context.hasAlpha != 0;
        used = image->loader;
        // A plug-in that delivers no pixels, or a size it cannot hold, is not an image.
        if (!image->pixels || !ImageSizeAllowed(width, height) || rowLength < width) {
            FreeLoadedImage(image);
            SetErrorString(fileName);
            return ERR_LOADPICTURE2;
        }
    } else {
        ImageFile *file = nullptr;
        int nativeUsed = 0;
        ErrorCode code = LoadImageFile(
            fileName, loaders, adapter, palette, penColour, loadTransparency ? 2 : transparencyMode, &file,
            paletteOut ? &paletteCopy : nullptr, &key, &width, &height, &hasAlpha, &nativeUsed, nullptr);
        if (code) {
            FreeLoadedImage(image);
            return code;
        }
        // The decoder found its transparency in an alpha channel instead of a key colour. The
        // request is turned into one for required alpha, and the transparency request is dropped
        // because the alpha answers it.
        if (key == KEYCOLOR_ALPHA) {
            key = KEYCOLOR_NONE;
            hasAlpha = 1;
            loadAlpha = 1;
            loadTransparency = 0;
        }
        // With neither a loader nor the callback mark set, FreeLoadedImage hands this to
        // FreeImageFile. The pixels belong to the ImageFile, so ownsPixels stays 0.
        image->handle = file;
        image->pixels = GetImageFilePixels(file);
        image->width = width;
        image->height = height;
        rowLength = width;
        used = nativeUsed ? NativeLoader() : nullptr;
    }

    // Percentages and zeros refer to the unscaled size, and each side is worked out alone: a
    // 100x50 image asked for 200 and 0 becomes 200x50. A vector image already drawn at the wanted
    // size equals width and height and is not rendered again.
    const int wantWidth = RequestedSide(requestedWidth, image->width);
    const int wantHeight = RequestedSide(requestedHeight, image->height);
    if (wantWidth != width || wantHeight != height) {
        if (isVector) {
            // The scale is taken from the unscaled size, not from what the plug-in may have drawn
            // already: 200 wanted from 100 gives 2.0.
            TransformMatrix m{double(wantWidth) / image->width, 0, 0, double(wantHeight) / image->height};
            uint32_t *pixels = nullptr;
            ErrorCode code = RenderLoadedImage(nullptr, image, &m, 0, 0, wantWidth, wantHeight, nullptr,
                                               &pixels, nullptr, nullptr, nullptr, &rowLength);
            if (code) {
                FreeLoadedImage(image);
                MemFree(paletteCopy);
                return code;
            }
            // This buffer is the plug-in's as well, so it replaces the old pointer without
            // anything being freed, and rowLength was updated by the call.
            image->pixels = pixels;
        } else {
            // Other images are scaled into a copy that the record owns, with rows exactly
            // wantWidth long. The original pixels stay with the handle, and image->width and
            // image->height keep the unscaled size.
            if (!ImageSizeAllowed(wantWidth, wantHeight) ||
                !(image->converted = ScaleARGB(image->pixels, 0, 0, width, height, nullptr, 0, 0, wantWidth,
                                               wantHeight, rowLength, wantWidth, PIXFMT_ARGB32, smooth))) {
                FreeLoadedImage(image);
                MemFree(paletteCopy);
                return ERR_MEM;
            }
            rowLength = wantWidth;
        }
        width = wantWidth;
        height = wantHeight;
    }

    BitMap *alpha = nullptr;
    bool checkTransparency = true;
    if (loadAlpha == 1 || loadAlpha == 2) {
        if (hasAlpha) {
            // Taken from the scaled pixels when there are any, so the alpha channel has the same
            // size as the image reported to the caller.
            alpha = NewAlphaChannelFromARGB(LoadedImagePixels(image), width, height, rowLength);
            if (!alpha) {
                FreeLoadedImage(image);
                MemFree(paletteCopy);
                return ERR_MEM;
            }
        } else if (loadAlpha == 2) {
            // Alpha was wanted just if present, so its absence is accepted, and the transparency
            // test below is skipped along with it.
            checkTransparency = false;
        } else {
            FreeLoadedImage(image);
            MemFree(paletteCopy);
            SetErrorString(fileName);
            return ERR_NOALPHA;
        }
    }
    // A request for transparency is met by an alpha channel made above or by a key colour. With
    // neither, the load fails, even though the picture itself was decoded.
    if (checkTransparency && loadTransparency && !alpha && key == KEYCOLOR_NONE) {
        FreeLoadedImage(image);
        MemFree(paletteCopy);
        SetErrorString(fileName);
        return ERR_NOTRANSPARENCY;
    }

    *result = image;
    // The channel passes to the caller here; if the caller gave no place for it, it was needed
    // only for the checks and goes at once.
    if (alphaOut)
        *alphaOut = alpha;
    else
        DisposeAlphaChannel(alpha);
    // A palette copy is requested from the decoder only when paletteOut is given, so none is
    // dropped here.
    if (paletteOut) *paletteOut = paletteCopy;
    if (keyColour) *keyColour = key;
    SetIf(widthOut, width);
    SetIf(heightOut, height);
    SetIf(rowLengthOut, rowLength);
    SetIf(hasAlphaOut, hasAlpha);
    SetIf(isVectorOut, isVector);
    if (loaderUsed) *loaderUsed = used;
    return 0;
}

// Recognises without keeping anything: no requested loaders are added first, and no handle is made
// by the plug-ins. Those without an IsImage function are passed over. When nothing recognises the
// file the result is 0 and the out values are left as they were.
int IsPictureViaLoaders(const char *fileName, const char *loaders, const char *adapter, int *isVector,
                        int *format, int *width, int *height, int *hasAlpha, int *transparency)
{
    for (LoaderList *node = GetLoaderList(PLUGINCAPS_IMAGE); node; node = node->next) {
        auto *info = static_cast<PluginInfo *>(node->plugin);
        if (!Selectable(info, loaders, false) || !info->image.IsImage) continue;
        ImageLoadContext context{};
        context.adapter = adapter;
        if (!info->image.IsImage(fileName, &context)) continue;
        SetIf(format, IMGFMT_PLUGIN);
        SetIf(width, context.width);
        SetIf(height, context.height);
        SetIf(hasAlpha, context.hasAlpha != 0);
        SetIf(isVector, context.isVector == 1);
        SetIf(transparency, (context.flags & 0x2) != 0);
        return 1;
    }
    int w = 0, h = 0, alpha = 0, found = IMGFMT_UNKNOWN;
    int32_t key = KEYCOLOR_NONE;
    // No place for an ImageFile is passed, so only the facts about the picture come back. A
    // nonzero error code counts as not recognised.
    if (LoadImageFile(fileName, loaders, adapter, nullptr, 0, 0, nullptr, nullptr, &key, &w, &h, &alpha,
                      nullptr, &found))
        return 0;
    SetIf(format, found);
    SetIf(width, w);
    SetIf(height, h);
    SetIf(hasAlpha, alpha);
    SetIf(isVector, 0);
    SetIf(transparency, key == 1);
    return 1;
}

// There are three ways through: a render callback does the whole job, a request for outPixels
// stops at the loader's buffer, and otherwise bitmaps are built from that buffer. Images of the
// built-in decoders have no transform function and give ERR_TFIMAGE.
ErrorCode RenderLoadedImage(VmState *, LoadedImage *image, const TransformMatrix *matrix, int offsetX,
                            int offsetY, int width, int height, const BGPicFillSettings *fill,
                            uint32_t **outPixels, BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha,
                            int *outRowLength)
{
    if (outMask) *outMask = nullptr;
    if (image->render) {
        // The callback takes the size by address, so it gets copies; what it writes there is
        // dropped. The offsets, the fill and the pixel outputs are not passed on to it.
        int w = width, h = height;
        return image->render(image->handle, matrix, outBitMap, outAlpha, &w, &h);
    }
    LoadedImageTransform transform = nullptr;
    LoadedImageGet get = nullptr;
    if (image->loader && !IsForeignPlugin(image->loader)) {
        transform = image->loader->image.TransformImage;
        get = image->loader->image.GetImage;
    } else if (image->callbackImage && image->callingKind != PLUGIN_CALL_FOREIGN) {
        transform = image->transform;
        get = image->get;
    }
    if (!transform || !get || !ImageSizeAllowed(width, height)) return ERR_TFIMAGE;
    vxTransform record{matrix->xx, matrix->xy, matrix->yx, matrix->yy, double(offsetX), double(offsetY)};
    // The transform has to come first, as the get call after it fetches the pixels in the form
    // this set up.
    if (!transform(image->handle, &record, width, height)) return ERR_TFIMAGE;
    ImageLoadContext context{};
    uint32_t *pixels = get(image->handle, &context);
    // Rows shorter than the requested width would make the steps below read beyond them, so such a
    // buffer counts as a failed transform.
    if (!pixels || context.rowLength < width) return ERR_TFIMAGE;
    // The caller gets the loader's own buffer, alpha still inside the pixels, and must not free
    // it. The bitmap and alpha outputs are not written in this form.
    if (outPixels) {
        *outPixels = pixels;
        if (outRowLength) *outRowLength = context.rowLength;
        return 0;
    }
    BitMap *alpha = nullptr;
    if (context.hasAlpha) {
        // The alpha is copied out before the bitmap is built, because BuildBGPicBitmaps gets the
        // channel by address together with the pixels.
        alpha = NewAlphaChannel(width, height, 0, nullptr, 0);
        if (!alpha) return ERR_ALLOCALPHA;
        ExtractAlphaChannel(pixels, width, height, context.rowLength,
                            reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)),
                            static_cast<int>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR)));
    }
    // The fill goes behind the transparent parts; BuildBGPicBitmaps may note a texture's size.
    BGPicFillSettings settings = fill ? *fill : BGPicFillSettings{};
    BitMap *bitmap = nullptr, *mask = nullptr;
    ErrorCode code = BuildBGPicBitmaps(pixels, fill ? &settings : nullptr, -1, width, height,
                                       context.rowLength, &bitmap, &mask, &alpha);
    // The channel was made here, so it must go here on failure; nothing has been handed to the
    // caller yet.
    if (code) {
        DisposeAlphaChannel(alpha);
        return code;
    }
    // No mask is ever returned: *outMask was set to null at the start, and whatever mask was built
    // goes here.
    DisposeMask(mask);
    if (outBitMap)
        *outBitMap = bitmap;
    else
        DisposeBitMap(bitmap);
    if (outAlpha)
        *outAlpha = alpha;
    else
        DisposeAlphaChannel(alpha);
    return 0;
}

ErrorCode RenderLoadedImage(VmState *state, LoadedImage *image, const TransformMatrix *matrix, int offsetX,
                            int offsetY, int width, int height, BitMap **outBitMap, BitMap **outMask,
                            BitMap **outAlpha, const BGPicFillSettings *fill)
{
    // Same work with the fill moved to the end of the arguments; passing null for outPixels
    // selects the bitmap form.
    return RenderLoadedImage(state, image, matrix, offsetX, offsetY, width, height, fill, nullptr, outBitMap,
                             outMask, outAlpha, nullptr);
}
