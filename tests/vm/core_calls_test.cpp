// Calls, errors and hooks: the command-return convention and its error-code form, label
// jumps and the gosub stack, the stop flag, stack and frame limits, protected calls that
// restore the stack, and the debug hooks.
#include "core_fixture.h"

#include <signal.h>
#include <sys/time.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmcore
{
namespace
{

class CallsTest : public CoreTest
{
  protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        SetGlobalFunction("two", [](VmState *state) {
            lua_pushnumber(state, 7);
            lua_pushnumber(state, 8);
            return 2;
        });
        SetGlobalFunction("fail", [](VmState *) { return 1005; });
        SetGlobalFunction("protect", [](VmState *state) {
            ErrorCode code = lua_pcall(state, lua_gettop(state) - 1, 0, 0);
            lua_pushnumber(state, code);
            return 1;
        });
    }

    // The invariants a protected call must restore after an error.
    void ExpectCleanState()
    {
        EXPECT_EQ(L->ci, L->baseCi);
        EXPECT_EQ(L->openUpval, nullptr);
        EXPECT_EQ(L->nCcalls, 0);
        EXPECT_EQ(L->stackLast, L->stack + (L->stackSize - 1 - VM_EXTRA_STACK));
        EXPECT_LE(L->sizeCi, VM_MAXCALLS);
    }
};

TEST_F(CallsTest, CommandResultsAndTheErrorCodeForm)
{
    ASSERT_EQ(Run("getglobal r0 \"two\"\ncall r0 1 0\nreturn r0 0"), 0);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(Number(1), 7);
    EXPECT_EQ(Number(2), 8);

    ASSERT_EQ(Run("getglobal r0 \"two\"\ncallerr r0 1 0\nreturn r0 0"), 0);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 7);
    EXPECT_EQ(Number(3), 8);

    ASSERT_EQ(Run("getglobal r0 \"fail\"\ncallerr r0 1 0\nreturn r0 0"), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(Number(1), 1005);

    // The plain form hands the code to the host, whose default raises it.
    EXPECT_EQ(Run("getglobal r0 \"fail\"\ncall r0 1 1\nreturn r0 1"), 1005);
    ExpectCleanState();
}

TEST_F(CallsTest, CommandErrorsWithExitOnErrorOff)
{
    VmHost host{};
    host.setErrorString = CaptureErrorString;
    host.handleCommandError = [](VmState *, ErrorCode code) { gHandledErrors.push_back(code); };
    VmSetHost(&host);
    ASSERT_EQ(Run("loadconst r1 5\ngetglobal r0 \"fail\"\ncall r0 1 3\nreturn r0 3"), 0);
    EXPECT_EQ(gHandledErrors, std::vector<ErrorCode>{1005});
    EXPECT_EQ(lua_type(L, 1), VM_TNIL);
    EXPECT_EQ(lua_type(L, 2), VM_TNIL);
}

TEST_F(CallsTest, ErrorHandlerVerdictReplacesTheCode)
{
    VmHost host{};
    host.canCallErrorHandler = [] { return 1; };
    host.callErrorHandler = [](VmState *, ErrorCode code) -> uint32_t { return code == 1005 ? 0 : code; };
    VmSetHost(&host);
    ASSERT_EQ(Run("getglobal r0 \"fail\"\ncall r0 1 2\nreturn r0 2"), 0);
    EXPECT_EQ(lua_type(L, 1), VM_TNIL);
}

TEST_F(CallsTest, PcallDropsTheFunctionAndRestoresTheState)
{
    lua_settop(L, 0);
    lua_pushnumber(L, 1);
    std::vector<uint8_t> chunk =
        Assemble(".function f\nloadconst r0 0\nclosure r1 g\ncapture r0\ndiv r2 1 0\n"
                 "return r0 1\n.function g\n.upval x\nreturn r0 1\n.end\n.end\n"
                 "closure r0 f\ncall r0 1 1\nreturn r0 1");
    ASSERT_EQ(VmLoadBuffer(L, chunk.data(), chunk.size(), "=t"), 0);
    lua_pushnumber(L, 2);
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), 1089);
    EXPECT_EQ(lua_gettop(L), 1);
    ExpectCleanState();
}

