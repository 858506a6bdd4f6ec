// The "runtimesvc" test plug-in loaded into a VM, and a call of its commands.
#pragma once

#include "plugin_fixture.h"

#include <vector>

namespace plugintest
{

class RuntimeServicesTest : public PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("runtimesvc.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    }

    // rtsvc.<command>(arguments...), numbers as numbers and texts as strings; its results
    // stay on the stack from index 1.
    struct Argument {
        Argument(double n) : number(n) {}
        Argument(const char *t) : text(t) {}
        Argument(const std::string &t) : text(t.c_str()) {}
        double number = 0;
        const char *text = nullptr;
    };

    ErrorCode Call(const char *command, std::vector<Argument> arguments = {})
    {
        lua_settop(L, 0);
        lua_pushstring(L, "rtsvc");
        lua_gettable(L, VM_GLOBALSINDEX);
        lua_pushstring(L, command);
        lua_gettable(L, 1);
        for (const Argument &argument : arguments) {
            if (argument.text)
                lua_pushstring(L, argument.text);
            else
                lua_pushnumber(L, argument.number);
        }
        VmRemove(L, 1);
        return lua_pcall(L, static_cast<int>(arguments.size()), VM_MULTRET, 0);
    }

    double Number(int index) { return lua_tonumber(L, index); }
    std::string Text(int index)
    {
        const char *text = VmToString(L, index);
        return text ? text : "";
    }
};

} // namespace plugintest
