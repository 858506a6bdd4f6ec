// Console output and the loader's progress lines.
#include "kernel/process/console.h"

#include "common/bounded_strings.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/vfs/vfs.h"
#include "platform/time_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Sends text to the debug output and keeps one flag, ProgressLineOpen, for a loader line that
// still waits for its outcome. PrintProgress opens such a line, an outcome or other text ending in
// a line break closes it, and PrintErrorReport marks a waiting one as failed before its own text.
// Quiet silences progress lines and outcomes but not error reports.
ConsoleFlags KernelConsoleFlags = {0, 0};

namespace
{

// A progress line printed and not yet ended by its outcome or a line break.
bool ProgressLineOpen = false;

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
    size_t length = format ? std::strlen(format) : 0;
    if (length && format[length - 1] == '\n') ProgressLineOpen = false;
    va_list args;
    va_start(args, format);
    OsDebugVPrintf(format, args);
    va_end(args);
    FlushIfForced();
}

void ConsoleWrite(const char *text)
{
    // Checked here as well because ConsolePrintf below sees only the format "%s", which never ends
    // in a line break.
    size_t length = text ? std::strlen(text) : 0;
    if (length && text[length - 1] == '\n') ProgressLineOpen = false;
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
    // Set after the write, since a message that itself ends in a line break makes ConsoleWrite
    // clear the flag.
    ProgressLineOpen = true;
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

void EndOpenProgressLine()
{
    if (ProgressLineOpen) PrintFailed();
    // PrintFailed prints nothing when quiet, so a line opened before quiet was set is closed here.
    ProgressLineOpen = false;
}

void PrintErrorReport(const char *file, int line, const char *message)
{
    // A loader line that the error interrupted ends with its failure mark first.
    EndOpenProgressLine();
    if (file && *file && line >= 0)
        ConsolePrintf("%s:%d: %s\n", file, line, message ? message : "");
    else if (file && *file)
        ConsolePrintf("%s: %s\n", file, message ? message : ""); // a file with no line known
    else
        ConsolePrintf("%s: %s\n", GetMessageString(MSG_ERROR), message ? message : "");
}
