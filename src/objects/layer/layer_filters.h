// Layer filters, borders and shadows: the application of the filter list that layers and
// the draw tags carry (gfx/filters/filter_slots.h) in priority order, the draw tags' effects
// on planes drawn outside layers, and the caches of a layer's filtered copy, border and
// shadow with the geometry of borders and shadows. The list's parser sits with the layer
// commands.
#pragma once

#include "common/error_code.h"
#include "gfx/filters/filter_slots.h"

struct BitMap;
struct LayerContent;
struct LayerTags;
struct TransformTags;
struct VmState;
struct vxLayer;

// Reads the "filters" key of the tag table at index: 0 or an ErrorCode; *found when given.
ErrorCode ParseFilterList(VmState *state, int index, FilterList *filters, int *found);
// Pixelate, swirl, waterripple, xflip or yflip enabled: the filters that move pixels.
int HasGeometryFilters(const FilterList *filters);
// Applies the enabled filters (with geometryOnly, only the five that move pixels) in
// place, priority 255 down to 0 and equal priorities in slot order. A failing filter does
// not stop the others; the last one's result is returned.
ErrorCode ApplyLayerFilters(const FilterList *filters, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width,
                            int height, int geometryOnly);
// The number of layers of the current display's background picture.
int CountCurrentLayers();
// The draw tags' filters and transparency on planes drawn without layers (nothing on a
// display that uses layers, which draws them itself); the transparency may replace the
// mask by an alpha channel.
ErrorCode ApplyLayerEffects(const LayerTags *layer, BitMap *bitmap, BitMap **mask, BitMap **alpha, int width,
                            int height);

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
