// Intervals and timeouts delivered by the real dispatcher through CheckEvent, with the
// message table their functions receive. Skipped until the dispatcher and the message
// tables are in the same build.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "display/event/events.h"
#include "kernel/events/event_queue.h"
#include "kernel/registry/objects.h"
#include "platform/timers.h"
#include "vm/api.h"

#include "vxasm/vxasm.h"

#include <string>
#include <vector>

namespace
{

// The handler stores the message's action, id and user data in globals.
const char *const kRecordMessage = R"(
getglobal r1 "count"
add r1 r1 1
setglobal r1 "count"
gettable r1 r0 "action"
setglobal r1 "action"
gettable r1 r0 "id"
setglobal r1 "id"
gettable r1 r0 "userdata"
setglobal r1 "userdata"
return r0 1
)";

// Timers are never waited for. SetTimer creates one from a script, Fire marks it as due, and
// CheckEvent delivers it; the script function leaves its message in globals that Global and
// GlobalText read back.
class IntervalMergeTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        ASSERT_EQ(OsInitTimers(), 0);
        ASSERT_EQ(InitEventLibrary(state), 0);
        // The recording function adds to this global, so it must be a number before the first
        // timer is delivered.
        lua_pushstring(state, "count");
        lua_pushnumber(state, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    void TearDown() override
    {
        // There is no state to clean up if SetUp did not get as far as creating one.
        if (!state) return;
        FreeEventLibrary(state);
        CommandTest::TearDown();
        FreeObjectTypes();
    }

    // Sets an interval or timeout of id 1 whose function records its message.
    ErrorCode SetTimer(const char *command, int userData)
    {
        // "call r0 5 1" passes four arguments: the id 1, the function, 100 and the user data.
        std::vector<uint8_t> chunk = vxasm::Assemble(
            std::string(".function f\n.params 1\n") + kRecordMessage + ".end\ngetglobal r0 \"" + command +
            "\"\nloadconst r1 1\nclosure r2 f\nloadconst r3 100\n"
            "loadconst r4 " +
            std::to_string(userData) + "\ncall r0 5 1\nreturn r0 1\n");
        lua_settop(state, 0);
        if (ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=test")) return code;
        return lua_pcall(state, 0, 0, 0);
    }
    // Marks the timer's node as fired instead of letting the time pass, which keeps the tests
    // quick and their order fixed. It returns nothing because ASSERT_NE needs a void function.
    static void Fire(int kind)
    {
        OsTimer *successor = nullptr;
        OsTimer *node = OsFindTimer(kind, ObjectId{1, nullptr}, &successor);
        ASSERT_NE(node, nullptr);
        OsMarkTimerFired(node);
    }
    double Global(const char *name)
    {
        lua_pushstring(state, name);
        lua_gettable(state, VM_GLOBALSINDEX);
        double value = lua_tonumber(state, -1);
        // Pops the value again, leaving the stack as it was.
        lua_settop(state, -2);
        return value;
    }
    std::string GlobalText(const char *name)
    {
        lua_pushstring(state, name);
        lua_gettable(state, VM_GLOBALSINDEX);
        const char *text = VmToString(state, -1);
        // Copied before the pop below, after which the VM may collect the string.
        std::string value = text ? text : "";
        lua_settop(state, -2);
        return value;
    }
};

TEST_F(IntervalMergeTest, FiredTimersReachTheirFunctionsWithTheirMessages)
{
    const struct {
        const char *command;
        int kind;
        const char *action;
    } cases[] = {{"setinterval", 0, "Interval"}, {"settimeout", 1, "Timeout"}};
    // The interval runs first and stays set, so the timeout's round also shows that an interval
    // which has not fired again adds no event.
    for (const auto &c : cases) {
        ASSERT_EQ(SetTimer(c.command, 7), 0);
        Fire(c.kind);
        ASSERT_EQ(Call("CheckEvent"), 0);
        EXPECT_EQ(FieldNumber(1, "triggered"), 1) << c.command;
        EXPECT_EQ(GlobalText("action"), c.action);
        EXPECT_EQ(Global("id"), 1);
        EXPECT_EQ(Global("userdata"), 7);
        ASSERT_EQ(Call("CheckEvent"), 0);
        EXPECT_EQ(FieldNumber(1, "triggered"), 0) << "each fired timer is delivered once";
    }
    // One delivery for the interval and one for the timeout.
    EXPECT_EQ(Global("count"), 2);
    TimeoutObject *timeout = nullptr;
    // A timeout is used up by its delivery, so its object can no longer be found.
    EXPECT_EQ(FindTimeout(ObjectId{1, nullptr}, &timeout), ERR_FINDTIMEOUT);
}

// The timer has already fired when the script clears it, so the clearing must also cancel a
// delivery that is still pending.
TEST_F(IntervalMergeTest, ATimeoutClearedAfterItFiredDeliversNothing)
{
    ASSERT_EQ(SetTimer("settimeout", 0), 0);
    Fire(1);
    ASSERT_EQ(Call("ClearTimeout", {1}), 0);
    ASSERT_EQ(Call("CheckEvent"), 0);
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_EQ(Global("count"), 0);
}

} // namespace
