// Script errors that a plug-in's C code meets in the services it calls, for the same plug-in
// built with unwind tables, without them and as plain C: none unwinds through its frames. The
// service returns a neutral value, the plug-in's code goes on, and once it returns the error
// is raised as a built-in command's raise is; a hook's error handler hears of the errors of
// its handler's calls.
#include "plugin_fixture.h"

#include "common/error_codes.h"

namespace plugintest
{
namespace
{

int gTargetCalls = 0;

// Doubles a number; raises 1138 for anything else.
int Target(VmState *L)
{
    ++gTargetCalls;
    lua_pushnumber(L, VmCheckNumber(L, 1) * 2);
    return 1;
}

// Fails with an error code of its own, without raising.
int Fail(VmState *)
{
    return ERR_WRITE;
}

int LastError(VmState *L)
{
    lua_pushnumber(L, GetLastErrorCode());
    return 1;
}

class PluginErrors : public PluginTest, public ::testing::WithParamInterface<const char *>
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        gTargetCalls = 0;
        KernelErrorAttributes = {0, 1, 0};
        LastErrorCommand = LastError;
        SetGlobal("target", Target);
        SetGlobal("fail", Fail);
        SetGlobal("getlasterror", LastError);
        Place(std::string(GetParam()) + ".vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
        Resumed();
        HookErrors();
    }

    void TearDown() override
    {
        KernelErrorAttributes = {0, 1, 0};
        LastErrorCommand = nullptr;
        PluginTest::TearDown();
    }

    void SetGlobal(const char *name, CommandFunction function)
    {
        lua_pushstring(L, name);
        VmPushCClosure(L, function, 0);
        lua_settable(L, VM_GLOBALSINDEX);
    }

    // plugerr.<command>(), for the counters; its results stay on the stack.
    void Ask(const char *command)
    {
        lua_settop(L, 0);
        lua_pushstring(L, "plugerr");
        lua_gettable(L, VM_GLOBALSINDEX);
        lua_pushstring(L, command);
        lua_gettable(L, 1);
        VmRemove(L, 1);
        ASSERT_EQ(lua_pcall(L, 0, VM_MULTRET, 0), 0) << command;
    }

    int Resumed()
    {
        Ask("resumed");
        return static_cast<int>(lua_tonumber(L, 1));
    }

    // The hook's error handler's count and last code.
    std::pair<int, int> HookErrors()
    {
        Ask("hookerror");
        return {static_cast<int>(lua_tonumber(L, 1)), static_cast<int>(lua_tonumber(L, 2))};
    }
};

// One call whose plug-in code meets an error: the script that makes it (its function in r0,
// with room above), the error and how often the plug-in's code ran on past it.
struct Case {
    const char *name;
    const char *call; // leaves the function and its arguments in r0 and up, then "CALL r0 ..."
    ErrorCode code;
    int resumed;
};

// f() calls target({}), which raises: the callback that plugerr.call makes fails.
const char *const kCallback = R"(
.function f
    getglobal r0 "target"
    newtable r1 0 0
    call r0 2 2
    return r0 2
.end
)";

const Case kCases[] = {
    {"a failing number check",
     "getglobal r0 \"plugerr\"\n gettable r0 r0 \"twice\"\n newtable r1 0 0\n CALL r0 2", ERR_NUMEXPECTED, 1},
    {"a failing string check",
     "getglobal r0 \"plugerr\"\n gettable r0 r0 \"text\"\n newtable r1 0 0\n CALL r0 2", ERR_STREXPECTED, 1},
    {"a raise", "getglobal r0 \"plugerr\"\n gettable r0 r0 \"raise\"\n loadconst r1 1060\n CALL r0 2", 1060,
     1},
    {"a failing script callback",
     "getglobal r0 \"plugerr\"\n gettable r0 r0 \"call\"\n closure r1 f\n CALL r0 2", ERR_NUMEXPECTED, 1},
};

std::string Script(const Case &c, const char *call, int results)
{
    std::string text = c.call;
    text.replace(text.find("CALL"), 4, call);
    return std::string(kCallback) + text + " " + std::to_string(results + 1) + "\n";
}

TEST_P(PluginErrors, ExitOnErrorEndsTheRunWithTheCommandsError)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        VmDefaultAbortFlag = 0;
        EXPECT_EQ(RunAsm(Script(c, "call", 0) + "loadconst r0 7\nreturn r0 2\n"), c.code);
        EXPECT_EQ(Resumed(), c.resumed) << "the plug-in's code goes on after the failing call";
    }
    EXPECT_EQ(gTargetCalls, 1) << "no script runs while the callback's error is pending";
}

