// Console output of debug text and the console and plug-in stubs of this platform.
#include "platform/linux/os_linux.h"

#include "common/memory.h"
#include "common/text_encoding.h"
#include "platform/time_console.h"

#include <cstdio>

// Prints formatted debug text to stdout. Outside Utf8Mode the text counts as Latin-1: it is
// measured, formatted into a temporary buffer and converted to UTF-8 before printing, and a failed
// measurement, allocation or conversion falls back to printing it unconverted. The console, input
// and plug-in functions after it do no work and return a constant or their own argument.
void OsDebugVPrintf(const char *format, va_list args)
{
    if (!Utf8Mode) {
        va_list measure;
        // A formatting pass uses up its va_list, so both passes work on copies and args stays
        // unread for the fallback vprintf.
        va_copy(measure, args);
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        char *text =
            length >= 0 ? static_cast<char *>(MemAlloc(static_cast<size_t>(length) + 1, 0)) : nullptr;
        if (text) {
            va_list fill;
            va_copy(fill, args);
            std::vsnprintf(text, static_cast<size_t>(length) + 1, format, fill);
            va_end(fill);
            char *utf8 = Latin1ToUtf8Alloc(text);
            if (utf8) {
                std::fputs(utf8, stdout);
                MemFree(utf8);
                MemFree(text);
                return;
            }
            MemFree(text);
        }
    }
    std::vprintf(format, args);
}

void OsDebugPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OsDebugVPrintf(format, args);
    va_end(args);
}

int OsOpenConsole()
{
    return 0;
}

int OsCloseConsole(int value)
{
    return value;
}

DisplayObject *OsResetInput(DisplayObject *display)
{
    return display;
}

intptr_t CallForeignPluginStub(void *entry, int argumentCount, ...)
{
    return 0;
}
