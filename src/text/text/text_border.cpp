// The border of a text layer: the layer's text shape grown by a square of the border size, in the
// border colour, for borders up to 7 pixels; wider ones are the generic outline.
#include "text/text/text_planes.h"
#include "text/text_layers.h"

#include "common/error_codes.h"
#include "gfx/blit/blit.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"

namespace
{

// Holds the new bitmap and its plane until the border is complete, so an early return frees both.
// After the hand-over both pointers are null, and the dispose calls then receive null.
struct BorderImage {
    BitMap *bitmap = nullptr, *plane = nullptr;
    ~BorderImage()
    {
        DisposeBitMap(bitmap);
        // The plane can be a mask or an alpha channel, each with its own dispose call; a null
        // plane goes to the second.
        if (plane && plane->kind == BITMAP_MASK)
            DisposeMask(plane);
        else
            DisposeAlphaChannel(plane);
    }
};

} // namespace

ErrorCode RenderTextLayerBorder(VmState *state, vxLayer *layer, LayerContent *content)
{
    LayerPlanes planes{};
    if (ErrorCode code = GetLayerBitMap(state, layer, content, 0, 0, -1, &planes)) return code;
    const int size = std::clamp(layer->border.size, 1, 64);
    const int width = content->width, height = content->height;
    if (width <= 0 || height <= 0) return ERR_BITMAP;
    // Computed in 64 bits so that the sum cannot overflow before the test. A layer 100 wide with
    // size 3 gives 107: 100 + 2 * 3 for the grown shape, plus one.
    const int64_t bigWidth = int64_t{width} + 2 * size + 1, bigHeight = int64_t{height} + 2 * size + 1;
    if (bigWidth > INT32_MAX || bigHeight > INT32_MAX) return ERR_BITMAP;
    const int outWidth = static_cast<int>(bigWidth), outHeight = static_cast<int>(bigHeight);
    const bool smooth = planes.alpha != nullptr;

    BorderImage out;
    out.bitmap = NewBitMap(outWidth, outHeight, 0, nullptr);
    if (!out.bitmap) return ERR_BITMAP;
    FillBitMapRect(out.bitmap, 0, 0, outWidth, outHeight, layer->border.colour & 0xFFFFFF);
    out.plane = smooth ? NewAlphaChannel(outWidth, outHeight, 1, nullptr, 0)
                       : NewMask(out.bitmap, outWidth, outHeight, 1, nullptr, 0);
    if (!out.plane) return smooth ? ERR_ALLOCALPHA : ERR_ALLOCMASK;

    TextPlane shape, grown;
    CoverageAccumulator accumulator;
    if (!shape.Reserve(width, height) || !grown.Reserve(width + 2 * size, height + 2 * size) ||
        !accumulator.Reserve(width, height, size))
        return smooth ? ERR_ALLOCALPHA : ERR_ALLOCMASK;
    shape.Reset(width, height);
    // Without alpha or mask the layer counts as fully opaque, so its whole rectangle is the shape
    // that grows.
    if (planes.alpha || planes.mask)
        ReadPlaneRect(planes.alpha ? planes.alpha : planes.mask, 0, 0, &shape);
    else
        FillPlaneRect(&shape, 0, 0, width, height);
    accumulator.Grow(shape, size, smooth, &grown);
    WritePlane(grown, out.plane);

    content->borderBitMap = out.bitmap;
    content->borderMask = smooth ? nullptr : out.plane;
    content->borderAlpha = smooth ? out.plane : nullptr;
    // The grown shape starts size pixels left of and above the layer, which is the offset stored
    // here.
    content->borderLeft = content->borderTop = size;
    content->borderWidth = outWidth;
    content->borderHeight = outHeight;
    // The content holds both now; without this the destructor would free them.
    out.bitmap = out.plane = nullptr;
    return 0;
}

ErrorCode RenderTextKindBorder(VmState *state, vxLayer *layer, LayerContent *content)
{
    // Sizes of zero or less also go this way and are raised to 1 by the clamp there.
    if (layer->border.size <= 7) return RenderTextLayerBorder(state, layer, content);
    return RenderOutlineBorder(state, layer, content);
}
