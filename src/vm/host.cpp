// The host table: the kernel services the VM calls, with the plain defaults that let the
// VM build and run alone (raise command errors, byte-order strings, ASCII lower-casing).
#include "vm/internal.h"

#include <cstdio>
#include <cstring>

// Holds the table of services through which the VM reaches its host, with a default for each entry
// so that callers need no null test. VmSetHost fills the table from the host's entries and
// Defaults, then NoteDefaults derives two flags from it, which VmCallNative reads to skip calls.
// Whoever changes the table must refresh the flags too. The table is global and so shared by every
// VmState.
volatile int VmDefaultAbortFlag = 0;

namespace
{

void DefaultUpdateErrorContext(VmState *, int) {}

void DefaultHandleCommandError(VmState *state, ErrorCode code)
{
    VmRaiseError(state, code);
}

void DefaultClearLastError(VmState *, CommandFunction) {}

int DefaultCanCallErrorHandler()
{
    return 0;
}

uint32_t DefaultCallErrorHandler(VmState *, ErrorCode code)
{
    return static_cast<uint32_t>(code);
}

int DefaultDispatchPluginHook(VmState *, CommandFunction, uint32_t *)
{
    // Zero means not handled: VmCallNative then runs the command itself. A hook that returns
    // nonzero must have stored the result first.
    return 0;
}

int DefaultRouteErrorToPluginHook(VmState *, ErrorCode)
{
    return 0;
}

void DefaultSetErrorString(const char *) {}

void DefaultSetErrorNumber(int) {}

int DefaultCompareLocale(const char *a, const char *b, int)
{
    // Ignores the flag and compares bytes, so "Z" (90) sorts before "a" (97).
    return std::strcmp(a, b);
}

void DefaultLowerString(char *text)
{
    for (; *text != 0; text++) {
        // 'G' (71) becomes 71 - 65 + 97 = 103, 'g'. Bytes outside A to Z stay, so the length never
        // changes.
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
    }
}

int DefaultCallTraceEnabled()
{
    return 0;
}

void DefaultConsoleWrite(const char *text)
{
    std::fputs(text, stdout);
}

// The entries are positional and must follow the field order of VmHost. Two with the same
// signature, such as setErrorString and consoleWrite, could be swapped without a compile error.
const VmHost Defaults = {
    DefaultUpdateErrorContext,     DefaultHandleCommandError, DefaultClearLastError,
    DefaultCanCallErrorHandler,    DefaultCallErrorHandler,   DefaultDispatchPluginHook,
    DefaultRouteErrorToPluginHook, DefaultSetErrorString,     DefaultSetErrorNumber,
    DefaultCompareLocale,          DefaultLowerString,        DefaultCallTraceEnabled,
    DefaultConsoleWrite,           &VmDefaultAbortFlag,
};

template <typename T> void Pick(T &slot, T given, T fallback)
{
    slot = given != nullptr ? given : fallback;
}

} // namespace

// The table and both flags start out in agreement, so the VM can run before VmSetHost is called.
VmHost VmHostTable = Defaults;
bool VmHostTraceless = true;
bool VmHostHookless = true;

namespace
{

// A command call skips the call trace's and the plug-in hooks' services while they are the
// defaults that do nothing: a loop of short commands spent some 5% of its time calling them.
void NoteDefaults()
{
    // Compares addresses, so a host's own function that does nothing is still called.
    VmHostTraceless = VmHostTable.callTraceEnabled == Defaults.callTraceEnabled;
    VmHostHookless = VmHostTable.dispatchPluginHook == Defaults.dispatchPluginHook;
}

} // namespace

void VmSetHost(const VmHost *host)
{
    if (host == nullptr) {
        VmHostTable = Defaults;
        NoteDefaults();
        return;
    }
    // A null entry falls back to the default, not to what an earlier host had set.
    Pick(VmHostTable.updateErrorContext, host->updateErrorContext, Defaults.updateErrorContext);
    Pick(VmHostTable.handleCommandError, host->handleCommandError, Defaults.handleCommandError);
    Pick(VmHostTable.clearLastError, host->clearLastError, Defaults.clearLastError);
    Pick(VmHostTable.canCallErrorHandler, host->canCallErrorHandler, Defaults.canCallErrorHandler);
    Pick(VmHostTable.callErrorHandler, host->callErrorHandler, Defaults.callErrorHandler);
    Pick(VmHostTable.dispatchPluginHook, host->dispatchPluginHook, Defaults.dispatchPluginHook);
    Pick(VmHostTable.routeErrorToPluginHook, host->routeErrorToPluginHook, Defaults.routeErrorToPluginHook);
    Pick(VmHostTable.setErrorString, host->setErrorString, Defaults.setErrorString);
    Pick(VmHostTable.setErrorNumber, host->setErrorNumber, Defaults.setErrorNumber);
    Pick(VmHostTable.compareLocale, host->compareLocale, Defaults.compareLocale);
    Pick(VmHostTable.lowerString, host->lowerString, Defaults.lowerString);
    Pick(VmHostTable.callTraceEnabled, host->callTraceEnabled, Defaults.callTraceEnabled);
    Pick(VmHostTable.consoleWrite, host->consoleWrite, Defaults.consoleWrite);
    // The table keeps the pointer, so the host's flag must outlive its use here.
    Pick(VmHostTable.abortFlag, host->abortFlag, Defaults.abortFlag);
    NoteDefaults();
}

const VmHost &VmGetHost()
{
    // Refers to the live table: a later VmSetHost shows through it.
    return VmHostTable;
}
