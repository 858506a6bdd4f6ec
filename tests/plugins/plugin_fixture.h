// A VM with the kernel's error services, the test plug-ins of the build tree, temporary
// folders to lay them out in, and helpers to run assembled scripts.
#pragma once

#include "kernel/errors/errors.h"
#include "kernel/registry/hooks.h"
#include "kernel/registry/registries.h"
#include "plugins/internal.h"
#include "vm/api.h"

#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plugintest
{

namespace fs = std::filesystem;

inline fs::path FixturePath(const std::string &file)
{
    return fs::path(VX_BINARY_DIR) / "plugin-fixtures" / file;
}

class PluginTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VmErrorThrown = 0;
        VmDefaultAbortFlag = 0; // a command error thrown in an earlier test stops the run
        InstallKernelVmServices();
        L = VmOpen();
        ASSERT_NE(L, nullptr);
        char pattern[] = "/tmp/vxplugintest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp = pattern;
    }

    void TearDown() override
    {
        FreePluginLibraries(L);
        // Also the command tables: an error's context looks commands up in them, and those of
        // a plug-in go with it.
        FreeKernelRegistries(L);
        VmClose(L);
        UnloadAllPlugins();
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        VmErrorThrown = 0;
        VmDefaultAbortFlag = 0;
    }

    // Copies a test plug-in into a folder below the temporary one, under a file name.
    fs::path Place(const std::string &fixture, const std::string &folder, const std::string &name = "")
    {
        fs::path target = temp / folder;
        fs::create_directories(target);
        target /= name.empty() ? fixture : name;
        fs::copy_file(FixturePath(fixture), target, fs::copy_options::overwrite_existing);
        return target;
    }

    // The text the player would show for the code.
    static std::string ErrorText(ErrorCode code)
    {
        char text[1024];
        GetErrorText(code, text, sizeof text);
        return text;
    }

    ErrorCode RunAsm(const std::string &text)
    {
        lua_settop(L, 0);
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        ErrorCode code = VmLoadBuffer(L, chunk.data(), chunk.size(), "=test");
        if (code != 0) return code;
        return lua_pcall(L, 0, VM_MULTRET, 0);
    }

    static bool LivePluginHandlesEmpty() { return LivePluginHandles().empty(); }

    VmState *L = nullptr;
    fs::path temp;
};

} // namespace plugintest
