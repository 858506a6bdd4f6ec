// Least stand-ins for the system library's requester and clipboard commands, which come
// with the requester and platform-shell work; each goes when its real command lands.
#include "libs/system/system_commands.h"

#include "kernel/errors/error_codes.h"
#include "vm/api.h"

namespace
{

enum : int { CLIPBOARD_EMPTY = 0, CLIPBOARD_TEXT = 1, CLIPBOARD_IMAGE = 2 };

} // namespace

// Stands for SetClipboard: there is no clipboard to write to yet.
int SetClipboardCommand(VmState *state)
{
    int type = VmCheckInt(state, 1);
    if (type != CLIPBOARD_TEXT && type != CLIPBOARD_IMAGE) return ERR_WRONGUSAGE;
    return ERR_CLIPWRITE;
}

// Stands for GetClipboard: the clipboard is always empty.
int GetClipboardCommand(VmState *state)
{
    lua_pushnumber(state, CLIPBOARD_EMPTY);
    return 1;
}

// Stands for PeekClipboard: the clipboard is always empty.
int PeekClipboardCommand(VmState *state)
{
    lua_pushnumber(state, CLIPBOARD_EMPTY);
    return 1;
}

// Stands for ClearClipboard: an empty clipboard stays empty.
int ClearClipboardCommand(VmState *)
{
    return 0;
}
