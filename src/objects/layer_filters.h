// Layers: what the bitmap engine uses of the layer library (filter lists on layers and
// the layer count of the current background picture). The layer library is not built
// yet; the stand-ins are in pending.cpp.
#pragma once

#include <cstdint>

struct BitMap;
struct VmState;
using ErrorCode = int;

// The filters of a layer, kept by the layer library.
struct FilterList {
    int32_t count;
    int32_t enabled; // filters that are switched on
    void *entries;
};

// Reads the "filters" key of the tag table at index: 0 or an ErrorCode; *found when given.
ErrorCode ParseFilterList(VmState *state, int index, FilterList *filters, int *found);
// Runs the enabled filters over an image.
ErrorCode ApplyLayerFilters(const FilterList *filters, BitMap *bitmap, BitMap **mask, BitMap **alpha,
                            int width, int height);
// The number of layers of the current display's background picture.
int CountCurrentLayers();
