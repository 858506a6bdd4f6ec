// Least stand-ins for the requesters that the player draws itself, until they land.
#include "kernel/errors/error_codes.h"
#include "platform/linux/requesters.h"

// Stands for the drawn message box: none can be opened yet, so errors still reach the console.
int DrawnSystemRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int *choice)
{
    *choice = 0;
    return ERR_WINDOW;
}
// Stands for the drawn string requester: answers as cancelled.
int DrawnStringRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int, int,
                       char **text)
{
    *text = nullptr;
    return 0;
}
// Stands for the drawn list requester: answers as cancelled.
int DrawnListRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int *index)
{
    *index = -1;
    return 0;
}
// Stands for the drawn font requester: answers as cancelled (no family).
int DrawnFontRequest(VmState *, DisplayObject *, const char *, int, OsFontAnswer *answer)
{
    *answer = OsFontAnswer{};
    return 0;
}