TEST_F(CallsTest, CaughtErrorsKeepTheSpareSlots)
{
    // Deep recursion fails with a stack overflow at the frame limit; afterwards the frame
    // array is back within its limit and the five spare slots above the last usable one
    // are spare again, so that a metamethod call right at the top stays inside the stack.
    ASSERT_EQ(Run(".function rec\ngetglobal r0 \"rec\"\ncall r0 1 1\nreturn r0 1\n.end\n"
                  "closure r0 rec\nsetglobal r0 \"rec\"\ngetglobal r0 \"rec\"\ncall r0 1 1\nreturn r0 1"),
              1135);
    ExpectCleanState();
    EXPECT_EQ(Run("loadconst r0 1\nreturn r0 2"), 0);
    EXPECT_EQ(Number(1), 1);
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(Run("div r0 1 0\nreturn r0 2"), 1089);
        ExpectCleanState();
    }
}

int Recurse(VmState *L)
{
    static int depth;
    depth++;
    lua_pushstring(L, "recurse");
    lua_gettable(L, VM_GLOBALSINDEX);
    VmCall(L, 0, 0);
    return 0;
}

TEST_F(CallsTest, NativeCallDepthIsBounded)
{
    SetGlobalFunction("recurse", Recurse);
    EXPECT_EQ(Run("getglobal r0 \"recurse\"\ncall r0 1 1\nreturn r0 1"), 1135);
    ExpectCleanState();
}

TEST_F(CallsTest, GosubReturnsToTheInstructionAfterIt)
{
    ASSERT_EQ(Run("loadconst r0 0\ngosub sub\nadd r0 r0 10\nreturn r0 2\nsub:\nadd r0 r0 1\nreturn r0 0 1"),
              0);
    EXPECT_EQ(Number(1), 11);
    EXPECT_EQ(L->global->gosubCount, 0);
}

TEST_F(CallsTest, ReturnWithoutGosub)
{
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"EmptyStack", "return r0 0 1"},
        // The gosub-return of f would land in main's code.
        {"AnotherFunction", "gosub sub\nreturn r0 1\nsub:\nclosure r0 f\ncall r0 1 1\nreturn r0 0 1\n"
                            ".function f\nreturn r0 0 1\n.end"},
        // g's gosub is unwound by the error; main's gosub-return must not use it.
        {"UnwoundGosub", "closure r0 g\ngetglobal r1 \"protect\"\nmove r2 r0\ncall r1 2 1\nreturn r0 0 1\n"
                         ".function g\ngosub sub\nreturn r0 1\nsub:\ndiv r0 1 0\nreturn r0 0 1\n.end"},
        // g returns normally while its gosub is pending; main made none.
        {"LeftBehindByAReturn", "closure r0 g\ncall r0 1 1\nreturn r0 0 1\n"
                                ".function g\ngosub sub\nreturn r0 1\nsub:\nreturn r0 1\n.end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.text), 1040);
        EXPECT_EQ(L->global->gosubCount, 0);
        ExpectCleanState();
    }
}

TEST_F(CallsTest, GosubStackOverflow)
{
    EXPECT_EQ(Run("again:\ngosub again\nreturn r0 1"), 1066);
    // The entries of the unwound frame are gone.
    EXPECT_EQ(L->global->gosubCount, 0);
}

int gLabelIndex;
int gMarker;
int gJumperCalls;

int Jumper(VmState *)
{
    if (gJumperCalls++ > 0) return 0;
    VmJumpOffset = gLabelIndex - VmCurrentInstruction;
    return gMarker;
}

