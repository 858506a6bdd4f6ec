// The errors that a plug-in's service calls keep back in a VM while the player calls into the
// plug-in, taken by the loader and the plug-in list to report them; and the main VM, in which
// they are kept when the caller names none.
#include "plugins/internal.h"

#include "kernel/process/process.h"
#include "vm/boundary.h"

#include <pthread.h>

namespace
{

// The player's VM runs on the thread that started the process.
const pthread_t MainThread = pthread_self();

} // namespace

VmState *MainThreadVm()
{
    return pthread_equal(pthread_self(), MainThread) ? Player.mainVm : nullptr;
}

ErrorCode TakePluginError(VmState *state)
{
    if (!state) state = MainThreadVm();
    return state ? VmTakeDeferredError(state) : 0;
}
