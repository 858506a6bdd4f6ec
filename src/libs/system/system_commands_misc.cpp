// The remaining switches and small commands of the system library: legacy behaviour, the
// line hook, pointer arithmetic, the alert sound and desktop notifications.
#include "libs/system/system_commands.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "platform/system.h"
#include "vm/api.h"

#include <cstdint>

namespace
{

// ShowNotification's marker of a position that was not given, and its durations.
constexpr int kNotGiven = 200000;
constexpr int kDurationLong = -2, kDurationShort = -1;

// Pointer plus or minus n in the machine's own pointer width.
int MovePointer(VmState *state, bool forward)
{
    CheckArgs(state, 2, 2, 0, 0);
    auto address = reinterpret_cast<uintptr_t>(VmCheckUserdata(state, 1));
    // Unsigned arithmetic wraps instead of overflowing.
    auto offset = static_cast<uintptr_t>(static_cast<intptr_t>(VmCheckInt(state, 2)));
    address = forward ? address + offset : address - offset;
    lua_pushlightuserdata(state, reinterpret_cast<void *>(address));
    return 1;
}

} // namespace

int LegacyControlCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    int value = VmCheckInt(state, 2);
    if (CompareNoCase(name, "linebasedshapes") == 0) {
        LegacyLineShapes = value;
    } else if (CompareNoCase(name, "singlemusic") == 0) {
        LegacySingleMusic = value;
    } else {
        SetErrorString(name);
        return ERR_UNKNOWNTAG;
    }
    return 0;
}

int DisableLineHookCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    LineHookDisabled = 1;
    return 0;
}

int EnableLineHookCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    LineHookDisabled = 0;
    return 0;
}

int IncreasePointerCommand(VmState *state)
{
    return MovePointer(state, true);
}

int DecreasePointerCommand(VmState *state)
{
    return MovePointer(state, false);
}

int BeepCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 8, 0);
    // Every kind sounds the same alert.
    if (lua_gettop(state) >= 1) VmCheckInt(state, 1);
    OsBeep();
    return 0;
}

int ShowNotificationCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 8, 0);
    const char *title = luaL_checklstring(state, 1, nullptr);
    const char *text = luaL_checklstring(state, 2, nullptr);
    if (!*title) {
        AppletRecord *applet = GetAppletRecord(state);
        title = applet ? applet->headerStrings[0] : "";
    }
    char icon[1024] = "";
    int timeout = 0, noSound = 0, x = kNotGiven, y = kNotGiven;
    if (lua_gettop(state) >= 3 && lua_type(state, 3) != VM_TNIL) {
        luaL_checktable(state, 3);
        GetTableStringField(state, 3, "icon", icon, sizeof icon, nullptr);
        GetTableIntField(state, 3, "timeout", &timeout, nullptr);
        GetTableIntField(state, 3, "nosound", &noSound, nullptr);
        GetTableIntField(state, 3, "x", &x, nullptr);
        GetTableIntField(state, 3, "y", &y, nullptr);
    }
    if (timeout == kDurationLong)
        timeout = 3500;
    else if (timeout == kDurationShort)
        timeout = 2000;
    OsShowNotification(title, text, icon, timeout, noSound, x, y);
    return 0;
}
