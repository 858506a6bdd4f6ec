// The player's spine: the main function, the fixed shutdown, and the small process-wide
// services around start-up (progress steps, temporary files, the applet-version check).
#pragma once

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

// The process's main function; returns the exit status: 0 for a normal end, the code given
// to End, 1 when the run ends with an error or cannot start.
int PlayerMain(int argc, char **argv);

// Reports code when it is an error, frees everything in the fixed order and returns 0.
int ShutdownPlayer(ErrorCode code, VmState *state, CmdLineRecord *cmdline, AppletRecord *applet);

// Scans the plug-in folders (and the folder of extracted linked plug-ins) and registers the
// features of every loaded plug-in in load order; the first error is returned.
ErrorCode LoadPlugins(VmState *state, CmdLineRecord *cmdline);

// One start-up progress step; 1003 when the platform asks to abort. Nothing in linked mode.
ErrorCode StartupProgressStep();
// Appends a copy of path to the files deleted at exit; 1, or 0 without memory.
int AddTempFileName(const char *path);
// Deletes and forgets every temporary file of the list.
void DeleteTempFiles();

// 1 when the running applet's version was never read or is at least major.minor; else sets
// the error string to "major.minor" and returns 0 (callers then fail with ERR_OLDAPPLET).
int CheckAppletVersion(int major, int minor);

CmdLineRecord *GetCmdLineRecord(VmState *state);
AppletRecord *GetAppletRecord(VmState *state);
// The line hook that keeps windows alive in scripts that never wait.
void InstallPlayerLineHook(VmState *state);

// The exit code that End stores, and the abort flag it raises.
void SetPlayerExitCode(int code);
void RaiseAbortFlag();
