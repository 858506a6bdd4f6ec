// What one run of the player keeps for the whole process, and the small services around it
// that every floor uses: progress steps, temporary files, the applet-version check, the
// start-up records of a VM, the exit code, the abort flag and the quiet switch.
#pragma once

#include "kernel/process/applet_version.h"
#include "kernel/process/player_records.h"
#include "vm/vm.h"

#include <cstdint>

// A temporary file deleted at exit.
struct TempFileNode {
    TempFileNode *next;
    char *path;
};

// What one run of the player keeps for the whole process. Main thread only.
struct PlayerProcessState {
    int linked;                             // the applet is the payload behind the executable
    int64_t payloadOffset;                  // payload block start; after extraction the applet block
    int64_t appletBlockStart;               // where linked offsets of the applet count from
    char appletContainer[kPlayerPathSize];  // the file the applet block lies in
    char tempPluginFolder[kPlayerPathSize]; // empty until a linked plug-in is extracted
    TempFileNode *extractedPlugins;         // files written into that folder
    TempFileNode *tempFiles;
    double progressTotal, progressStep;
    int exitCode; // given to End
    int shuttingDown;
    VmState *mainVm;
    AppletRecord *currentApplet;
};
extern PlayerProcessState Player;

// One start-up progress step; 1003 when the platform asks to abort. Nothing in linked mode.
ErrorCode StartupProgressStep();
// Appends a copy of path to the files deleted at exit; 1, or 0 without memory.
int AddTempFileName(const char *path);
// Deletes and forgets every temporary file of the list.
void DeleteTempFiles();

CmdLineRecord *GetCmdLineRecord(VmState *state);
AppletRecord *GetAppletRecord(VmState *state);

// The exit code that End stores, and the abort flag it raises.
void SetPlayerExitCode(int code);
void RaiseAbortFlag();

// Sets the runtime's quiet attribute and the console's quiet flag together.
void SetPlayerQuiet(VmState *state, int on);
