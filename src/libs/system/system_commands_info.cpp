// The system library's queries of the program and the machine: version, command line,
// program and file arguments, constants, memory, language and country, system folders,
// URLs, the applet's header strings, and the commands that exist only on other platforms.
#include "libs/system/system_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "platform/environment.h"
#include "platform/system.h"
#include "vm/api.h"

#include <cstring>

namespace
{

// A text of the command line in the runtime's encoding: pushed as it is in UTF-8 mode,
// converted to ISO-8859-1 otherwise. 0 or 1000.
ErrorCode PushCommandLineText(VmState *state, const char *text)
{
    if (!text) text = "";
    // Text that is not valid UTF-8 cannot be converted, so it is passed on byte for byte even in
    // ISO-8859-1 mode.
    if (Utf8Mode || !Utf8Validate(text, std::strlen(text), nullptr)) {
        lua_pushstring(state, text);
        return 0;
    }
    char *converted = Utf8ToLatin1Alloc(text);
    // No result for a text that has characters means memory ran out. For an empty text the empty
    // string is pushed here, so that success leaves exactly one value on the stack.
    if (!converted) return *text ? ERR_MEM : (lua_pushstring(state, ""), 0);
    lua_pushstring(state, converted);
    MemFree(converted);
    return 0;
}

// Pairs the key a script sees in the result table with the folder type that GetSystemPath takes.
struct SystemInfoField {
    const char *key;
    int type;
};

// Types 1 and 8 to 10 name folders of other platforms: asked for, never answered here.
constexpr SystemInfoField kSystemInfoFields[] = {
    {"windows", 1},         {"programfiles", 2},     {"appdata", 3},    {"commonappdata", 4},
    {"mydocuments", 5},     {"userhome", 6},         {"username", 7},   {"sdcard", 8},
    {"externalstorage", 9}, {"internalstorage", 10}, {"appbundle", 11}, {"preferences", 12},
    {"tempfiles", 13},
};

} // namespace

// Returns 1 only when the buffer holds a path that is not empty. The platform's own folder lookup
// is asked first; types 0, 11 and 12 have a second source when it gives nothing.
int GetSystemPath(int type, char *buffer, size_t size)
{
    // The next line writes the first byte, which needs room for at least one.
    if (size == 0) return 0;
    buffer[0] = 0;
    if (OsGetSystemFolder(type, buffer, size) && buffer[0]) return 1;
    // Clears whatever a failed lookup may have left, so that the tests below judge only the second
    // source.
    buffer[0] = 0;
    switch (type) {
    case 0:
        // Type 0 has no entry in kSystemInfoFields, so GetSystemInfoCommand does not ask for it;
        // it serves direct callers of this function.
        OsGetExecutablePath(buffer, size, 0);
        return buffer[0] != 0;
    case 11:
        OsGetBundlePath(buffer, size, 0);
        return buffer[0] != 0;
    case 12:
        // This call reports success as 0, the reverse of OsGetSystemFolder above.
        return OsGetPreferencesFolder(buffer, size) == 0 && buffer[0] != 0;
    default:
        return 0;
    }
}

int GetVersionCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_newtable(state);
    SetTableString(state, "application", "VeltrixonPlayer");
    SetTableString(state, "version", "8.0");
    SetTableString(state, "version_date", "08.02.19");
    SetTableString(state, "kernel", "8.0");
    SetTableString(state, "kernel_date", "08.02.19");
    SetTableInt(state, "beta", 0);
    SetTableString(state, "platform", "Linux");
    SetTableInt(state, "bigendian", 0);
    SetTableString(state, "cpu", "x86_64");
    // The key goes first and PushPluginInfoTable then leaves one table above it; lua_settable
    // takes both off, which puts the result table back on top.
    lua_pushstring(state, "plugins");
    PushPluginInfoTable(state);
    lua_settable(state, -3);
    return 1;
}

int GetCommandLineCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    CmdLineRecord *cmdline = GetCmdLineRecord(state);
    lua_newtable(state);
    int count = 0;
    // Without a command line record the loop does not run, and the script gets an empty table and
    // a count of 0.
    for (UnlistedOption *option = cmdline ? cmdline->unlistedOptions : nullptr; option;
         option = option->next) {
        lua_newtable(state);
        lua_pushstring(state, "arg");
        if (ErrorCode error = PushCommandLineText(state, option->name)) return error;
        lua_settable(state, -3);
        lua_pushstring(state, "param");
        if (ErrorCode error = PushCommandLineText(state, option->value)) return error;
        lua_settable(state, -3);
        // Entries are numbered from 0, not from 1 as is usual in Lua: two options land at 0 and 1
        // and the count returned is 2.
        VmRawSetIndex(state, -2, count++);
    }
    lua_pushnumber(state, count);
    // Linux has no desktop launch that bypasses the command line.
    lua_pushnumber(state, 1);
    return 3;
}

int GetProgramInfoCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    CmdLineRecord *cmdline = GetCmdLineRecord(state);
    char executable[1024];
    OsGetExecutablePath(executable, sizeof executable, 0);
    // The path in the command line record wins; the system's answer is used when there is no
    // record or its path is empty.
    const char *exePath = cmdline && cmdline->executablePath[0] ? cmdline->executablePath : executable;
    // The first result tells the script what follows: 2 for a linked program, with only the
    // executable path after it, otherwise 1 or 0 for a valid applet or none, with the applet path
    // and then the executable path.
    if (Player.linked) {
        lua_pushnumber(state, 2);
        lua_pushstring(state, exePath);
        return 2;
    }
    lua_pushnumber(state, cmdline && cmdline->appletValid ? 1 : 0);
    lua_pushstring(state, cmdline ? cmdline->appletPath : "");
    lua_pushstring(state, exePath);
    return 3;
}

int GetFileArgumentCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    CmdLineRecord *cmdline = GetCmdLineRecord(state);
    lua_pushstring(state, cmdline ? cmdline->givenDocument : "");
    return 1;
}

int GetConstantCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    int consumed = 0;
    const char *string = nullptr;
    double number = 0;
    if (ErrorCode error = ParseConstantRef(state, name, &consumed, &string, &number)) return error;
    // The pointer started as null, so a value here marks a text constant; otherwise the number is
    // the result.
    if (string)
        lua_pushstring(state, string);
    else
        lua_pushnumber(state, number);
    return 1;
}

int GetMemoryInfoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    int type = VmCheckInt(state, 1);
    // Both accepted types give the same figure, the physical memory; other types are wrong usage.
    if (type != 0 && type != 1) return ERR_WRONGUSAGE;
    lua_pushnumber(state, static_cast<double>(OsPhysicalMemory()));
    return 1;
}

int GetSystemLanguageCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, OsSystemLanguage());
    return 1;
}

int GetSystemCountryCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, OsSystemCountry());
    return 1;
}

int GetLanguageInfoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *code = "??";
    const char *name = "unknown";
    // The placeholders are set again on failure, in case the call changed one of them before
    // giving up. An unknown language is thus no error for the script.
    if (!OsGetLanguageInfo(VmCheckInt(state, 1), &code, &name)) {
        code = "??";
        name = "unknown";
    }
    lua_newtable(state);
    SetTableString(state, "code", code);
    SetTableString(state, "name", name);
    return 1;
}

int GetCountryInfoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *alpha2 = "??";
    const char *alpha3 = "???";
    if (!OsGetCountryInfo(VmCheckInt(state, 1), &alpha2, &alpha3)) {
        alpha2 = "??";
        alpha3 = "???";
    }
    lua_newtable(state);
    SetTableString(state, "alpha2", alpha2);
    SetTableString(state, "alpha3", alpha3);
    return 1;
}

int GetSystemInfoCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_newtable(state);
    char path[1024];
    for (const SystemInfoField &field : kSystemInfoFields) {
        // A folder without a path gets no field, so the script reads nil for it and not an empty
        // string.
        if (GetSystemPath(field.type, path, sizeof path)) SetTableString(state, field.key, path);
    }
    return 1;
}

int OpenURLCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The desktop opener gets the URL as one argument of its argument vector.
    OsOpenURL(luaL_checklstring(state, 1, nullptr));
    return 0;
}

int GetApplicationInfoCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // The order must match the indexes of headerStrings. Index 0 is the title, which
    // ShowNotificationCommand also uses when it is given an empty one.
    static const char *const kKeys[6] = {"title",  "version",     "copyright",
                                         "author", "description", "identifier"};
    AppletRecord *applet = GetAppletRecord(state);
    lua_newtable(state);
    for (int i = 0; i < 6; ++i)
        SetTableString(state, kKeys[i], applet ? applet->headerStrings[i] : "");
    return 1;
}

int UnsupportedCommand(VmState *)
{
    // The arguments are not looked at, so a script gets this error whatever it passes.
    return ERR_UNSUPPORTEDFEAT;
}
