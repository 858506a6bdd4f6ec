// Hooks on script commands: which hook runs, and where an error raised inside a handler
// goes. The raising code never resumes.
#include "plugin_fixture.h"

#include "vm/auxlib.h"

#include <new>

namespace plugintest
{
namespace
{

// Target adds one each time it runs, so a test can tell a command that was passed on from one that
// was replaced. SetUp resets both globals because they outlive a single test.
int gTargetCalls = 0;
bool gResumedAfterRaise = false;

int Target(VmState *L)
{
    ++gTargetCalls;
    lua_pushnumber(L, VmCheckNumber(L, 1) * 2);
    return 1;
}

int WithUpvalue(VmState *L)
{
    // Reads the number bound to the closure in SetUp, 10, so an argument of 4 gives 14. Without
    // its own upvalues the sum would come out differently.
    lua_pushnumber(L, VmCheckNumber(L, 1) + lua_tonumber(L, VmUpvalueIndex(1)));
    return 1;
}

int Other(VmState *L)
{
    // No return statement follows because raising leaves the function for good.
    VmRaiseError(L, 1060);
}

int RunsOutOfMemory(VmState *)
{
    // Fails with a plain C++ exception instead of a raised script error, which takes a different
    // route out of the command.
    throw std::bad_alloc();
}

int PassThrough(PluginHook *, VmState *L, vxCommandFunction command, void *userData)
{
    ++*static_cast<int *>(userData);
    // The command pushes its results on the same stack, so handing back its count is enough to
    // pass them on.
    return command(L);
}

int OwnResult(PluginHook *, VmState *L, vxCommandFunction, void *)
{
    lua_pushnumber(L, 99);
    return 1;
}

int RaisesInside(PluginHook *, VmState *L, vxCommandFunction, void *)
{
    VmRaiseError(L, 1055);
    // Reached only if raising returned to the handler, so the flag staying false shows that it did
    // not.
    gResumedAfterRaise = true;
    return 0;
}

int RemovesItself(PluginHook *hook, VmState *L, vxCommandFunction command, void *)
{
    // The hook goes first and must not be touched afterwards; the command is a separate argument,
    // so it can still be called.
    RemovePluginHook(hook);
    return command(L);
}

void RecordError(PluginHook *, VmState *, int code, void *userData)
{
    *static_cast<int *>(userData) = code;
}

void RaisingErrorHandler(PluginHook *, VmState *L, int, void *)
{
    VmRaiseError(L, 1066);
}

class HooksTest : public PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        gTargetCalls = 0;
        gResumedAfterRaise = false;
        SetGlobal("target", Target);
        SetGlobal("other", Other);
        lua_pushstring(L, "withupvalue");
        lua_pushnumber(L, 10);
        // The closure takes the pushed 10 as its one upvalue, which leaves name and closure on the
        // stack for the table store.
        VmPushCClosure(L, WithUpvalue, 1);
        lua_settable(L, VM_GLOBALSINDEX);
    }

    void TearDown() override
    {
        // Hooks are removed while the base fixture is still up. The count then also catches a hook
        // that a test added without Hook() and left behind.
        for (PluginHook *hook : hooks)
            RemovePluginHook(hook);
        EXPECT_EQ(PluginHookCount(), 0);
        PluginTest::TearDown();
    }

    void SetGlobal(const char *name, CommandFunction function)
    {
        lua_pushstring(L, name);
        VmPushCClosure(L, function, 0);
        lua_settable(L, VM_GLOBALSINDEX);
    }

    // Adds a hook for one command and records it for TearDown. A hook that removes itself must not
    // be made here, or it would be removed twice.
    PluginHook *Hook(PluginHookHandler handler, PluginHookErrorHandler onError, void *userData,
                     CommandFunction command = Target)
    {
        PluginHook *hook = AddPluginHook(nullptr, nullptr, handler, onError, userData);
        EXPECT_NE(hook, nullptr);
        EXPECT_EQ(AddPluginHookCommand(hook, command), 1);
        hooks.push_back(hook);
        return hook;
    }

    // target(4), then 7: both results stay on the stack.
    ErrorCode CallTarget(const char *command = "target")
    {
        // The operands are counts plus one: "call r0 2 2" passes r1 and keeps one result in r0,
        // and "return r0 3" hands back r0 and r1. The 7 is loaded after the call, so finding it
        // shows that the script went on.
        return RunAsm(std::string(R"(
            getglobal r0 ")") +
                      command + R"("
            loadconst r1 4
            call r0 2 2
            loadconst r1 7
            return r0 3
        )");
    }

    std::vector<PluginHook *> hooks;
};

