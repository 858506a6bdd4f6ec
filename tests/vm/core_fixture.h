// A fresh VM per test with helpers to assemble and run scripts, register test commands
// and capture what the VM hands to the host (error string, command errors).
#pragma once

// Tests reach the VM internals as well as the native interface.
#include "vm/api.h"
#include "vm/internal.h"

#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmcore
{

inline std::string gErrorString;
inline std::vector<ErrorCode> gHandledErrors;

inline void CaptureErrorString(const char *text)
{
    gErrorString = text;
}

class CoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VmErrorThrown = 0;
        VmDefaultAbortFlag = 0;
        gErrorString.clear();
        gHandledErrors.clear();
        VmHost host{};
        host.setErrorString = CaptureErrorString;
        VmSetHost(&host);
        L = VmOpen();
        ASSERT_NE(L, nullptr);
    }

    void TearDown() override
    {
        VmClose(L);
        VmSetHost(nullptr);
        VmDefaultAbortFlag = 0;
        VmErrorThrown = 0;
    }

    static std::vector<uint8_t> Assemble(const std::string &text, bool verify = true)
    {
        vxasm::AsmOptions options;
        options.verify = verify;
        return vxasm::Assemble(text, options);
    }

    // Loads the script onto an empty stack; the ErrorCode of the loader.
    ErrorCode Load(const std::string &text)
    {
        lua_settop(L, 0);
        std::vector<uint8_t> chunk = Assemble(text, false);
        return VmLoadBuffer(L, chunk.data(), chunk.size(), "=test");
    }

    // Loads and runs the script protected; its results stay on the stack.
    ErrorCode Run(const std::string &text)
    {
        ErrorCode code = Load(text);
        if (code != 0) return code;
        return lua_pcall(L, 0, VM_MULTRET, 0);
    }

    void SetGlobalFunction(const char *name, CommandFunction f)
    {
        lua_pushstring(L, name);
        VmPushCClosure(L, f, 0);
        lua_settable(L, VM_GLOBALSINDEX);
    }

    double Number(int index) { return lua_tonumber(L, index); }
    std::string String(int index)
    {
        const char *s = VmToString(L, index);
        return s != nullptr ? std::string(s, VmStrLen(L, index)) : std::string("<not a string>");
    }

    VmState *L = nullptr;
};

} // namespace vmcore