TEST_F(CallsTest, LabelJumpsFromCommands)
{
    SetGlobalFunction("jumper", Jumper);
    // label is instruction 6; the call at 2 resumes at 3 (-1) or at 1 (-2).
    const char *text = "loadconst r5 0\ngetglobal r0 \"jumper\"\ncall r0 1 1\nadd r5 r5 100\nreturn r5 2\n"
                       "loadnil r0 r0\nlabel:\nadd r5 r5 1\nreturn r0 0 1";
    gLabelIndex = 6;
    for (int marker : {-1, -2}) {
        SCOPED_TRACE(marker);
        gMarker = marker;
        gJumperCalls = 0;
        ASSERT_EQ(Run(text), 0);
        EXPECT_EQ(Number(1), 101);
        EXPECT_EQ(gJumperCalls, marker == -1 ? 1 : 2);
    }
    // A target outside the code, and a jump asked for from a nested function.
    gMarker = -1;
    gJumperCalls = 0;
    gLabelIndex = 1000;
    EXPECT_EQ(Run(text), 1203);
    gJumperCalls = 0;
    gLabelIndex = 0;
    EXPECT_EQ(
        Run("closure r0 f\ncall r0 1 1\nreturn r0 1\n.function f\ngetglobal r0 \"jumper\"\ncall r0 1 1\n"
            "return r0 1\n.end"),
        1203);
    ExpectCleanState();
}

int Stop(VmState *)
{
    VmDefaultAbortFlag = 1;
    return 0;
}

TEST_F(CallsTest, StopFlagUnwindsEveryFrame)
{
    SetGlobalFunction("stop", Stop);
    // main -> f (holds an open upvalue) -> g, which stops and would loop forever.
    ErrorCode code = Run(".function f\nloadconst r0 1\nclosure r1 g\ncapture r0\ncall r1 1 1\nreturn r0 1\n"
                         ".function g\n.upval x\ngetglobal r0 \"stop\"\ncall r0 1 1\nforever:\njump forever\n"
                         "return r0 1\n.end\n.end\n"
                         "loadconst r1 2\nclosure r0 f\ncall r0 1 1\nreturn r0 1");
    EXPECT_EQ(code, 1003);
    ExpectCleanState();
    EXPECT_EQ(lua_gettop(L), 0);
    VmDefaultAbortFlag = 0;
    EXPECT_EQ(Run("loadconst r0 3\nreturn r0 2"), 0);
}

TEST_F(CallsTest, StopFlagReachesThroughNativeCallbacks)
{
    SetGlobalFunction("stop", Stop);
    // The script calls protect(f); f stops inside; the inner protected call sees 1003.
    ASSERT_EQ(Run(".function f\ngetglobal r0 \"stop\"\ncall r0 1 1\nloop:\njump loop\nreturn r0 1\n.end\n"
                  "getglobal r0 \"protect\"\nclosure r1 f\ncall r0 2 2\nreturn r0 2"),
              1003);
    ExpectCleanState();
}

void RaiseStopFromSignal(int)
{
    VmDefaultAbortFlag = 1;
}

TEST_F(CallsTest, StopFlagRaisedOutsideTheScriptEndsEndlessLoops)
{
    // Nothing these loops call raises the flag; only the interpreter's periodic look at it,
    // every so many jumps and loop steps, can end them.
    struct sigaction action {
    };
    action.sa_handler = RaiseStopFromSignal;
    struct sigaction previous {
    };
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    const char *loops[] = {
        "forever:\njump forever\nreturn r0 1",
        "loadconst r0 0\nloadconst r1 1000000000000\nloadconst r2 1\njump check\nbody:\ncheck:\n"
        "forloop r0 body\nreturn r0 1",
    };
    for (const char *loop : loops) {
        VmDefaultAbortFlag = 0;
        itimerval timer{};
        timer.it_value.tv_usec = 20000;
        ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
        EXPECT_EQ(Run(loop), 1003) << loop;
        ExpectCleanState();
    }
    sigaction(SIGALRM, &previous, nullptr);
    VmDefaultAbortFlag = 0;
}

struct HookLog {
    std::vector<int> events;
    std::vector<int> lines;
    int stopAfter = -1;
    ErrorCode failWith = 0;
};
HookLog gHook;

void RecordingHook(VmState *, VmDebugRecord *ar, int *code)
{
    gHook.events.push_back(ar->event);
    gHook.lines.push_back(ar->currentLine);
    if (gHook.stopAfter >= 0 && static_cast<int>(gHook.events.size()) >= gHook.stopAfter)
        VmDefaultAbortFlag = 1;
    *code = gHook.failWith;
}

