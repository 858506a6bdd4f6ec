// The platform hooks around start-up and shutdown (declared in startup_hooks.h) that have
// nothing to do on Linux: their fixed answers.
#include "platform/startup_hooks.h"

// Stands for the platform's hook after the early header walk: nothing to show.
int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}
