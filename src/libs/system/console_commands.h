// The system library's console commands: the debug and console print commands and End.
#pragma once

#include "vm/auxlib.h"

int DebugPrintCommand(VmState *state);
int DebugPrintNRCommand(VmState *state);
int ConsolePrintCommand(VmState *state);
int ConsolePrintNRCommand(VmState *state);
int EndCommand(VmState *state);
