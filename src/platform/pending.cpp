// Least stand-ins for the platform hooks around start-up and shutdown (declared in os.h)
// that the Linux layer does not provide yet.
#include "platform/os.h"

#include "kernel/startup/player_records.h"
#include "vm/api.h"

// Stands for the platform's system check: every Linux this builds on is recent enough.
int OsCheckSystem()
{
    return 0;
}

// Stands for the platform's start-up option hook: nothing to do on this platform.
const char *OsStartupHook(const char *value)
{
    return value;
}

// Stands for the platform's hook after the early header walk: nothing to show.
int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}

// Stands for the platform's start-up progress display: it never asks to abort.
int OsStartupProgress(double)
{
    return 0;
}

// Stands for the platform's open-document events: none arrive.
char *OsWaitOpenDocument()
{
    return nullptr;
}

// Stands for the platform's shutdown hook: nothing to do.
void OsShutdownHook() {}

// Stands for the platform's last shutdown step: no event handlers, cursors or joysticks yet.
void OsShutdown() {}

// Stands for the platform's run of the applet: the main chunk in a protected call, without
// the timer thread that the interval and timeout timers will need.
int OsRunApplet(VmState *state)
{
    return lua_pcall(state, 0, 0, 0);
}
