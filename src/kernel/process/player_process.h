// The player's process record and the abort flag that End raises, without the VM: the engines
// that see the player stop or end the script read them by name.
#pragma once

#include "kernel/process/player_records.h"

#include <cstdint>

struct VmState;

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

// The exit code that End stores, and the abort flag it raises.
void SetPlayerExitCode(int code);
void RaiseAbortFlag();