TEST_F(CallsTest, LineHookFiresOnNewLinesAndLoops)
{
    gHook = HookLog{};
    VmSetHook(L, RecordingHook, VM_MASKLINE, 0);
    ASSERT_EQ(Run(".line 1\nloadconst r0 0\nloadconst r1 2\nloadconst r2 1\n.line 2\nloop:\n"
                  ".line 3\nadd r3 r3 1\n.line 4\nforloop r0 loop\n.line 5\nreturn r0 1"),
              0);
    // The first instruction only primes the hooks; then every new line and every jump back.
    EXPECT_EQ(gHook.lines, (std::vector<int>{3, 4, 3, 4, 3, 4, 5}));
}

TEST_F(CallsTest, SampledLineHookReportsRealNewLinesAtItsStride)
{
    // 300 rounds of a two-line loop body: 601 new lines, one jump back per round.
    const char *loop = ".line 1\nloadconst r0 0\nloadconst r1 299\nloadconst r2 1\n.line 2\nloop:\n"
                       ".line 3\nadd r3 r3 1\n.line 4\nforloop r0 loop\n.line 5\nreturn r0 1";
    gHook = HookLog{};
    VmSetLineHookStride(L, 1);
    VmSetHook(L, RecordingHook, VM_MASKLINE, 0);
    ASSERT_EQ(Run(loop), 0);
    EXPECT_EQ(gHook.lines.size(), 601u);

    // Armed at every tenth jump, the hook reports the next new line once.
    gHook = HookLog{};
    VmSetLineHookStride(L, 10);
    VmSetHook(L, RecordingHook, VM_MASKLINE, 0);
    ASSERT_EQ(Run(loop), 0);
    EXPECT_GE(gHook.lines.size(), 29u);
    EXPECT_LE(gHook.lines.size(), 31u);
    for (int line : gHook.lines)
        EXPECT_TRUE(line == 3 || line == 4) << line;

    // Switching the hook off leaves no sampling behind.
    gHook = HookLog{};
    VmSetHook(L, nullptr, 0, 0);
    ASSERT_EQ(Run(loop), 0);
    EXPECT_TRUE(gHook.lines.empty());
    VmSetLineHookStride(L, 1);
}

TEST_F(CallsTest, CountHookAndHookResults)
{
    gHook = HookLog{};
    VmSetHook(L, RecordingHook, VM_MASKCOUNT, 3);
    ASSERT_EQ(Run("loadconst r0 0\nloadconst r0 0\nloadconst r0 0\nloadconst r0 0\nloadconst r0 0\n"
                  "loadconst r0 0\nreturn r0 1"),
              0);
    EXPECT_EQ(gHook.events, (std::vector<int>{VM_HOOKCOUNT, VM_HOOKCOUNT}));

    // A hook's error code is thrown; so is a stop request seen after a hook.
    gHook = HookLog{};
    gHook.failWith = 1234;
    EXPECT_EQ(Run("loadconst r0 0\nloadconst r0 0\nloadconst r0 0\nreturn r0 1"), 1234);
    ExpectCleanState();
    gHook = HookLog{};
    gHook.stopAfter = 1;
    EXPECT_EQ(Run("loadconst r0 0\nloadconst r0 0\nloadconst r0 0\nreturn r0 1"), 1003);
    ExpectCleanState();
    VmDefaultAbortFlag = 0;
    VmSetHook(L, nullptr, 0, 0);
    EXPECT_EQ(VmGetHookMask(L), 0);
}

TEST_F(CallsTest, CallAndReturnHooks)
{
    gHook = HookLog{};
    VmSetHook(L, RecordingHook, VM_MASKCALL | VM_MASKRET, 0);
    ASSERT_EQ(Run(".function f\ngetglobal r0 \"g\"\ntailcall r0 1 0\nreturn r0 0\n.end\n"
                  ".function g\nloadconst r0 1\nreturn r0 2\n.end\n"
                  "closure r0 g\nsetglobal r0 \"g\"\nclosure r0 f\ncall r0 1 2\nreturn r0 2"),
              0);
    // main, f (replaced by g through a tail call): call main, call f, call g, return g,
    // tail return for f, return main.
    EXPECT_EQ(gHook.events, (std::vector<int>{VM_HOOKCALL, VM_HOOKCALL, VM_HOOKCALL, VM_HOOKRET,
                                              VM_HOOKTAILRET, VM_HOOKRET}));
    EXPECT_EQ(Number(1), 1);
}

