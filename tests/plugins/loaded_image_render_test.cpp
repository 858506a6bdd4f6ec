// A vector image rendered again into bitmaps: as it is, with its alpha channel, or laid over
// a picture's fill, which then shows through its transparent parts.
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/matrix.h"
#include "objects/bgpic/bgpic.h"
#include "plugins/loaded_image.h"
#include "plugins/vxplugin.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A 4 x 2 vector image: opaque red on the left half, transparent on the right.
struct Drawing {
    // Get hands out a pointer into this vector, so the drawing must outlive the image, and another
    // Transform may move the pixels.
    std::vector<uint32_t> pixels;
    int transforms = 0;
};

// Ignores the matrix and redraws at the requested size. Zeroed pixels are transparent; at width 4,
// columns 0 and 1 become opaque red and 2 and 3 stay clear.
int Transform(void *handle, const vxTransform *, int width, int height)
{
    auto *drawing = static_cast<Drawing *>(handle);
    drawing->pixels.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width / 2; x++)
            drawing->pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFFFF0000u;
    drawing->transforms++;
    return 1;
}

uint32_t *Get(void *handle, ImageLoadContext *context)
{
    auto *drawing = static_cast<Drawing *>(handle);
    // Fixed at 4, which fits only because the test renders at that width.
    context->rowLength = 4;
    context->hasAlpha = 1;
    return drawing->pixels.data();
}

TEST(RenderLoadedImage, AVectorImageShowsThePicturesFillThroughItsTransparentParts)
{
    Drawing drawing;
    LoadedImage *image = NewCallbackImage(&drawing, Get, nullptr, Transform, nullptr, 4, 2, 0);
    ASSERT_NE(image, nullptr);
    const TransformMatrix identity{1, 0, 0, 1};
    BGPicFillSettings green{};
    green.fillStyle = FILLCOLOR;
    green.fillColor = 0x00FF00;
    // Zeroed settings must act like no fill at all: black right half, alpha channel kept.
    BGPicFillSettings none{};
    const struct {
        const char *what;
        const BGPicFillSettings *fill;
        uint32_t right; // the colour on the transparent half
        bool alpha;     // an alpha channel is left over
    } cases[] = {
        {"no fill", nullptr, 0x000000, true},
        {"a fill of no style", &none, 0x000000, true},
        {"a colour fill", &green, 0x00FF00, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        ASSERT_EQ(RenderLoadedImage(nullptr, image, &identity, 0, 0, 4, 2, &bitmap, &mask, &alpha, c.fill),
                  0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(mask, nullptr);
        // Once a colour fill lies behind the image, the transparency is used up and no alpha
        // channel comes back.
        EXPECT_EQ(alpha != nullptr, c.alpha);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(ReadBitMapPixel(bitmap, x, y, 0) & 0xFFFFFF, x < 2 ? 0xFF0000u : c.right)
                    << x << "," << y;
        // Each pass gets its own bitmap and alpha channel, which the caller has to release; the
        // mask was expected to be null.
        DisposeBitMap(bitmap);
        DisposeAlphaChannel(alpha);
    }
    // One transform for each of the three cases.
    EXPECT_EQ(drawing.transforms, 3);
    FreeLoadedImage(image);
}

int freed = 0;
void CountFree(void *)
{
    freed++;
}
// Reports success without setting any output; it only makes the image one that renders through a
// callback.
ErrorCode RenderNothing(void *, const TransformMatrix *, BitMap **, BitMap **, int *, int *)
{
    return 0;
}

TEST(RenderLoadedImage, ARenderingCallbackImageFreesItsHandleWithItsLastReference)
{
    int handle = 0;
    freed = 0;
    LoadedImage *image = NewCallbackImage(&handle, nullptr, CountFree, nullptr, RenderNothing, 4, 2, 0);
    ASSERT_NE(image, nullptr);
    // Creation holds one reference and this adds a second, so the first free must leave the handle
    // alone and the second must release it. The handle is a local variable, so the callback just
    // counts.
    RetainLoadedImage(image);
    FreeLoadedImage(image);
    EXPECT_EQ(freed, 0) << "a brush copy still holds it";
    FreeLoadedImage(image);
    EXPECT_EQ(freed, 1);
}

} // namespace
