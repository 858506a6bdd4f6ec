// What the graphics and sound tests of the runtime services hand the test plug-in: buffers
// and records as numbers (addresses), and the script commands they call around it.
#pragma once

#include "vm/api.h"

#include <cstdint>

namespace plugintest
{

inline double Address(const void *p)
{
    return static_cast<double>(reinterpret_cast<uintptr_t>(p));
}

template <typename T> T *Pointer(double n)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(n));
}

// Calls the function below the arguments and raises the code a command returns, as the
// interpreter's call does.
inline int RaiseCode(VmState *s)
{
    if (ErrorCode code = VmCall(s, lua_gettop(s) - 1, VM_MULTRET)) VmRaiseError(s, code);
    return lua_gettop(s);
}

} // namespace plugintest
