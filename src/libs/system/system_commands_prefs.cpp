// The preferences commands and the two routines behind them: script tables become the
// preferences engine's plain values and back; the file lives in the runtime's preferences
// folder under the applet's identifier.
#include "libs/system/preferences.h"
#include "libs/system/system_commands.h"

#include "kernel/args/args.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/startup/player.h"
#include "kernel/startup/player_records.h"
#include "platform/os.h"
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

int CollectChunk(VmState *, const void *bytes, size_t size, void *data)
{
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size);
    return 0;
}

ErrorCode ToPrefsValue(VmState *state, int index, int depth, PrefsValue *out);

// The pairs of the table at the index, in its own iteration order.
ErrorCode ToPrefsTable(VmState *state, int index, int depth, PrefsValue *out)
{
    // A table that holds itself would never end.
    if (depth > kPrefsMaxDepth) return ERR_STACK;
    if (!VmCheckStack(state, 3)) return ERR_STACK;
    out->kind = PrefsValue::Table;
    VmPushNil(state);
    while (VmNext(state, index)) {
        PrefsPair pair;
        int keyType = lua_type(state, -2);
        if (keyType == VM_TNUMBER) {
            pair.key.number = lua_tonumber(state, -2);
        } else if (keyType == VM_TSTRING) {
            pair.key.kind = PrefsValue::String;
            pair.key.bytes.assign(VmToString(state, -2), VmStrLen(state, -2));
            if (pair.key.bytes.size() > kPrefsMaxKeyLength) {
                lua_settop(state, -3);
                return ERR_WRONGUSAGE;
            }
        } else {
            lua_settop(state, -3);
            return ERR_WRONGUSAGE;
        }
        ErrorCode error = ToPrefsValue(state, lua_gettop(state), depth, &pair.value);
        lua_settop(state, -2);
        if (error) {
            lua_settop(state, -2);
            return error;
        }
        out->pairs.push_back(std::move(pair));
    }
    return 0;
}

ErrorCode ToPrefsValue(VmState *state, int index, int depth, PrefsValue *out)
{
    switch (lua_type(state, index)) {
    case VM_TNUMBER:
        out->kind = PrefsValue::Number;
        out->number = lua_tonumber(state, index);
        return 0;
    case VM_TSTRING:
        out->kind = PrefsValue::String;
        out->bytes.assign(VmToString(state, index), VmStrLen(state, index));
        return 0;
    case VM_TLIGHTUSERDATA:
    case VM_TUSERDATA:
        out->kind = PrefsValue::Number;
        out->number = 0;
        return 0;
    case VM_TTABLE:
        return ToPrefsTable(state, index, depth + 1, out);
    case VM_TFUNCTION:
        out->kind = PrefsValue::Function;
        return VmDump(state, index, CollectChunk, &out->bytes);
    default:
        return ERR_WRONGUSAGE;
    }
}

ErrorCode PushPrefsValue(VmState *state, const PrefsValue &value);

// Stores the pairs into the table on the stack top.
ErrorCode FillTable(VmState *state, const PrefsValue &table)
{
    if (!VmCheckStack(state, 3)) return ERR_STACK;
    for (const PrefsPair &pair : table.pairs) {
        if (pair.key.kind == PrefsValue::Number)
            lua_pushnumber(state, pair.key.number);
        else
            lua_pushlstring(state, pair.key.bytes.data(), pair.key.bytes.size());
        if (ErrorCode error = PushPrefsValue(state, pair.value)) {
            lua_settop(state, -2);
            return error;
        }
        lua_settable(state, -3);
    }
    return 0;
}

ErrorCode PushPrefsValue(VmState *state, const PrefsValue &value)
{
    switch (value.kind) {
    case PrefsValue::Number:
        lua_pushnumber(state, value.number);
        return 0;
    case PrefsValue::String:
        lua_pushlstring(state, value.bytes.data(), value.bytes.size());
        return 0;
    case PrefsValue::Function:
        return VmLoadBuffer(state, value.bytes.data(), value.bytes.size(), "=prefs");
    case PrefsValue::Table:
        lua_newtable(state);
        if (ErrorCode error = FillTable(state, value)) {
            lua_settop(state, -2);
            return error;
        }
        return 0;
    }
    return ERR_FILEFORMAT;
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
    if (intoTop) return FillTable(state, table);
    if (!VmCheckStack(state, 1)) return ERR_STACK;
    return PushPrefsValue(state, table);
}

ErrorCode WritePrefsFile(VmState *state, int tableIndex)
{
    char path[1024];
    if (ErrorCode error = PrefsPath(state, path, sizeof path)) return error;
    if (tableIndex < 0) tableIndex = lua_gettop(state) + tableIndex + 1;
    PrefsValue table;
    if (ErrorCode error = ToPrefsTable(state, tableIndex, 0, &table)) return error;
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
