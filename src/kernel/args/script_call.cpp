// CallScriptFunction: start-up object creation and the display code call script commands by
// name through here.
#include "kernel/args/script_call.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/registry/object_id.h"
#include "vm/api.h"

#include <cstdarg>
#include <cstdint>

namespace
{

// Leaves exactly one value on the stack, because lua_gettable replaces the key with what it finds.
// Both callers reserve the slot first; this function does not check.
void PushGlobal(VmState *state, const char *name)
{
    char key[64];
    StrCopy(key, sizeof key, name ? name : "");
    LowerString(key);
    lua_pushstring(state, key);
    lua_gettable(state, VM_GLOBALSINDEX);
}

} // namespace

int ScriptFunctionExists(VmState *state, const char *name)
{
    if (!state || !VmCheckStack(state, 1)) return 0;
    PushGlobal(state, name);
    int exists = lua_type(state, -1) == VM_TFUNCTION ? 1 : 0;
    // Pops the looked-up value, so the check leaves the stack as it found it.
    lua_settop(state, -2);
    return exists;
}

ErrorCode CallScriptFunction(VmState *state, const char *name, int nresults, int nargs, ...)
{
    if (!state) return 0;
    if (nargs < 0) nargs = 0;
    // One slot for the function plus one per argument: two arguments need three slots.
    if (!VmCheckStack(state, nargs + 1)) return ERR_STACK;
    PushGlobal(state, name);
    va_list args;
    va_start(args, nargs);
    for (int i = 0; i < nargs; ++i) {
        // The kind decides which type va_arg reads next, so a pair with the wrong kind or without
        // its value misreads every argument after it.
        switch (va_arg(args, int)) {
        case SCRIPTARG_INT:
            lua_pushnumber(state, va_arg(args, int32_t));
            break;
        case SCRIPTARG_UINT:
            // Read as unsigned so that 0xFFFFFFFF arrives as a positive number, not as -1.
            lua_pushnumber(state, va_arg(args, uint32_t));
            break;
        case SCRIPTARG_STRING:
            lua_pushstring(state, va_arg(args, const char *));
            break;
        case SCRIPTARG_POINTER:
            lua_pushlightuserdata(state, va_arg(args, void *));
            break;
        case SCRIPTARG_OBJECTID: {
            const ObjectId *id = va_arg(args, const ObjectId *);
            // A null id is pushed as the number 0.
            if (id && id->handle)
                lua_pushlightuserdata(state, id->handle);
            else
                lua_pushnumber(state, id ? id->id : 0);
            break;
        }
        default: // SCRIPTARG_NIL, and any unknown kind, which carries no value
            VmPushNil(state);
            break;
        }
    }
    va_end(args);
    return VmCall(state, nargs, nresults);
}
