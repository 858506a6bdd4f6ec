// The preferences commands and the two routines behind them: script tables become the
// preferences engine's plain values and back; the file lives in the runtime's preferences
// folder under the applet's identifier.
#include "io/dos/dos_commands_tables.h"
#include "libs/system/preferences.h"
#include "libs/system/system_commands.h"

#include "common/error_codes.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "platform/system.h"
#include "vm/api.h"

namespace
{

// The header string that GetApplicationInfo reports as "identifier".
constexpr int kIdentifierString = 5;

// The preferences file of the running applet; 1055 without an identifier.
ErrorCode PrefsPath(VmState *state, char *path, size_t size)
{
    AppletRecord *applet = GetAppletRecord(state);
    const char *identifier = applet ? applet->headerStrings[kIdentifierString] : "";
    if (!*identifier) return ERR_WRONGUSAGE;
    char folder[1024];
    if (ErrorCode error = OsGetPreferencesFolder(folder, sizeof folder)) return error;
    return BuildPrefsPath(folder, identifier, path, size);
}

} // namespace

ErrorCode ReadPrefsFile(VmState *state, int intoTop)
{
    char path[1024];
    if (ErrorCode error = PrefsPath(state, path, sizeof path)) return error;
    std::string bytes;
    if (ErrorCode error = ReadPrefsBytes(path, &bytes)) {
        SetErrorString(path);
        return error;
    }
    PrefsValue table;
    if (ErrorCode error = DecodePrefs(bytes.data(), bytes.size(), &table)) return error;
    if (intoTop) return FillStreamTable(state, table, "=prefs", path);
    if (!VmCheckStack(state, 1)) return ERR_STACK;
    return PushStreamValue(state, table, "=prefs", path);
}

ErrorCode WritePrefsFile(VmState *state, int tableIndex)
{
    char path[1024];
    if (ErrorCode error = PrefsPath(state, path, sizeof path)) return error;
    if (tableIndex < 0) tableIndex = lua_gettop(state) + tableIndex + 1;
    PrefsValue table;
    if (ErrorCode error = TableToStreamValue(state, tableIndex, &table)) return error;
    std::string bytes;
    if (ErrorCode error = EncodePrefs(table, &bytes)) return error;
    ErrorCode error = WritePrefsBytes(path, bytes);
    if (error) SetErrorString(path);
    return error;
}

int SavePrefsCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    luaL_checktable(state, 1);
    return WritePrefsFile(state, 1);
}

int LoadPrefsCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    luaL_checktable(state, 1);
    lua_settop(state, 1);
    ErrorCode error = ReadPrefsFile(state, 1);
    // No file yet (or none readable) leaves the table as it is.
    return error == ERR_READFILE ? 0 : error;
}

int DeletePrefsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    char path[1024];
    if (ErrorCode error = PrefsPath(state, path, sizeof path)) return error;
    DeletePrefsFile(path);
    return 0;
}
