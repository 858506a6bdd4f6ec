// Least stand-ins for the display, requester and event services (display.h) until the
// display subsystem is built.
#include "display/display.h"
#include "display/display_commands.h"
#include "display/display_state.h"
#include "display/adapter/display_routing.h"
#include "display/event/events.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/hooks.h"
#include "platform/os.h"
#include "vm/api.h"

// Stands for the requester router: no requester can be shown yet.
ErrorCode ShowFileRequester(VmState *, DisplayObject *, const char *, const char *, int, const char *,
                            const char *, int, int, FileRequestResult *result)
{
    if (result) *result = FileRequestResult{};
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the list requester: none can be shown yet.
ErrorCode ShowListRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                            int *index)
{
    if (index) *index = -1;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the message requester: no message box can be shown yet (headless).
ErrorCode ShowSystemRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                              int *result)
{
    if (result) *result = 0;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the path requester: none can be shown yet.
ErrorCode ShowPathRequester(VmState *, DisplayObject *, const char *, int, const char *, int, char **path)
{
    if (path) *path = nullptr;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the string requester: none can be shown yet.
ErrorCode ShowStringRequester(VmState *, DisplayObject *, const char *, const char *, const char *, int, int,
                              int, int, char **text)
{
    if (text) *text = nullptr;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the font requester: none can be shown yet.
ErrorCode ShowFontRequester(VmState *, DisplayObject *, const char *, FontRequestResult *, const char *, int,
                            int)
{
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the colour requester: none can be shown yet.
ErrorCode ShowColorRequester(VmState *, DisplayObject *, const char *, int, int, int *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// ---- SafeBlt's display queries -------------------------------------------------------------

// Stands for video recording: nothing records yet, so no change is collected.
int CollectRecordedDisplayChange()
{
    return 0;
}
// Stands for the display layer's scaled-refresh setting: the whole bitmap, always correct.
int ScaleRefreshMode()
{
    return 0;
}
