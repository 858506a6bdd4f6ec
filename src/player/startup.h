// The argument phase of start-up (ParsePlayerArguments).
#pragma once

#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "vm/vm.h"

// Options, configuration file, banner, event queue, registry entries and the 24 libraries;
// on success every library is open and the records are filled.
ErrorCode ParsePlayerArguments(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet, int argc,
                               char **argv);

// Whether the arguments asked for the help, which was printed: start-up then stopped with
// ERR_USERABORT, and the run ends well.
bool PlayerHelpPrinted();

// Appends the libraries' built-in runtime attribute handlers to the kernel's lists (start-up
// does it once the libraries are open): 0 or ERR_MEM.
ErrorCode AddBuiltinAttrHandlers();
