// A command's error that no script handler takes: the last error, the error context from
// the call frames, exit-on-error and the callback depth.
#include "kernel/errors/errors.h"
#include "kernel/registry/registries.h"

#include "vm/api.h"
#include "vm/auxlib.h"
#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A command reports an error simply by returning its code; nothing is raised here.
int Fail(VmState *)
{
    return ERR_WRITE;
}

int Ok(VmState *)
{
    return 0;
}

// Takes the other way out: VmRaiseError does not come back, so no return follows it.
int RaiseInside(VmState *L)
{
    VmRaiseError(L, ERR_READ);
}

// The returned 1 counts the results pushed. Fail returns an error code through the same int, which
// works because the codes start at 1000, far above such a count.
int LastError(VmState *L)
{
    lua_pushnumber(L, GetLastErrorCode());
    return 1;
}

// The null pair ends the table. Names are registered in mixed case, yet the scripts look them up
// in lower case.
const CommandTableEntry kCommands[] = {
    {"Fail", Fail}, {"Ok", Ok}, {"GetLastError", LastError}, {"RaiseInside", RaiseInside}, {nullptr, nullptr},
};

// Calls Fail on line 7 of "main.vxs", then GetLastError; returns the latter's result.
const char *const kScript = R"(
    .source "main.vxs"
    .line 5
    getglobal r0 "fail"
    .line 7
    call r0 1 1
    .line 8
    getglobal r0 "getlasterror"
    call r0 1 2
    return r0 2
)";

// The kernel's error state is global, so SetUp and TearDown both reset it; otherwise a test's
// abort flag or attributes would leak into the next.
class CommandErrors : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VmErrorThrown = 0;
        VmSetHost(nullptr);
        VmDefaultAbortFlag = 0;
        InstallKernelVmServices();
        // Tells the kernel which command must not clear the last error before it runs; without it
        // the scripts would read 0 after a failure.
        LastErrorCommand = LastError;
        KernelErrorAttributes = {0, 1, 0};
        ResetErrorContext();
        CurrentErrorContext.scriptFile[0] = 0;
        L = VmOpen();
        ASSERT_NE(L, nullptr);
        // Puts the global table on the stack for RegisterCommands, so the commands become globals
        // that getglobal can find.
        lua_pushvalue(L, VM_GLOBALSINDEX);
        ASSERT_EQ(RegisterCommands(L, nullptr, kCommands, 0), 1);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        VmClose(L);
        VmSetHost(nullptr);
        VmErrorThrown = 0;
        VmDefaultAbortFlag = 0;
        LastErrorCommand = nullptr;
        KernelErrorAttributes = {0, 1, 0};
        ResetErrorContext();
    }

    // Assembles the text to bytecode, loads it and runs it protected, returning the load error or
    // the run's error. The stack is emptied first, so the script's first result is at index 1.
    ErrorCode Run(const char *text)
    {
        lua_settop(L, 0);
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        ErrorCode code = VmLoadBuffer(L, chunk.data(), chunk.size(), "=test");
        if (code != 0) return code;
        return lua_pcall(L, 0, VM_MULTRET, 0);
    }

    VmState *L = nullptr;
};

TEST_F(CommandErrors, ExitOnErrorThrowsAndRecordsWhere)
{
    EXPECT_EQ(Run(kScript), ERR_WRITE);
    EXPECT_EQ(GetLastErrorCode(), ERR_WRITE);
    EXPECT_STREQ(CurrentErrorContext.scriptFile, "main.vxs");
    EXPECT_EQ(CurrentErrorContext.line, 7);
    EXPECT_STRNE(CurrentErrorContext.functionName, "----");
    // The outer run is stopped as well.
    EXPECT_EQ(VmDefaultAbortFlag, 1);
}

TEST_F(CommandErrors, WithoutExitOnErrorTheScriptGoesOn)
{
    KernelErrorAttributes.exitOnError = 0;
    // Stale values show that a swallowed error resets the context instead of leaving the old one
    // or recording its own.
    std::strcpy(CurrentErrorContext.functionName, "Old");
    CurrentErrorContext.line = 3;
    ASSERT_EQ(Run(kScript), 0);
    // GetLastError right after the failing command still sees its code.
    EXPECT_EQ(lua_tonumber(L, 1), ERR_WRITE);
    EXPECT_STREQ(CurrentErrorContext.functionName, "----");
    EXPECT_EQ(CurrentErrorContext.line, -1);
    EXPECT_EQ(VmDefaultAbortFlag, 0);

    // Any other command clears it first.
    ASSERT_EQ(Run(R"(
        getglobal r0 "ok"
        call r0 1 1
        getglobal r0 "getlasterror"
        call r0 1 2
        return r0 2
    )"),
              0);
    EXPECT_EQ(lua_tonumber(L, 1), 0);
}

// At callback depth 1 the error still ends the script, but the abort flag stays 0, so the outer
// run can continue.
TEST_F(CommandErrors, InsideACallbackOnlyTheCallbackUnwinds)
{
    KernelErrorAttributes.callbackDepth = 1;
    EXPECT_EQ(Run(kScript), ERR_WRITE);
    EXPECT_EQ(VmDefaultAbortFlag, 0);
    EXPECT_EQ(CurrentErrorContext.line, 7);

    // Swallowed inside a callback: the context of the outer error stays.
    KernelErrorAttributes.exitOnError = 0;
    std::strcpy(CurrentErrorContext.functionName, "Outer");
    CurrentErrorContext.line = 40;
    ASSERT_EQ(Run(kScript), 0);
    EXPECT_EQ(lua_tonumber(L, 1), ERR_WRITE);
    EXPECT_STREQ(CurrentErrorContext.functionName, "Outer");
    EXPECT_EQ(CurrentErrorContext.line, 40);
}

TEST_F(CommandErrors, ARaiseInsideACommandNamesItAsRegistered)
{
    // The script calls "raiseinside"; the command table supplies the spelling "RaiseInside"
    // expected below.
    ASSERT_EQ(RegisterCommandTable(kCommands, "test"), 0);
    EXPECT_EQ(Run(R"(
        .source "other.vxs"
        .line 3
        getglobal r0 "raiseinside"
        .line 4
        call r0 1 1
        return r0 1
    )"),
              ERR_READ);
    FreeKernelRegistries(L);
    EXPECT_STREQ(CurrentErrorContext.scriptFile, "other.vxs");
    EXPECT_STREQ(CurrentErrorContext.functionName, "RaiseInside");
    EXPECT_EQ(CurrentErrorContext.line, 4);
}

// The host functions installed in SetUp write to the kernel's own error slots.
TEST_F(CommandErrors, ErrorSlotsReachTheKernel)
{
    VmGetHost().setErrorString("from the VM");
    VmGetHost().setErrorNumber(12);
    EXPECT_STREQ(GetErrorString(), "from the VM");
    EXPECT_EQ(GetErrorNumber(), 12);
}

} // namespace
