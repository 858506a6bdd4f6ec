// The system library's console commands: the debug and console print commands and End.
#pragma once

#include "vm/auxlib.h"

// DebugPrint (also as DebugStr and DebugVal), DebugPrintNR, ConsolePrint, ConsolePrintNR
// and End, ended by a null name.
extern const CommandTableEntry SystemConsoleCommands[];

// Registers the commands as global commands, recorded under "system".
void InitSystemConsoleCommands(VmState *state);

int DebugPrintCommand(VmState *state);
int DebugPrintNRCommand(VmState *state);
int ConsolePrintCommand(VmState *state);
int ConsolePrintNRCommand(VmState *state);
int EndCommand(VmState *state);
