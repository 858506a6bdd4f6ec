// Console output and the loader's progress lines.
#include "kernel/startup/console.h"

#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "common/bounded_strings.h"
#include "kernel/vfs/vfs.h"
#include "platform/os.h"

#include <cstdarg>
#include <cstdio>

// Sends the runtime's messages to the debug output, with progress lines and error reports built on
// one printf-style routine. PrintProgress adds no line feed; the outcome printed afterwards ends
// that line. The quiet flag silences progress and outcomes, while error reports and direct writes
// still appear, and forceFlush flushes stdout after each write.
ConsoleFlags KernelConsoleFlags = {0, 0};

namespace
{

void FlushIfForced()
{
    if (KernelConsoleFlags.forceFlush) std::fflush(stdout);
}

void PrintOutcome(int messageId)
{
    if (KernelConsoleFlags.quiet) return;
    ConsolePrintf("%s\n", GetMessageString(messageId));
}

} // namespace

void ConsolePrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OsDebugVPrintf(format, args);
    va_end(args);
    FlushIfForced();
}

void ConsoleWrite(const char *text)
{
    // Passed as an argument, so a percent sign in the text is not read as a format.
    ConsolePrintf("%s", text ? text : "");
}

void PrintProgress(const char *format, const char *file, int ellipsis)
{
    if (KernelConsoleFlags.quiet || !format) return;
    char line[512];
    if (file)
        FillMessage(format, 1, GetDisplayFilePart(file), 0, line, sizeof line);
    else
        StrCopy(line, sizeof line, format);
    if (ellipsis) StrAppend(line, sizeof line, "...");
    ConsoleWrite(line);
}

void PrintDone()
{
    PrintOutcome(MSG_DONE);
}

void PrintFailed()
{
    PrintOutcome(MSG_FAILED);
}

void PrintSkipped()
{
    PrintOutcome(MSG_SKIPPED);
}

void PrintErrorReport(const char *file, int line, const char *message)
{
    // Without a file name the line number is dropped too.
    if (file && *file)
        ConsolePrintf("%s:%d: %s\n", file, line, message ? message : "");
    else
        ConsolePrintf("%s: %s\n", GetMessageString(MSG_ERROR), message ? message : "");
}
