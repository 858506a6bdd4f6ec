// The VM side of errors: the last error, the error context taken from the call frames,
// HandleCommandError and the kernel services installed in the VM's host table.
#include "common/bounded_strings.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "kernel/registry/registries.h"

#include <cstring>

CommandFunction LastErrorCommand = nullptr;

namespace
{

ErrorCode LastError;

void HostUpdateErrorContext(VmState *state, int line)
{
    CurrentErrorContext.line = line;
    UpdateErrorContext(state);
}

void HostHandleCommandError(VmState *state, ErrorCode code)
{
    HandleCommandError(state, code);
}

void HostSetErrorNumber(int n)
{
    SetErrorNumber(n);
}

bool IsNamedFrame(const char *nameWhat)
{
    return nameWhat && (std::strcmp(nameWhat, "global") == 0 || std::strcmp(nameWhat, "local") == 0 ||
                        std::strcmp(nameWhat, "field") == 0 || std::strcmp(nameWhat, "method") == 0);
}

// The spelling a command was registered with, found without regard to case; the name as
// called when no command table has it.
const char *RegisteredSpelling(const char *name)
{
    for (const CommandTableNode *node = FirstCommandTable(); node; node = node->next) {
        for (const CommandTableEntry *entry = node->table; entry && entry->name; ++entry)
            if (CompareNoCase(entry->name, name) == 0) return entry->name;
    }
    return name;
}

} // namespace

ErrorCode GetLastErrorCode()
{
    return LastError;
}

void ClearLastError(VmState *state, CommandFunction callee)
{
    (void)state;
    if (!callee || callee != LastErrorCommand) {
        LastError = 0;
        SetErrorDetail(0, nullptr);
    }
}

void UpdateErrorContext(VmState *state)
{
    ErrorContext &context = CurrentErrorContext;
    bool fileFound = false;
    VmDebugRecord record;
    for (int level = 0; VmGetStack(state, level, &record); ++level) {
        if (!VmGetInfo(state, "Sn", &record)) continue;
        const char *source = record.source ? record.source : "";
        if (!fileFound && source[0] != '=' && source[0] != '?') {
            StrCopy(context.scriptFile, sizeof context.scriptFile, source);
            fileFound = true;
        }
        if (std::strcmp(context.functionName, "----") == 0) {
            bool native = record.what && std::strcmp(record.what, "C") == 0;
            const char *name = nullptr;
            if (!native)
                name =
                    IsNamedFrame(record.nameWhat) ? (record.name ? record.name : "anonymous") : "<<unnamed>>";
            else if (IsNamedFrame(record.nameWhat) && record.name)
                name = RegisteredSpelling(record.name);
            if (name) StrCopy(context.functionName, sizeof context.functionName, name);
        }
    }
    // The line of the script code that called the failing command: behind the command's
    // own frame while it is still on the stack (a raise inside it), else the top frame.
    if (context.line == -1 && VmGetStack(state, 0, &record) && VmGetInfo(state, "Sl", &record)) {
        bool native = record.what && std::strcmp(record.what, "C") == 0;
        if (!native)
            context.line = record.currentLine;
        else if (VmGetStack(state, 1, &record) && VmGetInfo(state, "l", &record))
            context.line = record.currentLine;
    }
}

int HandleCommandError(VmState *state, ErrorCode code)
{
    LastError = code;
    if (!KernelErrorAttributes.exitOnError) {
        // Swallowed: inside a callback the context of the outer error stays as it was.
        if (KernelErrorAttributes.callbackDepth == 0) ResetErrorContext();
        return 0;
    }
    UpdateErrorContext(state);
    if (KernelErrorAttributes.callbackDepth == 0) {
        // Also stops waits and the line hook of the outer run.
        volatile int *abortFlag = VmGetHost().abortFlag;
        *(abortFlag ? abortFlag : &VmDefaultAbortFlag) = 1;
    }
    VmThrow(state, code);
    return 0;
}

void InstallKernelVmServices()
{
    VmHost host{};
    host.updateErrorContext = HostUpdateErrorContext;
    host.handleCommandError = HostHandleCommandError;
    host.clearLastError = ClearLastError;
    host.setErrorString = SetErrorString;
    host.setErrorNumber = HostSetErrorNumber;
    host.consoleWrite = ConsoleWrite;
    // Keep whatever else is installed (abort flag, locale services, plug-in hooks).
    const VmHost &current = VmGetHost();
    host.canCallErrorHandler = current.canCallErrorHandler;
    host.callErrorHandler = current.callErrorHandler;
    host.dispatchPluginHook = current.dispatchPluginHook;
    host.routeErrorToPluginHook = current.routeErrorToPluginHook;
    host.compareLocale = current.compareLocale;
    host.lowerString = current.lowerString;
    host.callTraceEnabled = current.callTraceEnabled;
    host.abortFlag = current.abortFlag;
    VmSetHost(&host);
}
