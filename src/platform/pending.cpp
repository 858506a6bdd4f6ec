// Least stand-ins for the platform hooks around start-up and shutdown (declared in os.h)
// that the Linux layer does not provide yet.
#include "platform/os.h"

#include "kernel/errors/error_codes.h"
#include "kernel/startup/player_records.h"

// Stands for the platform's hook after the early header walk: nothing to show.
int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}

// Stands for the audio output's service in the pump: no channels play yet.
void OsServiceAudio() {}

// ---- Menu strip -----------------------------------------------------------------------------

// Stand for the menu strip's items: nothing is checked or disabled.
int OsSetMenuItemState(DisplayObject *, MenuTreeNode *, uint32_t, uint32_t)
{
    return 0;
}
int OsGetMenuItemState(DisplayObject *, MenuTreeNode *, uint32_t *flags)
{
    *flags = 0;
    return 0;
}

// ---- Requesters -----------------------------------------------------------------------------

// Stand for the requesters: none can be shown yet.
int OsSystemRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int *choice)
{
    *choice = 0;
    return ERR_WINDOW;
}
int OsFileRequest(VmState *, DisplayObject *, const char *, const char *, int, const char *, const char *,
                  OsFileAnswer *answer)
{
    *answer = OsFileAnswer{};
    return ERR_WINDOW;
}
int OsPathRequest(VmState *, DisplayObject *, const char *, const char *, char **path)
{
    *path = nullptr;
    return ERR_WINDOW;
}
int OsStringRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int, int,
                    char **text)
{
    *text = nullptr;
    return ERR_WINDOW;
}
int OsListRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int *index)
{
    *index = -1;
    return ERR_WINDOW;
}
int OsFontRequest(VmState *, DisplayObject *, const char *, int, OsFontAnswer *)
{
    return ERR_WINDOW;
}
int OsColorRequest(VmState *, DisplayObject *, const char *, int, int *colour)
{
    *colour = -1;
    return 0;
}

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
