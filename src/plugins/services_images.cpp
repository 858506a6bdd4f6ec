// The image slots of the graphics services: sizes and pixels of image files through the
// built-in and native decoders.
#include "plugins/services_images.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/transform.h"

#include <algorithm>

namespace
{

// side x factor truncated, at least 1; past the picture limit when the product is.
int64_t ScaledSide(int side, double factor)
{
    const double scaled = side * factor;
    if (!(scaled < double(ImagePixelLimit))) return ImagePixelLimit + 1;
    return std::max<int64_t>(1, static_cast<int64_t>(scaled));
}

} // namespace

int PluginGetImageFileSize(const char *fileName, int *width, int *height, int *hasAlpha)
{
    int w = 0, h = 0, alpha = 0;
    if (LoadImageFile(fileName, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &w, &h, &alpha,
                      nullptr, nullptr))
        return 0;
    if (width) *width = w;
    if (height) *height = h;
    if (hasAlpha) *hasAlpha = alpha;
    return 1;
}

ImageFile *PluginLoadImageFileTags(const char *fileName, const vxTagItem *tags, int *widthOut, int *heightOut,
                                   int *hasAlphaOut)
{
    int keepArgb = 0, smooth = 0;
    double factor = 1;
    for (const vxTagItem *tag = tags; tag && tag->tag != 0; tag++) {
        if (tag->tag == 1) keepArgb = tag->value != 0;
        if (tag->tag == 2 && tag->value) factor = *reinterpret_cast<const double *>(tag->value);
        if (tag->tag == 3) smooth = tag->value != 0;
    }
    if (!(factor > 0)) return nullptr;
    ImageFile *image = nullptr;
    int width = 0, height = 0, hasAlpha = 0;
    if (LoadImageFile(fileName, nullptr, nullptr, nullptr, 0, 0, &image, nullptr, nullptr, &width, &height,
                      &hasAlpha, nullptr, nullptr))
        return nullptr;
    if (factor != 1) {
        // The new size in 64 bits; one beyond what a picture may hold is refused, never cut down.
        const int64_t newWidth = ScaledSide(width, factor), newHeight = ScaledSide(height, factor);
        uint32_t *scaled =
            ImageSizeAllowed(newWidth, newHeight)
                ? ScaleARGB(GetImageFilePixels(image), 0, 0, width, height, nullptr, 0, 0, int(newWidth),
                            int(newHeight), width, int(newWidth), PIXFMT_ARGB32, smooth)
                : nullptr;
        if (!scaled) {
            FreeImageFile(image);
            return nullptr;
        }
        SetImageFilePixels(image, scaled);
        width = int(newWidth);
        height = int(newHeight);
    }
    if (!keepArgb) {
        // RGBA words: alpha in the low byte, opaque when the image has none.
        uint32_t *pixels = GetImageFilePixels(image);
        for (int64_t i = 0; i < int64_t{width} * height; i++)
            pixels[i] = pixels[i] << 8 | (hasAlpha ? pixels[i] >> 24 : 0xFF);
    }
    if (widthOut) *widthOut = width;
    if (heightOut) *heightOut = height;
    if (hasAlphaOut) *hasAlphaOut = hasAlpha;
    return image;
}
