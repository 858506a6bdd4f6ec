// A VM with the system library opened as start-up opens it, assembled scripts run in a
// protected call, and a private XDG_CONFIG_HOME so that preferences never touch the user's.
#pragma once

#include "support/math_fixture.h"

#include "kernel/errors/errors.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/objects.h"
#include "libs/system/system_commands.h"
#include "player/options.h"
#include "vm/api.h"

#include "vxasm/vxasm.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace systemtest
{

namespace fs = std::filesystem;

class SystemTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        VmErrorThrown = 0;
        VmDefaultAbortFlag = 0;
        CommandTest::SetUp();
        char pattern[] = "/tmp/vx_system_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        config = pattern;
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ASSERT_EQ(InitSystemLibrary(state), 0);
        SetSystemAttrs(state, SYSATTR_EXITONERROR, 1, 0);
    }
    void TearDown() override
    {
        FreeSystemLibrary(state);
        CommandTest::TearDown();
        FreeObjectTypes();
        SetDebugOutput(0);
        NoDebugFlag = 0;
        KernelErrorAttributes.exitOnError = 1;
        KernelErrorAttributes.callbackDepth = 0;
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        fs::remove_all(config, ignored);
        VmErrorThrown = 0;
        VmDefaultAbortFlag = 0;
    }

    // Runs assembled code as a main chunk named "test.vxs" whose lines count from 1, in a
    // protected call: its code, with the chunk's results on the stack.
    ErrorCode RunAsm(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(".source \"@test.vxs\"\n" + text);
        lua_settop(state, 0);
        VmRegistrySetString(state, "script", "test.vxs");
        VmRegistrySetNumber(state, "beginline", 1);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "@test.vxs");
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }

    std::string StringField(int table, const char *key)
    {
        lua_pushstring(state, key);
        VmRawGet(state, table < 0 ? table - 1 : table);
        std::string text = String(-1);
        lua_settop(state, -2);
        return text;
    }
    int FieldType(int table, const char *key)
    {
        lua_pushstring(state, key);
        VmRawGet(state, table < 0 ? table - 1 : table);
        int type = lua_type(state, -1);
        lua_settop(state, -2);
        return type;
    }

    std::string config;
};

} // namespace systemtest
