// The entries of the service table: a plug-in's C code calls them, and it may have been built
// without unwind information, so nothing may be thrown back into it. Each slot runs guarded
// (vm/boundary.h): an error it raises (an argument check, a script it ran, an allocation) is
// handed to the running hook's error handler or kept back as the pending error of the running
// command, and the slot returns a neutral value instead (zero, a null pointer, an empty text
// where the plug-in may not expect a null one). Slots that would run script code do nothing
// at all while an error is pending.
#pragma once

#include "plugins/internal.h"
#include "plugins/vxplugin.h"
#include "vm/boundary.h"

#include <cxxabi.h>

#include <type_traits>

namespace service_guard
{

// The code of the exception being handled: 1000 for an allocation failure, else 1066.
ErrorCode ExceptionCode();
// Runs body(state, context) guarded; a code that the running hook's error handler did not
// take is kept back as pending (*handedOver, when given, tells which). The code, or 0.
ErrorCode Run(VmState *state, VmProtectedFunction body, void *context, int *handedOver = nullptr);
// In the handler of an exception that left a slot entered with VmEnterGuard: the same for it.
ErrorCode Failed(VmState *state, VmGuardMark *mark);

// The state a slot works on: its VmState argument or that of its string buffer; slots without
// one work on the main VM.
inline VmState *StateOf()
{
    return MainThreadVm();
}
template <typename First, typename... Rest> VmState *StateOf(First first, Rest...)
{
    if constexpr (std::is_same_v<First, VmState *>)
        return first;
    else if constexpr (std::is_same_v<First, vxBuffer *>)
        return first ? first->state : nullptr;
    else
        return MainThreadVm();
}

// Neutral values: the zero of the result type.
struct Zero {
    static constexpr bool stopsWhilePending = false;
    template <typename R, typename... A> static R Value(ErrorCode, A...)
    {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// An empty text for slots whose contract has no null result.
struct Text : Zero {
    template <typename R, typename... A> static R Value(ErrorCode, A...) { return ""; }
};

// The code itself, for slots whose result is an ErrorCode.
struct Code : Zero {
    template <typename R, typename... A> static R Value(ErrorCode code, A...) { return static_cast<R>(code); }
};

// -1, for slots where it stands for "none".
struct MinusOne : Zero {
    template <typename R, typename... A> static R Value(ErrorCode, A...) { return static_cast<R>(-1); }
};

// 1, for a test that must come out true (at the end of a file) so that a loop over it ends.
struct One : Zero {
    template <typename R, typename... A> static R Value(ErrorCode, A...) { return static_cast<R>(1); }
};

// The same neutral value, and nothing is run while an error is pending: for slots that may
// run script code (calls, metamethods, events, requesters).
template <typename Base = Zero> struct Stopped : Base {
    static constexpr bool stopsWhilePending = true;
};

template <auto F, typename Policy> struct Service;

template <typename R, typename... A, R (*F)(A...), typename Policy> struct Service<F, Policy> {
    static R Call(A... arguments)
    {
        VmState *state = StateOf(arguments...);
        if (!state) {
            // No VM to restore or to keep the code in: only nothing may leave.
            try {
                return F(arguments...);
            } catch (const abi::__forced_unwind &) {
                throw;
            } catch (...) {
                return Policy::template Value<R>(ExceptionCode(), arguments...);
            }
        }
        if constexpr (Policy::stopsWhilePending) {
            if (ErrorCode pending = VmPendingError(state))
                return Policy::template Value<R>(pending, arguments...);
        }
        VmGuardMark mark;
        VmEnterGuard(state, &mark);
        try {
            if constexpr (std::is_void_v<R>) {
                F(arguments...);
                VmLeaveGuard(state, &mark);
            } else {
                R result = F(arguments...);
                VmLeaveGuard(state, &mark);
                return result;
            }
        } catch (...) {
            return Policy::template Value<R>(Failed(state, &mark), arguments...);
        }
    }
};

} // namespace service_guard

// The guarded entry of a service function, for a slot of the table.
template <auto F, typename Policy = service_guard::Zero>
inline constexpr auto Guarded = &service_guard::Service<F, Policy>::Call;

// The same for a slot typed vxFunction.
template <auto F, typename Policy = service_guard::Zero> vxFunction GuardedSlot()
{
    return reinterpret_cast<vxFunction>(Guarded<F, Policy>);
}
