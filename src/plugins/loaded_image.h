// Images from loaders (plug-in, built-in or native), reference-counted, that can be rendered
// again at any size or transform; the image loader chain that makes them. No VM here: the
// engines that keep images (the gfx cache) include this header.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct BGPicFillSettings;
struct BitMap;
struct ImageLoadContext;
struct PluginInfo;
struct TransformMatrix;
struct VmState;
struct vxTransform;

using LoadedImageGet = uint32_t *(*)(void *handle, ImageLoadContext *context);
using LoadedImageFree = void (*)(void *handle);
using LoadedImageTransform = int (*)(void *handle, const vxTransform *transform, int width, int height);
using LoadedImageRender = ErrorCode (*)(void *handle, const TransformMatrix *matrix, BitMap **outBitMap,
                                        BitMap **outAlpha, int *width, int *height);

struct LoadedImage {
    PluginInfo *loader; // the image plug-in, or null (built-in decoders, callback images)
    void *handle;       // the plug-in's handle, the ImageFile, or the outside owner's handle
    uint32_t *pixels;
    uint32_t *converted; // own scaled copy, or null
    int32_t references;
    uint32_t ownsPixels;
    uint32_t callbackImage;
    uint32_t callingKind; // 2: the callbacks belong to a foreign plug-in and are never called
    LoadedImageGet get;
    LoadedImageFree free;
    LoadedImageTransform transform;
    LoadedImageRender render;
    int32_t width; // unscaled, for plug-in and callback images
    int32_t height;
};

// A record with an own uninitialised buffer of width x height pixels; null without memory.
LoadedImage *NewLoadedImage(int width, int height);
LoadedImage *NewCallbackImage(void *handle, LoadedImageGet get, LoadedImageFree free,
                              LoadedImageTransform transform, LoadedImageRender render, int width, int height,
                              uint32_t callingKind);
LoadedImage *RetainLoadedImage(LoadedImage *image);
void FreeLoadedImage(LoadedImage *image);
// The scaled copy when there is one, else the pixels.
uint32_t *LoadedImagePixels(LoadedImage *image);
void LoadedImageSize(const LoadedImage *image, int *width, int *height);
int LoadedImageOwnsPixels(const LoadedImage *image);

// Asks the image plug-ins first, then the built-in and native decoders. loadAlpha: 0 no,
// 1 required, 2 when present; requested sizes: 0 unscaled, negative percent. Every out
// pointer may be null except image.
ErrorCode LoadImageWithLoaders(const char *fileName, const char *loaders, const char *adapter,
                               uint32_t *palette, uint32_t penColour, int transparencyMode, int loadAlpha,
                               int loadTransparency, int requestedWidth, int requestedHeight, int smooth,
                               LoadedImage **image, BitMap **alpha, uint32_t **paletteOut, int32_t *keyColour,
                               int *width, int *height, int *rowLength, int *hasAlpha, int *isVector,
                               const PluginInfo **loaderUsed);
// 1 when a plug-in or a built-in decoder recognises the file.
int IsPictureViaLoaders(const char *fileName, const char *loaders, const char *adapter, int *isVector,
                        int *format, int *width, int *height, int *hasAlpha, int *transparency);

// Renders at a size and transform, into a pixel buffer (outPixels given: the loader's
// buffer and its row length) or into a colour bitmap and an alpha channel. With a fill (a
// picture's) the transparent parts show the fill and no alpha channel is left.
ErrorCode RenderLoadedImage(VmState *state, LoadedImage *image, const TransformMatrix *matrix, int offsetX,
                            int offsetY, int width, int height, const BGPicFillSettings *fill,
                            uint32_t **outPixels, BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha,
                            int *outRowLength);
// The bitmap form of the draw tags.
ErrorCode RenderLoadedImage(VmState *state, LoadedImage *image, const TransformMatrix *matrix, int offsetX,
                            int offsetY, int width, int height, BitMap **outBitMap, BitMap **outMask,
                            BitMap **outAlpha, const BGPicFillSettings *fill = nullptr);
