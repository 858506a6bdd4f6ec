// Least stand-ins for the display library, which is not built yet.
#include "display/display.h"

// Stands for the current display: none is ever open.
int GetCurrentDisplayState(DisplayDrawState *)
{
    return 0;
}