// A caller gets the results it asked for however its callee was entered: straight from the
// interpreter, through the general call path (a vararg function) or in place of a function
// that tail-called it; with and without a return hook. Missing results are nil, not what the
// registers held before.
TEST_F(CallsTest, CallersGetTheResultsTheyAskedFor)
{
    const std::string functions =
        ".function f\nloadconst r0 7\nloadconst r1 8\nloadconst r2 9\nreturn r0 4\n.end\n"
        ".function v\n.vararg\nloadconst r0 7\nloadconst r1 8\nloadconst r2 9\nreturn r0 4\n.end\n"
        ".function t\ngetglobal r0 \"f\"\ntailcall r0 1 0\nreturn r0 0\n.end\n"
        "closure r0 f\nsetglobal r0 \"f\"\n"
        "loadconst r1 5\nloadconst r2 5\nloadconst r3 5\nloadconst r4 5\n";
    constexpr double kNil = -1;
    struct Case {
        const char *callee;
        int wanted; // -1: all
        std::vector<double> results;
    };
    const Case cases[] = {
        {"f", 0, {}},         {"f", 1, {7}},    {"f", 4, {7, 8, 9, kNil}},
        {"f", -1, {7, 8, 9}}, {"v", 1, {7}},    {"v", 4, {7, 8, 9, kNil}},
        {"v", -1, {7, 8, 9}}, {"t", 2, {7, 8}}, {"t", 4, {7, 8, 9, kNil}},
        {"t", -1, {7, 8, 9}},
    };
    for (bool hooked : {false, true}) {
        gHook = HookLog{};
        VmSetHook(L, hooked ? RecordingHook : nullptr, hooked ? VM_MASKRET : 0, 0);
        for (const Case &c : cases) {
            const std::string count = std::to_string(c.wanted + 1);
            const std::string script =
                functions + "closure r0 " + c.callee + "\ncall r0 1 " + count + "\nreturn r0 " + count;
            SCOPED_TRACE(std::string(c.callee) + " wanting " + std::to_string(c.wanted) +
                         (hooked ? ", hooked" : ""));
            ASSERT_EQ(Run(script), 0);
            ASSERT_EQ(lua_gettop(L), static_cast<int>(c.results.size()));
            for (size_t n = 0; n < c.results.size(); ++n) {
                const int index = static_cast<int>(n) + 1;
                if (c.results[n] == kNil)
                    EXPECT_EQ(lua_type(L, index), VM_TNIL) << index;
                else
                    EXPECT_EQ(Number(index), c.results[n]) << index;
            }
        }
        EXPECT_EQ(gHook.events.empty(), !hooked);
    }
    VmSetHook(L, nullptr, 0, 0);
    ExpectCleanState();
}

