// The filter list that layers and the draw tags carry: 21 slots, one per filter, each on or
// off with its priority and arguments. Applying it is the layer engine's.
#pragma once

#include <cstdint>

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

// Any slot enabled.
inline bool AnyFilterOn(const FilterList &filters)
{
    for (const FilterSlot &slot : filters.slots)
        if (slot.enabled) return true;
    return false;
}
