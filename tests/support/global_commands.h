// A test's own commands set as globals of its VM, without entering their table in the
// process's registry of command tables (which keeps each table once, in registration order).
#pragma once

#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstddef>

namespace libtest
{

template <std::size_t N> void SetGlobalCommands(VmState *state, const CommandTableEntry (&commands)[N])
{
    for (const CommandTableEntry &entry : commands) {
        lua_pushstring(state, entry.name);
        VmPushCClosure(state, entry.function, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
}

} // namespace libtest
