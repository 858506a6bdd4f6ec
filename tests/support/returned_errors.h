// The two ways a script sees an error that a command returns instead of raising: the call
// form that hands the code back as the first result, and a plain call with exit-on-error
// off, after which the script goes on and GetLastError has the code. A raised error unwinds
// past both; the check tells the two apart.
#pragma once

#include "kernel/errors/errors.h"
#include "support/math_fixture.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace libtest
{

// What one call showed: raised is the protected call's code (non-zero only when the error
// unwound the script), seen the code that reached the script.
struct ErrorSeen {
    ErrorCode raised;
    ErrorCode seen;
};

// Calls the global command with the arguments from an assembled chunk: callerr (error form)
// or call (with exit-on-error switched off for the call).
inline ErrorSeen CallFromScript(VmState *state, const char *name, const std::vector<Arg> &args,
                                bool errorForm)
{
    const std::string count = std::to_string(args.size() + 1);
    const std::string body = errorForm ? "    callerr r0 " + count + " 0\n    return r0 0\n"
                                       : "    call r0 " + count + " 1\n    return r0 1\n";
    std::vector<uint8_t> chunk = vxasm::Assemble(".params " + count + "\n" + body);
    lua_settop(state, 0);
    if (ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=returned")) return {code, 0};
    std::string key(name);
    for (char &c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lua_pushstring(state, key.c_str());
    lua_gettable(state, VM_GLOBALSINDEX);
    for (const Arg &arg : args)
        arg.Push(state);
    const int exitOnError = KernelErrorAttributes.exitOnError;
    if (!errorForm) KernelErrorAttributes.exitOnError = 0;
    const ErrorCode raised = lua_pcall(state, static_cast<int>(args.size()) + 1, VM_MULTRET, 0);
    KernelErrorAttributes.exitOnError = exitOnError;
    if (raised) return {raised, 0};
    if (errorForm) return {0, static_cast<ErrorCode>(lua_tonumber(state, 1))};
    return {0, GetLastErrorCode()};
}

// Expects the command's error to come back in both call forms, unwinding neither.
inline void ExpectReturned(VmState *state, const char *name, const std::vector<Arg> &args, ErrorCode code)
{
    for (bool errorForm : {true, false}) {
        SCOPED_TRACE(std::string(name) + (errorForm ? " in the error form" : " without exit on error"));
        const ErrorSeen seen = CallFromScript(state, name, args, errorForm);
        EXPECT_EQ(seen.raised, 0) << "raised instead of returned";
        EXPECT_EQ(seen.seen, code);
    }
}

} // namespace libtest
