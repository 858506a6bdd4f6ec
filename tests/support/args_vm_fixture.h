// A VM with the kernel's error services installed, and a way to run test code as a native
// command called with given arguments, so that raised errors come back as codes.
#pragma once

#include "kernel/errors/errors.h"
#include "support/run_state.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <functional>
#include <gtest/gtest.h>

class KernelVmTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallKernelVmServices();
        state = VmOpen();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override
    {
        VmClose(state);
        VmSetHost(nullptr);
    }

    // Calls body as a command whose arguments pushArgs pushes; the pcall's code (0 when the
    // body ran through).
    ErrorCode Call(const std::function<void(VmState *)> &pushArgs, const std::function<void(VmState *)> &body)
    {
        Body() = &body;
        VmPushCClosure(state, Trampoline, 0);
        int function = lua_gettop(state);
        pushArgs(state);
        ErrorCode code = lua_pcall(state, lua_gettop(state) - function, 0, 0);
        Body() = nullptr;
        return code;
    }

    // Pushes a table whose fields are set by fill (the table is on top while fill runs).
    static void PushTable(VmState *s, const std::function<void(VmState *)> &fill)
    {
        lua_newtable(s);
        fill(s);
    }

    VmState *state = nullptr;

  private:
    static const std::function<void(VmState *)> *&Body()
    {
        static const std::function<void(VmState *)> *body = nullptr;
        return body;
    }
    static int Trampoline(VmState *s)
    {
        (*Body())(s);
        return 0;
    }

    RunStateGuard runState_;
};
