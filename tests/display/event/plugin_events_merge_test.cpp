// Custom events delivered at once to the script: these need the dispatcher's message tables
// and its release of event data, so they run once the event library is whole.
#include "common/memory.h"
#include "handlers_fixture.h"

#include <string>

namespace
{

using evtest::HandlerTest;

// The callbacks are static so that they can be passed as plain pointers, and each one adds its
// name to a shared list that shows the order of calls.
struct PingPlugin {
    static inline std::vector<std::string> calls;
    static int Push(VmState *state, int, void *data, int)
    {
        calls.push_back("push");
        lua_pushnumber(state, *static_cast<int *>(data));
        return 1;
    }
    static void Finish(VmState *, int, void *) { calls.push_back("finish"); }
    static void Free(int, void *data)
    {
        calls.push_back("free");
        MemFree(data);
    }
};

TEST_F(HandlerTest, ACustomEventDeliveredNowReachesItsScriptHandler)
{
    MakeDisplay(1, 64, 48);
    // The list is static and outlives a test, so it is emptied first.
    PingPlugin::calls.clear();
    // Registration reads the array by position: push, finish, free.
    void *callbacks[] = {reinterpret_cast<void *>(PingPlugin::Push),
                         reinterpret_cast<void *>(PingPlugin::Finish),
                         reinterpret_cast<void *>(PingPlugin::Free)};
    int kind = RegisterCustomEvent("OnPing", 1, callbacks, 0);
    ASSERT_EQ(kind, EVENT_CUSTOM_FIRST);
    // The script installs its handler by event name. The handler stores its first argument in a
    // global, where the test can read what Push supplied.
    ASSERT_EQ(RunAsm(R"(
    getglobal r0 "installeventhandler"
    newtable r1 0 0
    closure r2 handler
    settable r1 "OnPing" r2
    call r0 2 1
    return r0 1
.function handler
.params 1
    setglobal r0 "got"
    return r0 1
.end
)"),
              0);
    // Free releases this block with MemFree, so it must come from MemAlloc and the test may not
    // touch it after delivery.
    auto *data = static_cast<int *>(MemAlloc(sizeof(int), 1));
    *data = 42;
    EXPECT_EQ(DeliverCustomEventNow(state, kind, data), 0);
    PushGlobal("got");
    EXPECT_EQ(lua_tonumber(state, -1), 42);
    // Free comes last because Push still reads the data.
    std::vector<std::string> expected = {"push", "finish", "free"};
    EXPECT_EQ(PingPlugin::calls, expected);
}

} // namespace
