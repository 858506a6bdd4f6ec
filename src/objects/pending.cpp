// Least stand-ins for the layer library, which is not built yet.
#include "objects/layer_filters.h"

// Stands for the filter-list parser: no filters are ever given.
ErrorCode ParseFilterList(VmState *, int, FilterList *, int *found)
{
    if (found) *found = 0;
    return 0;
}

// Stands for running layer filters: there are none to run.
ErrorCode ApplyLayerFilters(const FilterList *, BitMap *, BitMap **, BitMap **, int, int)
{
    return 0;
}

// Stands for the layer count: no background picture has layers yet.
int CountCurrentLayers()
{
    return 0;
}
