// The print commands build one line from their arguments (each converted by the script's
// own tostring) and write it as text, never as a format. End stops the script normally.
#include "libs/system/console_commands.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "kernel/args/args.h"
#include "kernel/process/console.h"
#include "kernel/process/process.h"
#include "kernel/process/settings.h"
#include "kernel/registry/command_registration.h"
#include "vm/api.h"

#include <cstdio>
#include <string>

namespace
{

// The text of argument i: the global tostring's result, or the plain conversion when the
// string library is not open.
ErrorCode AppendArgument(VmState *state, int i, std::string &line)
{
    lua_pushstring(state, "tostring");
    lua_gettable(state, VM_GLOBALSINDEX);
    if (lua_type(state, -1) == VM_TFUNCTION) {
        lua_pushvalue(state, i);
        ErrorCode error = VmCall(state, 1, 1);
        if (error) return error;
    } else {
        lua_settop(state, -2);
        lua_pushvalue(state, i);
    }
    size_t length = 0;
    const char *text = lua_type(state, -1) == VM_TSTRING || lua_type(state, -1) == VM_TNUMBER
                           ? VmToString(state, -1)
                           : nullptr;
    if (text) {
        length = VmStrLen(state, -1);
        line.append(text, length);
    } else {
        line += VmTypeName(lua_type(state, -1));
    }
    lua_settop(state, -2);
    return 0;
}

int PrintArguments(VmState *state, bool newline)
{
    std::string line;
    if (ErrorCode error = JoinArguments(state, &line)) return error;
    if (newline) line += '\n';
    ConsoleWrite(line.c_str());
    if (!newline) std::fflush(stdout);
    return 0;
}

} // namespace

ErrorCode JoinArguments(VmState *state, std::string *line)
{
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) *line += ' ';
        if (ErrorCode error = AppendArgument(state, i, *line)) return error;
    }
    return 0;
}

int DebugPrintCommand(VmState *state)
{
    return NoDebugFlag ? 0 : PrintArguments(state, true);
}

int DebugPrintNRCommand(VmState *state)
{
    return NoDebugFlag ? 0 : PrintArguments(state, false);
}

int ConsolePrintCommand(VmState *state)
{
    return PrintArguments(state, true);
}

int ConsolePrintNRCommand(VmState *state)
{
    return PrintArguments(state, false);
}

int EndCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    // The code is a number argument like any other: a text that is no number fails (1138)
    // instead of ending the run as a success.
    int code = lua_type(state, 1) == VM_TNONE ? 0 : GetOptIntArg(state, 1, nullptr);
    SetPlayerExitCode(code);
    RaiseAbortFlag();
    return ERR_USERABORT;
}
