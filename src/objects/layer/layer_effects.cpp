// A layer's effects, computed when first drawn and cached in its content records: the
// filtered copy (the filter list in priority order), the border drawn around the content and
// the geometry of borders and shadows.
#include "objects/layer/layer_filters.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/quantize.h"
#include "gfx/filters/filters.h"
#include "gfx/kernels/geometric_bitmap.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_kinds.h"

#include <cstdlib>

namespace
{

// ApplyFilter passes both mask and alpha to these five, since the outline has to move along with
// the pixels. A new filter that moves pixels must be listed here too, or borders will not follow
// it.
bool IsGeometrySlot(int slot)
{
    return slot == FILTER_PIXELATE || slot == FILTER_SWIRL || slot == FILTER_WATERRIPPLE ||
           slot == FILTER_XFLIP || slot == FILTER_YFLIP;
}

// Runs one filter in place. What the ints and floats of a slot mean depends on the filter, so this
// switch must agree with whatever fills the slots.
ErrorCode ApplyFilter(int slot, const FilterSlot &f, BitMap *bitmap, BitMap *mask, BitMap *alpha, int w,
                      int h)
{
    const double f0 = f.floats[0];
    switch (slot) {
    case FILTER_BLUR:
        // The last factor is derived from the first: a value of 6 is passed as 6 and 2. Edge
        // passes a fixed 0 there, emboss and sharpen 1.
        return ConvolveBitMap(CONVOLVE_BLUR, bitmap, alpha, w, h, f0, f0 / 3, nullptr);
    case FILTER_CHARCOAL:
        return CharcoalBitMap(bitmap, alpha, w, h, f0, 1.0);
    case FILTER_CONTRAST:
        return ContrastBitMap(bitmap, w, h, f.ints[0], f.ints[1], nullptr);
    case FILTER_EDGE:
        return ConvolveBitMap(CONVOLVE_EDGE, bitmap, nullptr, w, h, f0, 0.0, nullptr);
    case FILTER_EMBOSS:
        return ConvolveBitMap(CONVOLVE_EMBOSS, bitmap, nullptr, w, h, f0, 1.0, nullptr);
    case FILTER_GAMMA:
        return GammaBitMap(bitmap, w, h, f0, f.floats[1], f.floats[2]);
    case FILTER_GRAYSCALE:
        return GrayBitMap(bitmap, w, h, 0, nullptr);
    case FILTER_INVERT:
        return InvertBitMap(bitmap, w, h, nullptr);
    case FILTER_MODULATE:
        return ModulateBitMap(bitmap, w, h, f0, f.floats[1], f.floats[2]);
    case FILTER_MONOCHROME:
        return MonochromeBitMap(bitmap, w, h, f.ints[0]);
    case FILTER_OILPAINT:
        return OilPaintBitMap(bitmap, w, h, f0);
    case FILTER_PIXELATE:
        return PixelateBitMap(bitmap, mask, alpha, w, h, f.ints[0]);
    case FILTER_SEPIATONE:
        return SepiaBitMap(bitmap, w, h, f.ints[0]);
    case FILTER_SHARPEN:
        return ConvolveBitMap(CONVOLVE_SHARPEN, bitmap, nullptr, w, h, f0, 1.0, nullptr);
    case FILTER_SOLARIZE:
        return SolarizeBitMap(bitmap, w, h, f.ints[0]);
    case FILTER_SWIRL:
        return SwirlBitMap(bitmap, mask, alpha, w, h, f.ints[0]);
    case FILTER_TINT:
        return TintBitMap(bitmap, 0, 0, w, h, static_cast<uint32_t>(f.ints[0]), f.ints[1]);
    case FILTER_WATERRIPPLE:
        return WaterRippleBitMap(bitmap, mask, alpha, w, h, f.ints[0], f.ints[1], f.ints[2], f0, f.floats[1]);
    case FILTER_XFLIP:
        return FlipBitMap(bitmap, mask, alpha, w, h, 1);
    case FILTER_YFLIP:
        return FlipBitMap(bitmap, mask, alpha, w, h, 0);
    case FILTER_QUANTIZE:
        return QuantizeBitMap(bitmap, w, h, f.ints[0], f.ints[1]);
    // A slot without a filter changes nothing and counts as success.
    default:
        return 0;
    }
}

// The part offsets of kinds that show a part of their source.
void PartOffsets(const vxLayer *layer, const LayerContent *content, int *x, int *y)
{
    *x = *y = 0;
    // Only for these kinds is the content read as an ImageLayerContent with part fields. Others
    // get 0, 0, so callers need no check of their own.
    if (layer->kind == OBJ_BRUSHPART || layer->kind == OBJ_BGPICPART || layer->kind == OBJ_VIDEO) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(content);
        *x = image->partX;
        *y = image->partY;
    }
}

