// Entries from foreign code: a guarded run stops whatever is raised or thrown in it and
// restores the state; an error kept back for a call level is raised by the VM once the foreign
// code has returned, as a raise of the command or as a hook's error, and unwinding forgets it.
#include "core_fixture.h"

#include "vm/boundary.h"

#include <new>
#include <stdexcept>

namespace vmcore
{
namespace
{

int gRouted = 0;

// A foreign command: its "service" fails and the code is kept back; it goes on and returns
// one result.
int KeepsBack(VmState *state)
{
    VmDeferError(state, static_cast<ErrorCode>(lua_tonumber(state, 1)));
    // The first error of the level stands.
    VmDeferError(state, 1099);
    lua_pushnumber(state, 5);
    return 1;
}

class BoundaryTest : public CoreTest
{
  protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        gRouted = 0;
        SetGlobalFunction("keepsback", KeepsBack);
        SetGlobalFunction("raise", [](VmState *state) -> int {
            VmRaiseError(state, static_cast<ErrorCode>(lua_tonumber(state, 1)));
        });
    }
};

TEST_F(BoundaryTest, AGuardedRunStopsWhatLeavesItAndRestoresTheState)
{
    ASSERT_EQ(Load("getglobal r0 \"raise\"\nloadconst r1 1060\ncall r0 2 1\nreturn r0 1"), 0);
    struct Case {
        const char *name;
        VmProtectedFunction run;
        ErrorCode code;
    };
    const Case cases[] = {
        {"a raise below some frames",
         [](VmState *state, void *) {
             lua_pushvalue(state, 1);
             VmCall(state, 0, 0);
         },
         1060},
        {"an allocation failure", [](VmState *, void *) { throw std::bad_alloc(); }, 1000},
        {"any other exception", [](VmState *, void *) { throw std::runtime_error("x"); }, 1066},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lua_pushnumber(L, 1);
        int top = lua_gettop(L);
        int handedOver = -1;
        EXPECT_EQ(VmRunGuarded(L, c.run, nullptr, &handedOver), c.code);
        EXPECT_EQ(handedOver, 0);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(L->ci, L->baseCi);
        EXPECT_EQ(L->nCcalls, 0);
        EXPECT_EQ(L->errorJump, nullptr);
    }
    EXPECT_EQ(VmRunGuarded(
                  L, [](VmState *, void *) {}, nullptr, nullptr),
              0);
}

TEST_F(BoundaryTest, TheHostMayTakeTheCodeOverAtTheGuardOnly)
{
    VmHost host{};
    host.routeErrorToPluginHook = [](VmState *, ErrorCode code) {
        gRouted = code;
        return 1;
    };
    VmSetHost(&host);
    int handedOver = 0;
    EXPECT_EQ(VmRunGuarded(
                  L, [](VmState *state, void *) { VmRaiseError(state, 1061); }, nullptr, &handedOver),
              1061);
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(gRouted, 1061);
    // A raise anywhere else unwinds as ever.
    gRouted = 0;
    EXPECT_EQ(Run("getglobal r0 \"raise\"\nloadconst r1 1062\ncall r0 2 1\nreturn r0 1"), 1062);
    EXPECT_EQ(gRouted, 0);
}

TEST_F(BoundaryTest, AKeptBackErrorIsRaisedOnceTheCommandReturns)
{
    // In both call forms: the error-code form only concerns the codes commands return.
    for (const char *call : {"call", "callerr"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(std::string("getglobal r0 \"keepsback\"\nloadconst r1 1060\n") + call +
                      " r0 2 2\nreturn r0 2"),
                  1060);
        EXPECT_EQ(VmPendingError(L), 0) << "taken by the command's return";
    }
}

TEST_F(BoundaryTest, EachCallLevelKeepsItsOwn)
{
    // outer() keeps 1060 back, then runs a script in a protected call whose keepsback(1061)
    // raises there; the inner code goes to a global, the outer one is raised at outer's return.
    SetGlobalFunction("outer", [](VmState *state) {
        VmDeferError(state, 1060);
        EXPECT_EQ(VmPendingError(state), 1060);
        lua_pushvalue(state, 1);
        int inner = lua_pcall(state, 0, 0, 0);
        EXPECT_EQ(VmPendingError(state), 1060) << "the inner level's error was its own";
        lua_pushstring(state, "inner");
        lua_pushnumber(state, inner);
        lua_settable(state, VM_GLOBALSINDEX);
        return 0;
    });
    EXPECT_EQ(Run(R"(
.function f
    getglobal r0 "keepsback"
    loadconst r1 1061
    call r0 2 2
    return r0 2
.end
        getglobal r0 "outer"
        closure r1 f
        call r0 2 1
        return r0 1
    )"),
              1060);
    lua_pushstring(L, "inner");
    lua_gettable(L, VM_GLOBALSINDEX);
    EXPECT_EQ(lua_tonumber(L, -1), 1061);
}

TEST_F(BoundaryTest, AnErrorThatUnwindsForgetsWhatItsFramesKeptBack)
{
    SetGlobalFunction("keepsandraises", [](VmState *state) -> int {
        VmDeferError(state, 1060);
        VmRaiseError(state, 1061);
    });
    EXPECT_EQ(Run("getglobal r0 \"keepsandraises\"\ncall r0 1 1\nreturn r0 1"), 1061);
    EXPECT_EQ(VmPendingError(L), 0);
    ASSERT_EQ(Run("getglobal r0 \"keepsback\"\nloadconst r1 0\ncall r0 2 2\nreturn r0 2"), 0);
    EXPECT_EQ(Number(1), 5) << "no error is left over for the next command at that level";
}

TEST_F(BoundaryTest, WhatAHookKeptBackIsItsError)
{
    VmSetHook(
        L, [](VmState *state, VmDebugRecord *, int *) { VmDeferError(state, 1063); }, VM_MASKLINE, 0);
    EXPECT_EQ(Run(".line 1\nloadconst r0 1\n.line 2\nloadconst r0 2\nreturn r0 2"), 1063);
    VmSetHook(L, nullptr, 0, 0);
    EXPECT_EQ(VmPendingError(L), 0);
}

} // namespace
} // namespace vmcore
