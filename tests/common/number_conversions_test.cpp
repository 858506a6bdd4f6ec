// The double-to-integer rules of common/number_conversions.h at their edges.
#include "common/number_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One input and its result under each of the four rules. The last two are kept unsigned so that
// they can be written as bit patterns.
struct Case {
    double in;
    int32_t saturated;
    int64_t saturated64;
    uint32_t bits;
    uint32_t wrapped;
};

TEST(NumberConversionsTest, EachRuleAtItsEdges)
{
    // The rules part beyond the int range. 3e9 saturates to INT32_MAX, but its bits still fit an
    // unsigned value. 4294967297.5 is too large for that as well and clamps to 0xFFFFFFFF, while
    // wrapping drops the fraction and takes the rest modulo 2^32, which leaves 1. Below the range,
    // -2147483649 wraps to 0x7FFFFFFF.
    const Case cases[] = {
        {0.0, 0, 0, 0u, 0u},
        {2.9, 2, 2, 2u, 2u},
        {-2.9, -2, -2, 0xFFFFFFFEu, 0xFFFFFFFEu},
        {kNaN, 0, 0, 0u, 0u},
        {kInf, INT32_MAX, INT64_MAX, 0xFFFFFFFFu, 0u},
        {-kInf, INT32_MIN, INT64_MIN, 0x80000000u, 0u},
        {2147483647.0, INT32_MAX, 2147483647, 0x7FFFFFFFu, 0x7FFFFFFFu},
        {2147483648.0, INT32_MAX, 2147483648, 0x80000000u, 0x80000000u},
        {-2147483648.0, INT32_MIN, -2147483648LL, 0x80000000u, 0x80000000u},
        {-2147483649.0, INT32_MIN, -2147483649LL, 0x80000000u, 0x7FFFFFFFu},
        {3e9, INT32_MAX, 3000000000LL, 3000000000u, 3000000000u},
        {4294967296.0, INT32_MAX, 4294967296LL, 0xFFFFFFFFu, 0u},
        {4294967297.5, INT32_MAX, 4294967297LL, 0xFFFFFFFFu, 1u},
        {1e19, INT32_MAX, INT64_MAX, 0xFFFFFFFFu, static_cast<uint32_t>(std::fmod(1e19, 4294967296.0))},
        {-1e19, INT32_MIN, INT64_MIN, 0x80000000u,
         static_cast<uint32_t>(4294967296.0 + std::fmod(-1e19, 4294967296.0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DoubleToIntSaturated(c.in), c.saturated);
        EXPECT_EQ(DoubleToInt64Saturated(c.in), c.saturated64);
        // The cast compares bit patterns, so a result of -2 matches 0xFFFFFFFE.
        EXPECT_EQ(static_cast<uint32_t>(DoubleToIntBits(c.in)), c.bits);
        EXPECT_EQ(static_cast<uint32_t>(DoubleToIntWrapped(c.in)), c.wrapped);
    }
}

} // namespace
