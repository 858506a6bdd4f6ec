/*
 * Checks the time arithmetic, clock, delay and console functions of the platform layer against
 * fixed answers. The arithmetic cases run from a table whose results include carries and an
 * unsigned borrow. The clock and delay tests compare only with bounds, since exact times depend on
 * the machine. The debug text is captured from stdout in both encoding modes, and ScopedLatin1 has
 * to be gone before the UTF-8 half runs.
 */
#include "platform/linux/os_linux.h"

#include "platform/test_util.h"
#include "platform/time_console.h"

#include <gtest/gtest.h>

TEST(TimeArithmetic, SubtractAddAndCompare)
{
    // In the first case 200 - 700 borrows a second: 200 + 1000000 - 700 = 999500, and 5 - 3 - 1 =
    // 1.
    struct Case {
        char op;
        OsTime a, b, result;
    } cases[] = {
        {'-', {5, 200}, {3, 700}, {1, 999500}},
        {'-', {5, 700}, {3, 200}, {2, 500}},
        {'-', {7, 0}, {7, 0}, {0, 0}},
        {'-', {0, 0}, {0, 1}, {UINT32_MAX, 999999}}, // unsigned borrow, no check
        {'+', {1, 999999}, {0, 1}, {2, 0}},
        {'+', {10, 500000}, {0, 500000}, {11, 0}},
        {'+', {10, 499999}, {0, 500000}, {10, 999999}},
        {'+', {1, 0}, {2, 3}, {3, 3}},
    };
    for (const Case &c : cases) {
        OsTime a = c.a;
        // Both functions change their first argument and return it, so they work on a copy and the
        // table stays intact.
        OsTime *returned = c.op == '-' ? OsSubTime(&a, &c.b) : OsAddTime(&a, &c.b);
        EXPECT_EQ(returned, &a);
        EXPECT_EQ(a.seconds, c.result.seconds) << c.op << " " << c.a.seconds << "." << c.a.microseconds;
        EXPECT_EQ(a.microseconds, c.result.microseconds) << c.op << " " << c.a.seconds;
    }

    OsTime later{2, 0}, earlier{1, 999999}, same{2, 0}, big{0x80000000u, 0};
    EXPECT_EQ(OsCompareTime(&later, &earlier), 1);
    EXPECT_EQ(OsCompareTime(&earlier, &later), -1);
    EXPECT_EQ(OsCompareTime(&later, &same), 0);
    EXPECT_EQ(OsCompareTime(&big, &later), 1); // unsigned seconds
}

TEST(TimeArithmetic, WallClockAgreesWithItself)
{
    OsTime now;
    OsGetTime(&now);
    double seconds = OsGetSeconds();
    EXPECT_LT(now.microseconds, 1000000u);
    EXPECT_NEAR(seconds, now.seconds + now.microseconds / 1e6, 5.0);
    EXPECT_GT(now.seconds, 1600000000u);
}

TEST(ThreadDelay, SleepsAtLeastTheTimeAsked)
{
    int64_t start = OsMonotonicNanoseconds();
    OsDelay(0);
    OsDelay(-5);
    // Zero and negative delays only have to return; this one alone accounts for the 25 ms lower
    // bound.
    OsDelay(25);
    EXPECT_GE(OsMonotonicNanoseconds() - start, 25 * 1000000);
}

TEST(Console, DebugTextIsPrintedAsUtf8InLatin1Mode)
{
    {
        vxtest::ScopedLatin1 latin1;
        testing::internal::CaptureStdout();
        OsDebugPrintf("caf%s %d\n", "\xE9", 42);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "caf\xC3\xA9 42\n");
    }
    testing::internal::CaptureStdout();
    OsDebugPrintf("caf%s\n", "\xC3\xA9");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "caf\xC3\xA9\n");
}

TEST(Console, StubsGiveTheirFixedAnswers)
{
    EXPECT_EQ(OsOpenConsole(), 0);
    EXPECT_EQ(OsCloseConsole(7), 7);
    EXPECT_EQ(OsResetInput(nullptr), nullptr);
    int dummy = 0;
    EXPECT_EQ(CallForeignPluginStub(&dummy, 3, 1, 2, 3), 0);
}
