// The process-wide run state that scripts and start-up leave behind: the console's flags
// (start-up sets quiet from the command line) and the VM's abort flag (raised by a command
// error that ends the run). A fixture holds one for the length of a test, so that every test
// starts with the abort flag down and leaves the console as it found it, whatever it ran.
#pragma once

#include "kernel/process/console.h"
#include "vm/vm.h"

class RunStateGuard
{
  public:
    RunStateGuard() : console_(KernelConsoleFlags) { ClearAbortFlag(); }
    ~RunStateGuard()
    {
        KernelConsoleFlags = console_;
        ClearAbortFlag();
    }
    RunStateGuard(const RunStateGuard &) = delete;
    RunStateGuard &operator=(const RunStateGuard &) = delete;

    // The flag the running host reads, and the default one it falls back to.
    static void ClearAbortFlag()
    {
        if (volatile int *flag = VmGetHost().abortFlag) *flag = 0;
        VmDefaultAbortFlag = 0;
    }

  private:
    ConsoleFlags console_;
};
