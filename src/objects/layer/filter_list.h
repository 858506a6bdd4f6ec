// The names and argument kinds of the 21 layer filters, in slot order, as the filter-list
// parser reads them and the style query writes them back.
#pragma once

#include "objects/layer/layer_filters.h"

enum FilterArgKind : int { FILTERARG_INT, FILTERARG_LEVEL, FILTERARG_FLOAT };

struct FilterArgSpec {
    FilterArgKind kind;
    double fallback;
};

struct FilterSpec {
    const char *name;
    int argCount;
    FilterArgSpec args[5];
};

// The filter of a slot (0 .. FILTER_SLOTS - 1).
const FilterSpec &FilterSpecOf(int slot);
// The slot's arguments in the filter's order; integers and levels from ints, floats from
// floats. out holds at least 5 values; the count is returned.
int FilterSlotArguments(const FilterSlot &slot, int filter, double out[5]);
