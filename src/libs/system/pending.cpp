// Least stand-ins of the system library until its remaining commands are built.
#include "libs/system/system_time.h"

// Stands for the system library's Free function: the timers and the applet's catalog.
void FreeSystemLibrary(VmState *state)
{
    FreeSystemTimeState(state);
}