// Only a return whose C is exactly 1 goes back from a gosub, also while every instruction
// passes the line hook.
TEST_F(CallsTest, GosubReturnsAreKnownByTheirWholeOperand)
{
    ASSERT_EQ(Run("loadconst r0 3\nreturn r0 2 5"), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(Number(1), 3);

    const char *gosub =
        "loadconst r0 0\ngosub sub\nadd r0 r0 10\nreturn r0 2\nsub:\nadd r0 r0 1\nreturn r0 0 1";
    for (bool hooked : {false, true}) {
        gHook = HookLog{};
        VmSetLineHookStride(L, 1);
        VmSetHook(L, hooked ? RecordingHook : nullptr, hooked ? VM_MASKLINE : 0, 0);
        ASSERT_EQ(Run(gosub), 0) << hooked;
        EXPECT_EQ(Number(1), 11) << hooked;
        EXPECT_EQ(L->global->gosubCount, 0);
    }
    VmSetHook(L, nullptr, 0, 0);
}

struct NameSeen {
    std::string name;
    std::string kind;
    std::string what;
};
NameSeen gSeen;

int WhoAmI(VmState *L)
{
    VmDebugRecord ar{};
    if (VmGetStack(L, 0, &ar) && VmGetInfo(L, "nS", &ar)) {
        gSeen.name = ar.name != nullptr ? ar.name : "";
        gSeen.kind = ar.nameWhat;
        gSeen.what = ar.what;
    }
    return 0;
}

TEST_F(CallsTest, DebugNamesOfCalledCommands)
{
    SetGlobalFunction("whoami", WhoAmI);
    ASSERT_EQ(Run("getglobal r0 \"whoami\"\ncall r0 1 1\nreturn r0 1"), 0);
    EXPECT_EQ(gSeen.name, "whoami");
    EXPECT_EQ(gSeen.kind, "global");
    EXPECT_EQ(gSeen.what, "C");
    ASSERT_EQ(Run("newtable r0 0 0\ngetglobal r1 \"whoami\"\nsettable r0 \"me\" r1\nself r1 r0 \"me\"\n"
                  "call r1 2 1\nreturn r0 1"),
              0);
    EXPECT_EQ(gSeen.name, "me");
    EXPECT_EQ(gSeen.kind, "method");
    // Called from native code: found among the globals.
    gSeen = NameSeen{};
    lua_pushstring(L, "whoami");
    lua_gettable(L, VM_GLOBALSINDEX);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(gSeen.name, "whoami");
    EXPECT_EQ(gSeen.kind, "global");
}

TEST_F(CallsTest, ErrorLinesReachTheHost)
{
    static int line;
    VmHost host{};
    host.updateErrorContext = [](VmState *, int l) { line = l; };
    VmSetHost(&host);
    line = 0;
    EXPECT_EQ(Run(".line 7\nloadconst r0 1\n.line 9\ndiv r0 r0 0\nreturn r0 1"), 1089);
    EXPECT_EQ(line, 9);
}

TEST_F(CallsTest, MainChunkUpvaluesStartAsNil)
{
    // A main function that declares upvalues gets fresh ones instead of reading outside
    // its closure.
    ASSERT_EQ(Run(".nups 2\ngetupval r0 u1\nloadconst r1 5\nsetupval r1 u0\ngetupval r1 u0\nreturn r0 3"), 0);
    EXPECT_EQ(lua_type(L, 1), VM_TNIL);
    EXPECT_EQ(Number(2), 5);
}

std::string gTrace;

TEST_F(CallsTest, CallTracePrintsEveryNativeCall)
{
    VmHost host{};
    host.callTraceEnabled = [] { return 1; };
    host.consoleWrite = [](const char *text) { gTrace += text; };
    VmSetHost(&host);
    gTrace.clear();
    ASSERT_EQ(Run("getglobal r0 \"two\"\nloadnil r1 r1\nloadconst r2 1.5\nloadconst r3 \"s\"\ncall r0 4 1\n"
                  "return r0 1"),
              0);
    EXPECT_EQ(gTrace, "Now calling two() with arguments #1=(NIL) #2=(NUMBER)1.5 #3=(STRING)\"s\" \n");
    // Nothing is traced once the stop flag is up.
    gTrace.clear();
    VmDefaultAbortFlag = 1;
    lua_pushstring(L, "two");
    lua_gettable(L, VM_GLOBALSINDEX);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(gTrace, "");
}

// Commands that run out of memory inside a library: the exceptions its containers throw.
int ThrowsBadAlloc(VmState *state)
{
    // What was pushed before the failure is no result.
    lua_pushnumber(state, 1);
    lua_pushnumber(state, 2);
    throw std::bad_alloc();
}

int ThrowsLengthError(VmState *state)
{
    std::vector<char> huge;
    huge.reserve(huge.max_size() + 1);
    lua_pushnumber(state, 1);
    return 1;
}

// Calls the global "inner" script function and answers what VmCall returned.
int CallsInner(VmState *state)
{
    lua_pushstring(state, "inner");
    lua_gettable(state, VM_GLOBALSINDEX);
    ErrorCode code = VmCall(state, 0, 0);
    lua_pushnumber(state, code);
    return 1;
}

// An allocation failure inside a command is error 1000 through every way a command's error
// goes, and the VM stays sound; nothing of it escapes to end the process.
TEST_F(CallsTest, AllocationFailuresInCommandsAreOutOfMemoryErrors)
{
    SetGlobalFunction("badalloc", ThrowsBadAlloc);
    SetGlobalFunction("lengtherror", ThrowsLengthError);
    SetGlobalFunction("callsinner", CallsInner);
    static ErrorCode handlerSaw;
    for (const char *command : {"badalloc", "lengtherror"}) {
        SCOPED_TRACE(command);
        const std::string get = std::string("getglobal r0 \"") + command + "\"\n";
        // The error-code form: 1000 is the only result.
        ASSERT_EQ(Run(get + "callerr r0 1 0\nreturn r0 0"), 0);
        ASSERT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(Number(1), 1000);
        ASSERT_EQ(Run(get + "tailcallerr r0 1 0\nreturn r0 0"), 0);
        ASSERT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(Number(1), 1000);
        // The plain form: the host's default raises it to the protected call.
        EXPECT_EQ(Run(get + "call r0 1 1\nreturn r0 1"), 1000);
        ExpectCleanState();

        // Exit-on-error off: the host records it and the call yields nils.
        VmHost host{};
        host.handleCommandError = [](VmState *, ErrorCode code) { gHandledErrors.push_back(code); };
        VmSetHost(&host);
        gHandledErrors.clear();
        ASSERT_EQ(Run(get + "call r0 1 3\nreturn r0 3"), 0);
        EXPECT_EQ(gHandledErrors, std::vector<ErrorCode>{1000});
        EXPECT_EQ(lua_type(L, 1), VM_TNIL);
        EXPECT_EQ(lua_type(L, 2), VM_TNIL);

        // The script's error handler hears of it.
        host = VmHost{};
        host.canCallErrorHandler = [] { return 1; };
        host.callErrorHandler = [](VmState *, ErrorCode code) -> uint32_t {
            handlerSaw = code;
            return 0;
        };
        VmSetHost(&host);
        handlerSaw = 0;
        ASSERT_EQ(Run(get + "call r0 1 1\nreturn r0 1"), 0);
        EXPECT_EQ(handlerSaw, 1000);
        VmSetHost(nullptr);

        // Called from native code, VmCall answers it.
        ASSERT_EQ(Run(get + "setglobal r0 \"inner\"\ngetglobal r0 \"callsinner\"\ncall r0 1 2\nreturn r0 2"),
                  0);
        EXPECT_EQ(Number(1), 1000);
        ExpectCleanState();
    }
}

int gThrowingHookLine = 0;
void ThrowingHook(VmState *, VmDebugRecord *ar, int *)
{
    gThrowingHookLine = ar->currentLine;
    throw std::bad_alloc();
}

// A hook that runs out of memory in a script run by a command: the frames above the command
// are unwound as an error before the command's own frame could be taken for the top one.
TEST_F(CallsTest, AllocationFailuresBelowACommandUnwindAsErrors)
{
    SetGlobalFunction("callsinner", CallsInner);
    ASSERT_EQ(Run(".function inner\n.line 1\nloadconst r0 1\n.line 2\nloadconst r0 2\n.line 3\n"
                  "loadconst r0 3\nreturn r0 1\n.end\nclosure r0 inner\nsetglobal r0 \"inner\"\nreturn r0 1"),
              0);
    VmSetHook(L, ThrowingHook, VM_MASKLINE, 0);
    gThrowingHookLine = 0;
    EXPECT_EQ(Run("getglobal r0 \"callsinner\"\ncallerr r0 1 2\nloadconst r0 7\nreturn r0 2"), 1000);
    VmSetHook(L, nullptr, 0, 0);
    EXPECT_EQ(gThrowingHookLine, 1) << "inside the script the command ran";
    ExpectCleanState();
    EXPECT_EQ(L->allowHook, 1);
    ASSERT_EQ(Run("getglobal r0 \"two\"\ncall r0 1 0\nreturn r0 0"), 0);
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(CallsTest, ErrorsOutsideAnyProtectedCallEndTheProcess)
{
    EXPECT_EXIT(
        {
            VmState *state = VmOpen();
            VmRaiseError(state, 1005);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
} // namespace vmcore
