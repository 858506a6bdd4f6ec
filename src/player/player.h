// The player's spine: the main function, the fixed shutdown, the plug-in scan of start-up
// and the line hook of the main VM.
#pragma once

#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "vm/vm.h"

// The process's main function; returns the exit status: 0 for a normal end, the code given
// to End, 1 when the run ends with an error or cannot start.
int PlayerMain(int argc, char **argv);

// Reports code when it is an error, frees everything in the fixed order and returns 0.
int ShutdownPlayer(ErrorCode code, VmState *state, CmdLineRecord *cmdline, AppletRecord *applet);

// Scans the plug-in folders (and the folder of extracted linked plug-ins) and registers the
// features of every loaded plug-in in load order; the first error is returned.
ErrorCode LoadPlayerPlugins(VmState *state, CmdLineRecord *cmdline);

// The line hook that keeps windows alive in scripts that never wait.
void InstallPlayerLineHook(VmState *state);
