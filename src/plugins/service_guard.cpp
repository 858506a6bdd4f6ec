// The guard of the service table's entries (service_guard.h).
#include "plugins/service_guard.h"

#include "plugins/internal.h"

#include "common/error_codes.h"

#include <new>
#include <stdexcept>

namespace service_guard
{

// Turns an exception that left a guarded service into an error code and settles who keeps it: if
// VmFailGuard or VmRunGuarded reports the code as not taken, it is deferred on the VM state.
ErrorCode ExceptionCode()
{
    try {
        // Rethrows the exception in flight to sort it by type, so a catch handler must be active;
        // otherwise the program terminates.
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
