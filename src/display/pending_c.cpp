// Least stand-ins for the other displays helpers' functions that the adapter routing calls.
#include "display/cross_c.h"

#include "display/display_object.h"

// Stands for helper B's window style bits: the display's own flags word.
int DisplayStyleFlags(DisplayObject *display)
{
    return display ? static_cast<int>(display->flags) : 0;
}

// Stands for helper D's size change from a satellite: the display keeps its size.
int SatelliteChangeSize(DisplaySatellite *, int, int, const vxTagItem *)
{
    return 0;
}
