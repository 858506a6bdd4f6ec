// The error and console commands of the system library: exit-on-error, the last error,
// the script's error handler, error texts, the call trace switch and the console prompts.
#include "libs/system/system_commands.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_location.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "kernel/process/settings.h"
#include "kernel/registry/attributes.h"
#include "vm/api.h"

#include <cstdio>
#include <cstring>
#include <string>

// Holds the script's error handler as a reference in the VM registry and decides when an error may
// be handed to it, next to small commands for error and console state. RaiseOnErrorCommand stores
// or drops the reference, CanCallUserErrorHandler tests whether a call is allowed, and
// CallUserErrorHandler makes it without repeating that test, so callers must ask first.
// HandlerRunning and the callback depth are raised around the call, which makes the test fail for
// errors inside the handler. Both prompt commands share one line reader that leaves its text on
// the VM stack.
int UserErrorHandlerRef = VM_REFNIL;
int UserErrorHandlerSuppressed = 0;

namespace
{

// Set while the handler runs, so that an error inside it does not call it again.
int HandlerRunning = 0;

// Counted in bytes, line end included. A longer line is cut here and its rest stays in the input
// for the next prompt.
constexpr size_t kConsoleLineLimit = 16384;

// One line of the standard input without its line end; 0, 1303 or 1000.
ErrorCode ReadConsoleLine(VmState *state)
{
    std::string line;
    int c;
    // The size is tested first, so that no byte is taken from the input and lost at the limit.
    while (line.size() < kConsoleLineLimit && (c = std::fgetc(stdin)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!Utf8Mode) {
        // The conversion below works on a C string, so a zero byte inside the line would cut it
        // short; it is refused instead.
        if (!Utf8Validate(line.data(), line.size(), nullptr) || std::memchr(line.data(), 0, line.size()))
            return ERR_TEXTCONVERT;
        char *latin1 = Utf8ToLatin1Alloc(line.c_str());
        if (!latin1) return line.empty() ? 0 : ERR_MEM;
        lua_pushstring(state, latin1);
        MemFree(latin1);
        return 0;
    }
    lua_pushlstring(state, line.data(), line.size());
    return 0;
}

// A switch argument: a number (0 is off) or a boolean.
int FlagArg(VmState *state, int index)
{
    if (lua_type(state, index) == VM_TBOOLEAN) return VmToBoolean(state, index);
    return VmCheckNumber(state, index) != 0;
}

int Prompt(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    size_t length = 0;
    const char *prompt = luaL_checklstring(state, 1, &length);
    if (length > 0) {
        // Printed as text: a "%" in the prompt is no format.
        ConsoleWrite(prompt);
        // A prompt without a line end can stay in the buffer; flushing shows it before the read
        // blocks.
        std::fflush(stdout);
    }
    ErrorCode error = ReadConsoleLine(state);
    return error ? error : 1;
}

} // namespace

int CanCallUserErrorHandler()
{
    return UserErrorHandlerRef != VM_REFNIL && !UserErrorHandlerSuppressed && !HandlerRunning &&
           KernelErrorAttributes.callbackDepth == 0 && KernelErrorAttributes.exitOnError;
}

uint32_t CallUserErrorHandler(VmState *state, ErrorCode code)
{
    ResetErrorContext();
    UpdateErrorContext(state);
    if (!VmCheckStack(state, 6)) return ERR_STACK;
    int top = lua_gettop(state);
    char message[1024];
    GetErrorText(code, message, sizeof message);
    VmRawGetIndex(state, VM_REGISTRYINDEX, UserErrorHandlerRef);
    lua_pushnumber(state, code);
    lua_pushstring(state, message);
    lua_pushstring(state, CurrentErrorContext.functionName);
    lua_pushnumber(state, GetCurrentLine(state));
    // Both marks are raised only around the call. lua_pcall returns a code when the handler fails
    // instead of jumping out, so the lines below still lower them.
    HandlerRunning = 1;
    SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 1, 0);
    ErrorCode result = lua_pcall(state, 4, 0, 0);
    SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 0, 0);
    HandlerRunning = 0;
    // Drops the error message that a failed lua_pcall leaves behind.
    lua_settop(state, top);
    ResetErrorContext();
    return result;
}

int ExitOnErrorCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    SetSystemAttrs(state, SYSATTR_EXITONERROR, FlagArg(state, 1), 0);
    return 0;
}

int GetLastErrorCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, GetLastErrorCode());
    return 1;
}

int RaiseOnErrorCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The old reference is released before the argument's type is looked at, so a value that is no
    // function, such as nil, simply removes the handler.
    if (UserErrorHandlerRef != VM_REFNIL) {
        VmUnref(state, VM_REGISTRYINDEX, UserErrorHandlerRef);
        UserErrorHandlerRef = VM_REFNIL;
    }
    if (lua_type(state, 1) == VM_TFUNCTION) {
        lua_pushvalue(state, 1);
        UserErrorHandlerRef = VmRef(state, VM_REGISTRYINDEX);
    }
    return 0;
}

int GetErrorNameCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    char text[1024];
    GetErrorText(VmCheckInt(state, 1), text, sizeof text);
    lua_pushstring(state, text);
    return 1;
}

int DebugOutputCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    SetDebugOutput(FlagArg(state, 1));
    return 0;
}

int DebugPromptCommand(VmState *state)
{
    // Answers with an empty line at once, without waiting for input.
    if (NoDebugFlag) {
        lua_pushstring(state, "");
        return 1;
    }
    return Prompt(state);
}

int ConsolePromptCommand(VmState *state)
{
    return Prompt(state);
}
