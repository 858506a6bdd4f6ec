// The layer engine as layer buttons see it: a layer's name, hidden flag, displayed area,
// clip region and whether its image is opaque at a point.
#include "objects/layer/layer_buttons.h"

#include "objects/layer/layer_engine.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/object_types.h"

// A null layer is answered like a nameless one, so the result is never null and can go straight to
// a string format or onto the script stack.
const char *GetLayerName(const vxLayer *layer)
{
    return layer && layer->name ? layer->name : "";
}

int IsLayerHidden(const vxLayer *layer)
{
    // A null layer counts as hidden.
    return !layer || layer->hidden;
}

void GetLayerDisplayedArea(const vxLayer *layer, int *x, int *y, int *width, int *height)
{
    const LayerContent *c = layer->display;
    *x = c->left;
    *y = c->top;
    *width = c->width;
    *height = c->height;
}

int GetLayerClipArea(const vxLayer *layer, LayerClipArea *out)
{
    const ClipRegion *region = layer->display->clipRegion;
    // When there is no region the function returns before writing anything, so out keeps whatever
    // the caller had in it.
    if (!region) return 0;
    out->x = region->x;
    out->y = region->y;
    out->width = region->width;
    out->height = region->height;
    // A region without a shape mask is a plain rectangle: mask is null and bytesPerRow 0. The mask
    // pointer is borrowed from the region's bitmap, not copied.
    out->mask = region->mask
                    ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(region->mask, BMATTR_MASK_DATA))
                    : nullptr;
    out->bytesPerRow =
        region->mask ? static_cast<int32_t>(QueryBitMapAttr(region->mask, BMATTR_MASK_BPR)) : 0;
    return 1;
}

int IsLayerOpaqueAt(const vxLayer *layer, int x, int y)
{
    auto *l = const_cast<vxLayer *>(layer);
    LayerContent *c = l->display;
    // The point becomes relative to the content's top left: with left 100, x 130 gives px 30.
    int px = x - c->left, py = y - c->top;
    if (px < 0 || py < 0 || px >= c->width || py >= c->height) return 0;
    LayerPlanes planes{};
    // A bitmap that can't be had counts as not opaque, as this test has no way to report an error.
    if (GetLayerBitMap(nullptr, l, c, 1, 1, -1, &planes)) return 0;
    // Unfiltered planes of a part layer are those of the whole source image, so the part's offset
    // is added: px 5 with partX 32 reads column 37.
    if (!planes.filtered && (l->kind == OBJ_BRUSHPART || l->kind == OBJ_BGPICPART || l->kind == OBJ_VIDEO)) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(c);
        px += image->partX;
        py += image->partY;
    }
    if (BitMap *alpha = planes.alpha) {
        if (px >= alpha->width || py >= alpha->height) return 0;
        const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        const auto bpr = static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
        // An alpha channel is used before a mask, and any non-zero alpha counts as opaque, however
        // faint.
        return data && data[py * bpr + px] != 0;
    }
    if (BitMap *mask = planes.mask) {
        if (px >= mask->width || py >= mask->height) return 0;
        const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
        const auto bpr = static_cast<int64_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
        return data && MaskBit(data + py * bpr, px);
    }
    // With neither plane the content's whole rectangle is opaque.
    return 1;
}