// The display's factors when the content is the one made at the display's scale, else 1.
void ContentScale(const vxLayer *layer, const LayerContent *content, double *sx, double *sy)
{
    *sx = *sy = 1.0;
    const DisplayObject *display = CurrentDisplay;
    // If display and transformed are the same record, no separate version was made for the
    // display's scale, and the factors stay 1.
    if (display && content == layer->display && content != layer->transformed) {
        *sx = display->scaleX;
        *sy = display->scaleY;
    }
}

// Takes the pointers by reference to null the owner's fields: a bitmap left non-null would count
// as a valid cache in EnsureLayerFilterCache and RenderLayerBorder.
void DisposePlanes(BitMap *&bitmap, BitMap *&mask, BitMap *&alpha)
{
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    DisposeAlphaChannel(alpha);
    bitmap = mask = alpha = nullptr;
}

// Every distinct content record of the layer once.
template <class F> void ForEachContent(vxLayer *layer, F f)
{
    // The pointers may be equal. When all three name one record, f runs once.
    if (layer->base) f(layer->base);
    if (layer->transformed && layer->transformed != layer->base) f(layer->transformed);
    if (layer->display && layer->display != layer->base && layer->display != layer->transformed)
        f(layer->display);
}

} // namespace

// A rotated or sheared image without mask or alpha is a plain box, so its border is made from the
// base size by boxBorder. Masked, merely scaled or upright images take the outline way. If the
// planes can't be fetched, that way is taken too and reports its own error.
ErrorCode RenderImageLayerBorder(VmState *state, vxLayer *layer, LayerContent *content)
{
    LayerPlanes base{};
    if (GetLayerBitMap(state, layer, layer->base, 0, 0, -1, &base) == 0 && !base.mask && !base.alpha &&
        (layer->transform.matrix.xy != 0 || layer->transform.matrix.yx != 0)) {
        if (ErrorCode code =
                LayerContentUpcalls.boxBorder(state, layer, content, layer->base->width, layer->base->height))
            return code;
        // RenderLayerBorder subtracts these offsets from the content's position, so adding 2
        // places the border two pixels further left and up.
        content->borderLeft += 2;
        content->borderTop += 2;
        return 0;
    }
    return RenderOutlineBorder(state, layer, content);
}