// A raise unwinds to the protected call whatever the error mode: exit-on-error and the
// error-code call form only concern the codes that commands return.
struct Mode {
    const char *name;
    int exitOnError;
    const char *call;
    int results;
};

const Mode kModes[] = {
    {"exit-on-error off", 0, "call", 0},
    {"error-code form", 1, "callerr", 1},
    {"error-code form, exit-on-error off", 0, "callerr", 1},
};

TEST_P(PluginErrors, ARaiseEndsTheRunInEveryModeAsInABuiltInCommand)
{
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        KernelErrorAttributes.exitOnError = m.exitOnError;
        const std::string tail = "getglobal r0 \"getlasterror\"\ncall r0 1 2\nreturn r0 2\n";
        VmDefaultAbortFlag = 0;
        const Case builtIn = {"built-in", "getglobal r0 \"target\"\n newtable r1 0 0\n CALL r0 2",
                              ERR_NUMEXPECTED, 0};
        ASSERT_EQ(RunAsm(Script(builtIn, m.call, m.results) + tail), ERR_NUMEXPECTED)
            << "the reference: a built-in command's raise";
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.name);
            VmDefaultAbortFlag = 0;
            EXPECT_EQ(RunAsm(Script(c, m.call, m.results) + tail), c.code);
            EXPECT_EQ(Resumed(), c.resumed) << "the plug-in's code goes on after the failing call";
        }
    }
}

TEST_P(PluginErrors, AScriptCallbackThatFailsWithoutRaisingIsNoError)
{
    KernelErrorAttributes.exitOnError = 0;
    ASSERT_EQ(RunAsm(R"(
.function f
    getglobal r0 "fail"
    call r0 1 1
    loadconst r0 20
    return r0 2
.end
        getglobal r0 "plugerr"
        gettable r0 r0 "call"
        closure r1 f
        call r0 2 2
        return r0 2
    )"),
              0);
    EXPECT_EQ(lua_tonumber(L, 1), 21) << "both callbacks ran";
}

// target(x) hooked by the plug-in: (mode, with an error handler) and what comes of x = {}.
struct HookCase {
    const char *name;
    int checksFirst;   // the handler checks the argument itself before it calls the command
    int errorHandler;  // the hook has an error handler
    ErrorCode runCode; // the run's result: 0 when the script goes on
    int heard;         // errors the error handler heard of (each 1138)
    int targetCalls;
};

const HookCase kHookCases[] = {
    {"the handler's own check, heard", 1, 1, 0, 1, 0},
    {"the handler's own check, unheard", 1, 0, ERR_NUMEXPECTED, 0, 0},
    {"the command the handler calls, heard", 0, 1, 0, 1, 1},
    {"the command the handler calls, unheard", 0, 0, ERR_NUMEXPECTED, 0, 1},
};

TEST_P(PluginErrors, HookHandlersGoOnAfterTheirCallsFail)
{
    for (const HookCase &c : kHookCases) {
        SCOPED_TRACE(c.name);
        VmDefaultAbortFlag = 0;
        gTargetCalls = 0;
        ASSERT_EQ(RunAsm(std::string(R"(
            getglobal r0 "plugerr"
            gettable r0 r0 "hook"
            loadconst r1 "target"
            loadconst r2 )") +
                         std::to_string(c.checksFirst) + "\nloadconst r3 " + std::to_string(c.errorHandler) +
                         R"(
            call r0 4 1
            return r0 1
        )"),
                  0);
        EXPECT_EQ(RunAsm(R"(
            getglobal r0 "target"
            newtable r1 0 0
            call r0 2 1
            loadconst r0 7
            return r0 2
        )"),
                  c.runCode);
        EXPECT_EQ(Resumed(), 1) << "VmThrow returns to the handler";
        EXPECT_EQ(HookErrors(), std::make_pair(c.heard, c.heard ? ERR_NUMEXPECTED : 0));
        EXPECT_EQ(gTargetCalls, c.targetCalls);
        // A call that does not fail passes through the hook.
        VmDefaultAbortFlag = 0;
        ASSERT_EQ(RunAsm("getglobal r0 \"target\"\nloadconst r1 4\ncall r0 2 2\nreturn r0 2\n"), 0);
        EXPECT_EQ(lua_tonumber(L, 1), 8);
        EXPECT_EQ(Resumed(), 0);
        Ask("unhook");
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginErrors, ::testing::Values("plugerr", "plugerrbare", "plugerrplain"));

} // namespace
} // namespace plugintest