TEST_F(HooksTest, HandlerRunsInsteadOfTheCommandAndMayCallIt)
{
    int runs = 0;
    Hook(PassThrough, nullptr, &runs);
    ASSERT_EQ(CallTarget(), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 8);
    EXPECT_EQ(lua_tonumber(L, 2), 7);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(gTargetCalls, 1);
}

TEST_F(HooksTest, TheCommandSeesItsOwnUpvaluesAndArguments)
{
    int runs = 0;
    lua_pushstring(L, "withupvalue");
    lua_gettable(L, VM_GLOBALSINDEX);
    // Hooks are matched by native function, so it is read back from the global that the script
    // will call.
    CommandFunction command = VmToNativeFunction(L, -1);
    Hook(PassThrough, nullptr, &runs, command);
    ASSERT_EQ(CallTarget("withupvalue"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 14);
    EXPECT_EQ(runs, 1);
}

TEST_F(HooksTest, OnlyTheFirstEnabledHookRuns)
{
    int first = 0, second = 0;
    PluginHook *a = Hook(PassThrough, nullptr, &first);
    Hook(PassThrough, nullptr, &second);
    EXPECT_EQ(AddPluginHookCommand(a, Target), 1) << "listed once";
    ASSERT_EQ(CallTarget(), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Disabling the first hook lets the second take over. Each of the two calls went through one
    // handler, hence two target calls in all.
    SetPluginHookDisabled(a, 1);
    ASSERT_EQ(CallTarget(), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(gTargetCalls, 2);
}

TEST_F(HooksTest, HandlerResultsStandForTheCommands)
{
    Hook(OwnResult, nullptr, nullptr);
    ASSERT_EQ(CallTarget(), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 99);
    EXPECT_EQ(gTargetCalls, 0);
}

TEST_F(HooksTest, AnErrorInsideTheHandlerGoesToItsErrorHandlerAndNeverResumes)
{
    int seen = 0;
    PluginHook *hook = Hook(RaisesInside, RecordError, &seen);
    EXPECT_EQ(GetPluginHookErrorHandler(hook), RecordError);
    // The recording handler returns normally, which settles the error: the call reports 0 although
    // 1055 was raised.
    ASSERT_EQ(CallTarget(), 0) << "the script goes on";
    EXPECT_EQ(seen, 1055);
    EXPECT_FALSE(gResumedAfterRaise);
    EXPECT_EQ(lua_tonumber(L, 2), 7);
}

TEST_F(HooksTest, WithoutAnErrorHandlerTheErrorUnwindsAsUsual)
{
    Hook(RaisesInside, nullptr, nullptr);
    EXPECT_EQ(CallTarget(), 1055);
    EXPECT_FALSE(gResumedAfterRaise);
    // The VM is sound afterwards.
    lua_settop(L, 0);
    ASSERT_EQ(RunAsm("loadconst r0 3\nreturn r0 2"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 3);
}

TEST_F(HooksTest, AnErrorOfTheErrorHandlerBecomesTheCommandsError)
{
    PluginHook *hook = Hook(RaisesInside, nullptr, nullptr);
    // Set after creation, so this also covers replacing a null error handler. The later 1066 takes
    // the place of 1055.
    SetPluginHookErrorHandler(hook, RaisingErrorHandler);
    EXPECT_EQ(CallTarget(), 1066);
}

TEST_F(HooksTest, AnErrorWhileNoHandlerRunsIsNotOffered)
{
    int seen = 0;
    Hook(PassThrough, RecordError, &seen);
    // The hook covers Target only, so its handler is not on the way when Other raises.
    EXPECT_EQ(CallTarget("other"), 1060);
    EXPECT_EQ(seen, 0);
}

TEST_F(HooksTest, AHookMayRemoveItselfWhileItRuns)
{
    // Added directly rather than through Hook(), since the pointer is stale once the handler has
    // run and TearDown must not see it.
    PluginHook *hook = AddPluginHook(nullptr, nullptr, RemovesItself, nullptr, nullptr);
    ASSERT_EQ(AddPluginHookCommand(hook, Target), 1);
    ASSERT_EQ(CallTarget(), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 8);
    EXPECT_EQ(PluginHookCount(), 0);
    ASSERT_EQ(CallTarget(), 0);
    EXPECT_EQ(gTargetCalls, 2);
}

// The command a handler calls runs out of memory: the hooked command fails with 1000 rather
// than passing for a success without results.
TEST_F(HooksTest, AnAllocationFailureOfTheCalledCommandIsTheCommandsError)
{
    int runs = 0;
    SetGlobal("outofmemory", RunsOutOfMemory);
    Hook(PassThrough, nullptr, &runs, RunsOutOfMemory);
    EXPECT_EQ(CallTarget("outofmemory"), 1000);
    // The handler was entered before the failure, so the exception passed through it.
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace plugintest
