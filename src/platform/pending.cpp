// Least stand-ins for the platform hooks around start-up and shutdown (declared in os.h)
// that the Linux layer does not provide yet.
#include "platform/os.h"

#include "kernel/startup/player_records.h"

// Stands for the platform's hook after the early header walk: nothing to show.
int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}

// ---- Joysticks -----------------------------------------------------------------------------

// Stand for the joysticks: none is found, and a read reports no direction and no button.
int OsOpenJoysticks(int *count)
{
    if (count) *count = 0;
    return 0;
}
int OsReadJoystick(int, int *direction, uint32_t *buttons)
{
    if (direction) *direction = 8;
    if (buttons) *buttons = 0;
    return 0;
}
