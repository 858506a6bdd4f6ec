// Stand-ins for the functions of other parts of the graphics library that this part calls.
#include "gfx/graphics/cross_d.h"

// Stands for the position resolver: plain coordinates pass unchanged.
int ResolvePositionX(int value, int, int, double)
{
    return value;
}
// Stands for the position resolver: plain coordinates pass unchanged.
int ResolvePositionY(int value, int, int, double)
{
    return value;
}
