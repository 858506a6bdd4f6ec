// The frame-rate limiter on an injected clock: how long it sleeps, never timed for real.
#include "display/display_object.h"
#include "gfx/graphics/frame_rate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

int64_t FakeNow = 0;
std::vector<int> Sleeps;

int64_t FakeClockNow()
{
    return FakeNow;
}

void FakeDelay(int milliseconds)
{
    Sleeps.push_back(milliseconds);
    FakeNow += static_cast<int64_t>(milliseconds) * 1000;
}

class FrameRateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        static const FrameClock clock = {FakeClockNow, FakeDelay};
        SetFrameClock(&clock);
        FakeNow = 1000000000;
        Sleeps.clear();
        std::memset(&display, 0, sizeof display);
        display.state = DISPSTATE_OPEN;
        SetFpsLimit(50);
    }
    void TearDown() override
    {
        ForgetFrameTime(&display);
        SetFrameClock(nullptr);
        SetFpsLimit(0);
    }

    // Shows a frame after the given microseconds; returns the sleeps it took.
    std::vector<int> FrameAfter(int64_t microseconds, int force = 0)
    {
        FakeNow += microseconds;
        Sleeps.clear();
        LimitFrameRate(nullptr, &display, force);
        return Sleeps;
    }

    DisplayObject display;
};

TEST_F(FrameRateTest, SleepsTheRestOfTheFrameInWholeMilliseconds)
{
    EXPECT_EQ(FrameAfter(0), std::vector<int>{}); // the first frame has nothing to wait for
    const struct {
        int limit;
        int64_t after;
        std::vector<int> sleeps;
    } cases[] = {
        {50, 10000, {10}},                                     // 20 ms frames
        {50, 20000, {}},   {50, 25000, {}},  {50, 19500, {0}}, // half a millisecond rounds down
        {60, 0, {16}},     {25, 39999, {0}}, {1, 500000, {500}},
        {1, 1000000, {}}, // a second or more: no wait
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit * 1000000 + c.after);
        SetFpsLimit(c.limit);
        EXPECT_EQ(FrameAfter(c.after), c.sleeps);
    }
}

TEST_F(FrameRateTest, TheFrameTimeIsTakenAfterTheSleep)
{
    FrameAfter(0);
    EXPECT_EQ(FrameAfter(5000), std::vector<int>{15});
    // The slept frame counts from its end, so 10 ms later the next one waits 10 ms more.
    EXPECT_EQ(FrameAfter(10000), std::vector<int>{10});
}

TEST_F(FrameRateTest, AClockGoingBackwardsDoesNotSleep)
{
    // The fault: a time of day stepped back by a minute made the limiter sleep a minute.
    FrameAfter(0);
    EXPECT_EQ(FrameAfter(-60 * 1000000LL), std::vector<int>{});
    EXPECT_EQ(FrameAfter(10000), std::vector<int>{10});
}

TEST_F(FrameRateTest, ClosedDisplaysWaitOnlyWhenForced)
{
    display.state = DISPSTATE_CLOSED;
    FrameAfter(0, 1);
    EXPECT_EQ(FrameAfter(10000), std::vector<int>{});
    EXPECT_EQ(FrameAfter(0, 1), std::vector<int>{10}); // the unforced frame left no time
    LimitFrameRate(nullptr, nullptr, 1);               // no display at all
}

TEST_F(FrameRateTest, EachDisplayKeepsItsOwnFrameTime)
{
    DisplayObject other;
    std::memset(&other, 0, sizeof other);
    other.state = DISPSTATE_OPEN;
    FrameAfter(0);
    LimitFrameRate(nullptr, &other, 0); // first frame of the other display
    EXPECT_EQ(FrameAfter(5000), std::vector<int>{15});
    ForgetFrameTime(&other);
}

TEST_F(FrameRateTest, LimitFallsBackToTheDefault)
{
    for (int fps : {0, -1, -1000}) {
        SetFpsLimit(fps);
        EXPECT_EQ(GetFpsLimit(), kDefaultFpsLimit) << fps;
    }
    SetFpsLimit(120);
    EXPECT_EQ(GetFpsLimit(), 120);
}

} // namespace
