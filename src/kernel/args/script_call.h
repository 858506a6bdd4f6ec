// Calling a global script function or command by name with typed arguments.
#pragma once

#include "vm/vm.h"

// Argument kinds of CallScriptFunction; each but SCRIPTARG_NIL is followed by its value.
enum : int {
    SCRIPTARG_INT = 0,      // int32_t, pushed as a number
    SCRIPTARG_UINT = 1,     // uint32_t, pushed as a number
    SCRIPTARG_STRING = 2,   // const char *, NUL-terminated
    SCRIPTARG_NIL = 3,      // takes no value
    SCRIPTARG_POINTER = 4,  // void *, pushed as a light userdata
    SCRIPTARG_OBJECTID = 5, // ObjectId *: the handle as a light userdata when set, else the number
};

// Calls the global named name (cut to 63 bytes, lower-cased) with nargs arguments given as
// {kind, value} pairs, leaving nresults results (VM_MULTRET: all) on the stack. Returns the
// VmCall result (a native callee's ErrorCode, or 0); errors raised by the function
// propagate to the enclosing protected call. Without a state: 0, and nothing is called.
ErrorCode CallScriptFunction(VmState *state, const char *name, int nresults, int nargs, ...);
// 1 when the global named name (as CallScriptFunction looks it up) is a function.
int ScriptFunctionExists(VmState *state, const char *name);
