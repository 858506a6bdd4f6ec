// Layer filters, borders and shadows: the filter list that layers and the draw tags carry,
// its application in priority order, and the caches of a layer's filtered copy, border and
// shadow with the geometry of borders and shadows. The list's parser sits with the layer
// commands.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct BitMap;
struct LayerContent;
struct TransformTags;
struct VmState;
struct vxLayer;

// The 21 filters in slot order.
enum FilterSlotNumber : int {
    FILTER_BLUR,
    FILTER_CHARCOAL,
    FILTER_CONTRAST,
    FILTER_EDGE,
    FILTER_EMBOSS,
    FILTER_GAMMA,
    FILTER_GRAYSCALE,
    FILTER_INVERT,
    FILTER_MODULATE,
    FILTER_MONOCHROME,
    FILTER_OILPAINT,
    FILTER_PIXELATE,
    FILTER_SEPIATONE,
    FILTER_SHARPEN,
    FILTER_SOLARIZE,
    FILTER_SWIRL,
    FILTER_TINT,
    FILTER_WATERRIPPLE,
    FILTER_XFLIP,
    FILTER_YFLIP,
    FILTER_QUANTIZE,
    FILTER_SLOTS
};

// One filter: integer arguments fill ints in order, float arguments floats.
struct FilterSlot {
    uint8_t reserved[2];
    uint8_t enabled;
    uint8_t priority; // 0..255, higher first
    int32_t ints[4];
    float floats[4];
};

// A zeroed list has every filter off.
struct FilterList {
    FilterSlot slots[FILTER_SLOTS];
};

// Reads the "filters" key of the tag table at index: 0 or an ErrorCode; *found when given.
ErrorCode ParseFilterList(VmState *state, int index, FilterList *filters, int *found);
// Any slot enabled.
int HasLayerFilters(const FilterList *filters);
// Pixelate, swirl, waterripple, xflip or yflip enabled: the filters that move pixels.
int HasGeometryFilters(const FilterList *filters);
// Applies the enabled filters (with geometryOnly, only the five that move pixels) in
// place, priority 255 down to 0 and equal priorities in slot order. A failing filter does
// not stop the others; the last one's result is returned.
ErrorCode ApplyLayerFilters(const FilterList *filters, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width,
                            int height, int geometryOnly);
// The number of layers of the current display's background picture.
int CountCurrentLayers();

// ---- The caches of a layer's content ----------------------------------------------------------

// Makes the filtered copy of the content when the layer has filters and it is missing.
ErrorCode EnsureLayerFilterCache(VmState *state, vxLayer *layer, LayerContent *content, int useDrawnCopy);
void FreeLayerFilterBitmaps(LayerContent *content);
void FreeLayerFilterCache(vxLayer *layer);
void FreeLayerBorderBitmaps(LayerContent *content);
void FreeLayerBorderCache(vxLayer *layer);
void FreeContentShadowAlpha(LayerContent *content);
void FreeLayerShadowCache(vxLayer *layer);
// Makes the border cache when missing and gives the border's rectangle in picture pixels.
ErrorCode RenderLayerBorder(VmState *state, vxLayer *layer, LayerContent *content, int *x, int *y, int *width,
                            int *height);
// How far a border of the given size reaches out of a width x height box under the
// transform.
int GetTransformedBorderWidth(const TransformTags *tags, int width, int height, int borderSize);
// The shadow's rectangle: the border (or content) rectangle grown by the radius and moved
// by the size (times the display's scale) in the shadow's direction.
ErrorCode GetLayerShadowRect(VmState *state, vxLayer *layer, LayerContent *content, int *x, int *y,
                             int *width, int *height);
