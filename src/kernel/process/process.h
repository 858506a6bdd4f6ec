// What one run of the player keeps for the whole process, and the small services around it
// that every floor uses: progress steps, temporary files, the applet-version check, the
// start-up records of a VM, the exit code, the abort flag and the quiet switch.
#pragma once

#include "kernel/process/applet_version.h"
#include "kernel/process/player_process.h"
#include "kernel/process/player_records.h"
#include "vm/vm.h"

#include <cstdint>

// One start-up progress step; 1003 when the platform asks to abort. Nothing in linked mode.
ErrorCode StartupProgressStep();
// Appends a copy of path to the files deleted at exit; 1, or 0 without memory.
int AddTempFileName(const char *path);
// Deletes and forgets every temporary file of the list.
void DeleteTempFiles();

CmdLineRecord *GetCmdLineRecord(VmState *state);
AppletRecord *GetAppletRecord(VmState *state);

// Sets the runtime's quiet attribute and the console's quiet flag together.
void SetPlayerQuiet(VmState *state, int on);
