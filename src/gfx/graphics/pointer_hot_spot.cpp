// The hot spot rule of pointer images.
#include "gfx/graphics/pointers.h"

int PointerHotSpot(int value, int size)
{
    if (value < 0) return size / 2;
    if (value >= size) return size - 1;
    return value;
}
