// The guard of the service table's entries (service_guard.h).
#include "plugins/service_guard.h"

#include "plugins/internal.h"

#include "common/error_codes.h"
#include "kernel/process/process.h"

#include <pthread.h>

#include <new>
#include <stdexcept>

namespace
{

// The player's VM runs on the thread that started the process.
const pthread_t MainThread = pthread_self();

} // namespace

namespace service_guard
{

VmState *MainThreadVm()
{
    return pthread_equal(pthread_self(), MainThread) ? Player.mainVm : nullptr;
}

ErrorCode ExceptionCode()
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    } catch (const std::length_error &) {
        return ERR_MEM;
    } catch (...) {
        return ERR_INTERNAL;
    }
}

ErrorCode Failed(VmState *state, VmGuardMark *mark)
{
    int taken = 0;
    ErrorCode code = VmFailGuard(state, mark, &taken);
    if (!taken) VmDeferError(state, code);
    return code;
}

ErrorCode Run(VmState *state, VmProtectedFunction body, void *context, int *handedOver)
{
    int taken = 0;
    ErrorCode code = VmRunGuarded(state, body, context, &taken);
    if (code && !taken) VmDeferError(state, code);
    if (handedOver) *handedOver = taken;
    return code;
}

} // namespace service_guard

ErrorCode TakePluginError(VmState *state)
{
    if (!state) state = service_guard::MainThreadVm();
    return state ? VmTakeDeferredError(state) : 0;
}
