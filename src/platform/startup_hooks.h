// The Os layer's hooks around the player's start-up and shutdown, and the protected run of
// the applet's main chunk.
#pragma once

struct AppletRecord;
struct CmdLineRecord;
struct VmState;

int OsCheckSystem();
const char *OsStartupHook(const char *value);
int OsHeaderReadHook(CmdLineRecord *cmdline, AppletRecord *applet);
int OsStartupProgress(double total);
// The document of an open-document request at start-up (MemAlloc'd), or nullptr.
char *OsWaitOpenDocument();
void OsShutdownHook();
void OsShutdown();
// Runs the main chunk on the stack top in a protected call: 0 when it returned, 1003 after
// End or a quit request, else the error code.
int OsRunApplet(VmState *state);
