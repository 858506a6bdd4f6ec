// The system library's commands of timers, waits, dates, time stamps, catalogs and the
// encoding query; the library's one command table is in system_commands.cpp.
#pragma once

#include "platform/environment.h"
#include "vm/auxlib.h"

struct OsCatalog;

// The one catalog the applet opened with OpenCatalog, or none.
extern OsCatalog *AppletCatalog;

// Enters the timer list in the object registry (once, when the system library opens).
ErrorCode RegisterTimerObjectList();
// Frees the timers and the applet's catalog (the system library's Free function).
void FreeSystemTimeState(VmState *state);

// The date and catalog commands (the timer commands are in timers.h).
int GetDateCommand(VmState *state);
int GetTimeCommand(VmState *state);
int GetWeekdayCommand(VmState *state);
int GetDateNumCommand(VmState *state);
int CompareDatesCommand(VmState *state);
int ValidateDateCommand(VmState *state);
int ParseDateCommand(VmState *state);
int MakeDateCommand(VmState *state);
int DateToTimestampCommand(VmState *state);
int TimestampToDateCommand(VmState *state);
int DateToUTCCommand(VmState *state);
int UTCToDateCommand(VmState *state);
int GetTimeZoneCommand(VmState *state);
int GetTimestampCommand(VmState *state);
int IsUnicodeCommand(VmState *state);
int OpenCatalogCommand(VmState *state);
int GetCatalogStringCommand(VmState *state);
int CloseCatalogCommand(VmState *state);