// Builds the border as a bitmap of one colour whose shape comes from an alpha channel grown out of
// the content's mask or alpha. Without either, it is a full rectangle and gets no alpha.
ErrorCode RenderOutlineBorder(VmState *state, vxLayer *layer, LayerContent *content)
{
    const int size = layer->border.size;
    const uint32_t colour = layer->border.colour;
    LayerPlanes planes{};
    if (ErrorCode code = GetLayerBitMap(state, layer, content, 0, 0, -1, &planes)) return code;
    double sx = 1, sy = 1;
    ContentScale(layer, content, &sx, &sy);
    TransformTags tags = layer->transform;
    // The display's scale goes into a copy of the tags, so the layer's own transform stays as it
    // is. Each factor multiplies one column: sx takes xx and yx, sy takes xy and yy.
    tags.matrix.xx *= sx, tags.matrix.yx *= sx;
    tags.matrix.xy *= sy, tags.matrix.yy *= sy;
    // At identity the reach is exactly the border size; otherwise it follows the transform, so
    // size 3 at scale 2 reaches 6.
    const int reach = IsIdentityMatrix(tags.matrix)
                          ? size
                          : GetTransformedBorderWidth(&tags, content->width, content->height, size);
    // Summed in 64 bits so that an overflow is noticed before the values become ints. Width 100
    // with reach 6 gives 112.
    const int64_t w64 = int64_t{content->width} + 2 * int64_t{reach};
    const int64_t h64 = int64_t{content->height} + 2 * int64_t{reach};
    if (reach < 0 || w64 > INT32_MAX || h64 > INT32_MAX) return ERR_BITMAP;
    const int w = static_cast<int>(w64), h = static_cast<int>(h64);
    BitMap *bitmap = NewBitMap(w, h, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    // The colour's top byte holds transparency, not opacity. It is forced to opaque here, and
    // RenderLayerBorder applies the transparency afterwards.
    FillBitMapRect(bitmap, 0, 0, w, h, colour | 0xFF000000u);
    BitMap *alpha = nullptr;
    if (planes.mask || planes.alpha) {
        int px = 0, py = 0;
        // A filtered copy was already cut to the part and starts at 0, 0; adding the part offsets
        // again would read the wrong area.
        if (!planes.filtered) PartOffsets(layer, content, &px, &py);
        alpha = CreateShadowAlpha(planes.alpha, planes.mask, px, py, content->width, content->height, reach,
                                  reach / 3.0, 255, 1, size > 3 && planes.alpha);
        if (!alpha) {
            DisposeBitMap(bitmap);
            return ERR_ALLOCALPHA;
        }
    }
    // Stored only once both planes exist. The content owns them from here on, and
    // FreeLayerBorderBitmaps disposes of them.
    content->borderBitMap = bitmap;
    content->borderAlpha = alpha;
    content->borderLeft = content->borderTop = reach;
    content->borderWidth = w;
    content->borderHeight = h;
    return 0;
}

int HasGeometryFilters(const FilterList *filters)
{
    for (int slot = 0; slot < FILTER_SLOTS; slot++)
        if (filters->slots[slot].enabled && IsGeometrySlot(slot)) return 1;
    return 0;
}

ErrorCode ApplyLayerFilters(const FilterList *filters, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width,
                            int height, int geometryOnly)
{
    bool applied[FILTER_SLOTS] = {};
    ErrorCode result = 0;
    // A slot runs at the first level that its priority reaches, and applied keeps it from running
    // again further down. With slot 2 at priority 100 and slot 5 at 200, slot 5 runs first. A
    // priority above 255 runs in the first round, and a negative one does not run at all.
    for (int level = 255; level >= 0; level--) {
        for (int slot = 0; slot < FILTER_SLOTS; slot++) {
            const FilterSlot &f = filters->slots[slot];
            if (!f.enabled || applied[slot] || f.priority < level) continue;
            if (geometryOnly && !IsGeometrySlot(slot)) continue;
            applied[slot] = true;
            result = ApplyFilter(slot, f, bitmap, mask, alpha, width, height);
        }
    }
    return result;
}

// An existing copy is taken as current, so whoever changes the planes or the filter list must free
// the cache first.
ErrorCode EnsureLayerFilterCache(VmState *state, vxLayer *layer, LayerContent *content, int useDrawnCopy)
{
    if (!AnyFilterOn(layer->filters) || content->filteredBitMap) return 0;
    LayerPlanes planes{};
    if (ErrorCode code = GetLayerBitMap(state, layer, content, 0, useDrawnCopy, -1, &planes)) return code;
    int px = 0, py = 0;
    PartOffsets(layer, content, &px, &py);
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // The filters work in place, so they get a copy and the source's planes stay unfiltered.
    // Cutting at the part offsets makes the copy start at 0, 0.
    if (ErrorCode code = CopyBitMapPart(planes.bitmap, planes.mask, planes.alpha, px, py, content->width,
                                        content->height, 0, 0, nullptr, nullptr, &bitmap, &mask, &alpha))
        return code;
    // The result is not used: a failing filter doesn't keep the copy from being cached with what
    // the others did.
    ApplyLayerFilters(&layer->filters, bitmap, mask, alpha, content->width, content->height, 0);
    content->filteredBitMap = bitmap;
    content->filteredMask = mask;
    content->filteredAlpha = alpha;
    return 0;
}

void FreeLayerFilterBitmaps(LayerContent *content)
{
    DisposePlanes(content->filteredBitMap, content->filteredMask, content->filteredAlpha);
}

void FreeLayerFilterCache(vxLayer *layer)
{
    ForEachContent(layer, FreeLayerFilterBitmaps);
}

void FreeLayerBorderBitmaps(LayerContent *content)
{
    DisposePlanes(content->borderBitMap, content->borderMask, content->borderAlpha);
    // The geometry describes the bitmap just freed, so it is reset along with it.
    content->borderLeft = content->borderTop = content->borderWidth = content->borderHeight = 0;
}

void FreeLayerBorderCache(vxLayer *layer)
{
    ForEachContent(layer, FreeLayerBorderBitmaps);
}

void FreeContentShadowAlpha(LayerContent *content)
{
    DisposeAlphaChannel(content->shadowAlpha);
    content->shadowAlpha = nullptr;
}

void FreeLayerShadowCache(vxLayer *layer)
{
    ForEachContent(layer, FreeContentShadowAlpha);
}

// Callers that don't need a value may pass null for it; a call with four nulls just fills the
// cache.
ErrorCode RenderLayerBorder(VmState *state, vxLayer *layer, LayerContent *content, int *x, int *y, int *width,
                            int *height)
{
    if (!content->borderBitMap) {
        // The renderer comes from the kind's table row. One that reports success but leaves no
        // bitmap is treated as ERR_BITMAP.
        const ErrorCode code = LayerContentKindOf(layer->kind).border(state, layer, content);
        if (code || !content->borderBitMap) {
            FreeLayerBorderBitmaps(content);
            return code ? code : ERR_BITMAP;
        }
        // The top byte counts from 0, opaque, to 255. A colour of 0x40FF0000 has transparency 64
        // and so opacity 191.
        const int transparency = static_cast<int>(layer->border.colour >> 24);
        if (transparency) {
            const int opacity = 255 - transparency;
            BitMap *mask = content->borderMask, *alpha = content->borderAlpha;
            if (ApplyTransparency(&alpha, &mask, content->borderWidth, content->borderHeight, opacity)) {
                FreeLayerBorderBitmaps(content);
                return ERR_ALLOCALPHA;
            }
            // ApplyTransparency may replace the mask by an alpha channel, so both pointers are
            // written back.
            content->borderMask = mask;
            content->borderAlpha = alpha;
        }
        // Only filters that move pixels are applied, so the border follows the content but keeps
        // its colour. This belongs inside the build branch: run on a cached border, a flip would
        // undo itself at every second call.
        ApplyLayerFilters(&layer->filters, content->borderBitMap, content->borderMask, content->borderAlpha,
                          content->borderWidth, content->borderHeight, 1);
    }
    // Worked out at each call, so a moved layer can keep its cached border. Content at 50 with
    // borderLeft 6 gives 44.
    if (x) *x = content->left - content->borderLeft;
    if (y) *y = content->top - content->borderTop;
    if (width) *width = content->borderWidth;
    if (height) *height = content->borderHeight;
    return 0;
}

// Transforms the box with and without the border around the same relative centre; the distance
// between the two left edges is the reach. It is measured on the left only and used for all sides.
int GetTransformedBorderWidth(const TransformTags *tags, int width, int height, int borderSize)
{
    int inner = 0, outer = 0;
    TransformedBoxExtent(0, 0, width, height, 0.5, 0.5, &tags->matrix, &inner, nullptr, nullptr, nullptr);
    TransformedBoxExtent(-borderSize, -borderSize, width + 2 * borderSize, height + 2 * borderSize, 0.5, 0.5,
                         &tags->matrix, &outer, nullptr, nullptr, nullptr);
    return inner - outer;
}

ErrorCode GetLayerShadowRect(VmState *state, vxLayer *layer, LayerContent *content, int *x, int *y,
                             int *width, int *height)
{
    // Starts from the content's rectangle and keeps it if the border can't be made, so the
    // function returns 0 either way.
    int bx = content->left, by = content->top, bw = content->width, bh = content->height;
    if (layer->border.on) {
        int rx = 0, ry = 0, rw = 0, rh = 0;
        if (RenderLayerBorder(state, layer, content, &rx, &ry, &rw, &rh) == 0)
            bx = rx, by = ry, bw = rw, bh = rh;
    }
    const int radius = DoubleToIntSaturated(layer->shadow.radius);
    double sx = 1, sy = 1;
    ContentScale(layer, content, &sx, &sy);
    // The distance grows with the display's scale only for the display content: size 10 at 1.5
    // gives 15. The radius is not scaled.
    const int ox = TruncProduct(layer->shadow.size, sx), oy = TruncProduct(layer->shadow.size, sy);
    // Content at x 50 and 100 wide, with radius 5, size 10, scale 1 and direction 3, gives left 50
    // - 5 + 10 = 55 and width 110.
    int64_t left = int64_t{bx} - radius, top = int64_t{by} - radius;
    // Directions run clockwise from 0, up, in eighths of a turn, with the odd ones diagonal. Any
    // other value leaves the rectangle grown but not moved.
    switch (layer->shadow.direction) {
    case 0:
        top -= oy;
        break;
    case 1:
        top -= oy, left += ox;
        break;
    case 2:
        left += ox;
        break;
    case 3:
        top += oy, left += ox;
        break;
    case 4:
        top += oy;
        break;
    case 5:
        top += oy, left -= ox;
        break;
    case 6:
        left -= ox;
        break;
    case 7:
        top -= oy, left -= ox;
        break;
    default:
        break;
    }
    if (x) *x = static_cast<int>(left);
    if (y) *y = static_cast<int>(top);
    if (width) *width = static_cast<int>(int64_t{bw} + 2 * int64_t{radius});
    if (height) *height = static_cast<int>(int64_t{bh} + 2 * int64_t{radius});
    return 0;
}
