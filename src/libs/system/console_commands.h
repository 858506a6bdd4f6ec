// The system library's console commands: the debug and console print commands and End.
#pragma once

#include "vm/auxlib.h"

#include <string>

int DebugPrintCommand(VmState *state);
int DebugPrintNRCommand(VmState *state);
int ConsolePrintCommand(VmState *state);
int ConsolePrintNRCommand(VmState *state);
int EndCommand(VmState *state);

// Appends every argument, each converted by the script's tostring, joined with one blank.
ErrorCode JoinArguments(VmState *state, std::string *line);
