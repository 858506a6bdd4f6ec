// Least stand-ins for the display, requester and event services (display.h) until the
// display subsystem is built.
#include "display/display.h"
#include "display/display_commands.h"
#include "display/display_state.h"
#include "display/adapter/display_routing.h"
#include "display/event/events.h"
#include "display/menus/menus.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/hooks.h"
#include "platform/os.h"
#include "vm/api.h"

// ---- Script commands until their Parts land ------------------------------------------------

// Stand for the menus commands: not available yet.
int CreateMenuCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int FreeMenuCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int SelectMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int DeselectMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int IsMenuItemSelectedCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int DisableMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int EnableMenuItemCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int IsMenuItemDisabledCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// ---- Menus ---------------------------------------------------------------------------------------

// Stands for the menu list: no menu exists yet.
ErrorCode FindMenu(ObjectId id, MenuObject **out)
{
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDMENU;
}

// Stands for the menus' clean-up: there are none.
void FreeAllMenus(VmState *) {}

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
