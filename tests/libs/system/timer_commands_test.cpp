// Timer objects and waits, on a test clock that only the test's waits move.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_time.h"
#include "libs/system/timer_commands.h"

#include <vector>

namespace
{

using libtest::Arg;
using libtest::CommandTest;
using libtest::nil;

// Replaces the clock and the delay behind the timer commands, so that no test spends real time
// waiting. gNow counts microseconds, while waits and timer readings are in milliseconds. TestDelay
// notes each wait in gWaits, moves gNow on by it and returns gWaitResult, which lets a test make a
// wait fail. SetUp resets these before it installs the two functions.
int64_t gNow = 0;
std::vector<int> gWaits;
ErrorCode gWaitResult = 0;

int64_t TestClock()
{
    return gNow;
}

ErrorCode TestDelay(VmState *, int milliseconds)
{
    gWaits.push_back(milliseconds);
    // Widened before multiplying, because the longest wait tested, 2147483647 ms, would overflow
    // an int. The time moves even when the wait reports an error.
    gNow += static_cast<int64_t>(milliseconds) * 1000;
    return gWaitResult;
}

class TimersTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        RegisterGlobalCommands(state, SystemCommands, "system");
        gNow = 1000000000;
        gWaits.clear();
        gWaitResult = 0;
        SetTimerServices(TestClock, TestDelay);
    }
    void TearDown() override
    {
        // Timers left by a test are freed while the VM state still exists.
        FreeSystemTimeState(state);
        SetTimerServices(nullptr, nullptr);
        CommandTest::TearDown();
    }

    // Moves the clock like TestDelay, but leaves no entry in gWaits.
    void Advance(int ms) { gNow += static_cast<int64_t>(ms) * 1000; }
    // Runs a command of its own, so results of an earlier Call must be read before it.
    double Elapsed(const Arg &id)
    {
        EXPECT_EQ(Call("GetTimer", {id}), 0);
        return Number(1);
    }
};

TEST_F(TimersTest, PauseHoldsTheTimeAndResumeGoesOnFromIt)
{
    // For nil, StartTimer makes up the id and returns it; a number as id returns nothing.
    ASSERT_EQ(Call("StartTimer", {nil}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    Arg timer = Arg::LightArg(VmToUserdata(state, 1));
    EXPECT_EQ(Elapsed(timer), 0);
    Advance(250);
    EXPECT_EQ(Elapsed(timer), 250);
    ASSERT_EQ(Call("PauseTimer", {timer}), 0);
    Advance(400);
    EXPECT_EQ(Elapsed(timer), 250);
    // Pausing a paused timer is no error and keeps the 250 ms.
    ASSERT_EQ(Call("PauseTimer", {timer}), 0);
    EXPECT_EQ(Elapsed(timer), 250);
    ASSERT_EQ(Call("ResumeTimer", {timer}), 0);
    Advance(100);
    // 250 ms before the pause and 100 after it; the 400 in between do not count.
    EXPECT_EQ(Elapsed(timer), 350);
    // The second argument is the time to go on from, so 1 ms later the timer shows 5001.
    ASSERT_EQ(Call("ResetTimer", {timer, 5000}), 0);
    Advance(1);
    EXPECT_EQ(Elapsed(timer), 5001);
    ASSERT_EQ(Call("ResetTimer", {timer}), 0);
    EXPECT_EQ(Elapsed(timer), 0);
}

TEST_F(TimersTest, NumbersRestartTheirTimerAndUnknownIdsAreRefused)
{
    ASSERT_EQ(Call("StartTimer", {7}), 0);
    EXPECT_EQ(Top(), 0);
    Advance(900);
    ASSERT_EQ(Call("StartTimer", {7}), 0);
    Advance(10);
    // The second start began again from 0; otherwise this would be 910.
    EXPECT_EQ(Elapsed(7), 10);
    EXPECT_EQ(Call("StopTimer", {99}), ERR_FINDTIMER);
    // The error carries the id that was not found.
    EXPECT_EQ(GetErrorNumber(), 99);
    int unrelated = 0;
    EXPECT_EQ(Call("GetTimer", {Arg::LightArg(&unrelated)}), ERR_FINDARRAY);
    EXPECT_EQ(Call("StartTimer", {Arg::LightArg(&unrelated)}), ERR_FINDARRAY);

    // A timer's object data goes with it.
    lua_pushstring(state, "payload");
    // Timer 7 is the only one running, so it is the head of the list.
    ObjectHeader *header = TimerList;
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(SetObjectDataItem(state, "note", -1, &header->data), 0);
    lua_settop(state, 0);
    ASSERT_EQ(Call("StopTimer", {7}), 0);
    EXPECT_EQ(TimerList, nullptr);
    EXPECT_EQ(Call("GetTimer", {7}), ERR_FINDTIMER);
}

TEST_F(TimersTest, WaitTimerWaitsForTheRestAndRestarts)
{
    ASSERT_EQ(Call("StartTimer", {1}), 0);
    Advance(300);
    ASSERT_EQ(Call("WaitTimer", {1, 1000}), 0);
    // 300 of the 1000 ms had passed, which leaves 700.
    EXPECT_EQ(gWaits, std::vector<int>{700});
    EXPECT_EQ(Elapsed(1), 0);

    // A target already passed returns at once; restart 0 keeps the time running.
    gWaits.clear();
    Advance(1500);
    ASSERT_EQ(Call("WaitTimer", {1, 1000, 0}), 0);
    EXPECT_TRUE(gWaits.empty());
    EXPECT_EQ(Elapsed(1), 1500);
    ASSERT_EQ(Call("WaitTimer", {1, 1000}), 0);
    EXPECT_TRUE(gWaits.empty());
    // The restart happens by default even if there was nothing to wait for.
    EXPECT_EQ(Elapsed(1), 0);

    // The wait's own error comes back; a paused timer cannot be waited for.
    gWaitResult = ERR_USERABORT;
    EXPECT_EQ(Call("WaitTimer", {1, 50}), ERR_USERABORT);
    ASSERT_EQ(Call("PauseTimer", {1}), 0);
    EXPECT_EQ(Call("WaitTimer", {1, 5000}), ERR_WRONGUSAGE);
}

TEST_F(TimersTest, WaitCountsTicksMillisecondsAndSeconds)
{
    struct Case {
        std::vector<Arg> args;
        std::vector<int> waits;
    };
    // Without a unit, or with 2, a count is worth 20 ms: 50 gives 1000. Unit 0 is seconds, 1 is
    // milliseconds, and the unknown 9 acts like milliseconds. Zero and negative times do not wait,
    // and 2000000000 seconds are cut to the largest int.
    const Case cases[] = {
        {{0}, {}},         {{-5, 1}, {}},  {{50}, {1000}}, {{3, 0}, {3000}},
        {{250, 1}, {250}}, {{2, 2}, {40}}, {{5, 9}, {5}},  {{2000000000, 0}, {2147483647}},
    };
    for (const Case &c : cases) {
        gWaits.clear();
        EXPECT_EQ(Call("Wait", c.args), 0);
        EXPECT_EQ(gWaits, c.waits) << "case " << (&c - cases);
    }
    gWaitResult = ERR_USERABORT;
    EXPECT_EQ(Call("Wait", {1}), ERR_USERABORT);
}

} // namespace
