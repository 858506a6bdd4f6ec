// The Os layer's wall-clock time and delays, the runtime's own console output, and the
// stand-in for calls into foreign plug-ins.
#pragma once

#include <cstdarg>
#include <cstdint>

struct DisplayObject;

// Wall-clock time pair as the system's time of day gives it.
struct OsTime {
    uint32_t seconds;
    uint32_t microseconds;
};

// Time (any thread). Comparisons and borrows are unsigned.
void OsGetTime(OsTime *out);
OsTime *OsSubTime(OsTime *a, const OsTime *b);
OsTime *OsAddTime(OsTime *a, const OsTime *b);
int OsCompareTime(const OsTime *a, const OsTime *b);
double OsGetSeconds();
// Sleeps without pumping events: whole seconds first, then the rest.
void OsDelay(int milliseconds);

// printf-style console output of the runtime's own formats (never script text as the
// format); converted to UTF-8 when the runtime runs in ISO-8859-1.
void OsDebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void OsDebugVPrintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
int OsOpenConsole();
int OsCloseConsole(int value);
DisplayObject *OsResetInput(DisplayObject *display);
// Stands for every call into a plug-in of the foreign calling kind: nothing is called.
intptr_t CallForeignPluginStub(void *entry, int argumentCount, ...);
