// The string routines beside the argument helpers: percent escaping and bit scanning.
#include "common/memory.h"
#include "common/text_helpers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Checks EscapePercent, which returns a new string that the caller frees with MemFree, or null
// when the text holds no percent sign, and LowestSetBit, which numbers bits from 0.
TEST(EscapePercent, DoublesEveryPercent)
{
    char *escaped = EscapePercent("100% of %s");
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, "100%% of %%s");
    MemFree(escaped);
    escaped = EscapePercent("%%");
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, "%%%%");
    MemFree(escaped);
    EXPECT_EQ(EscapePercent("no percent"), nullptr);
    EXPECT_EQ(EscapePercent(""), nullptr);
}

TEST(LowestSetBit, FindsTheLowestBit)
{
    // 0x50 is binary 1010000, so its lowest set bit is 4. A word of 0 has none and gives -1.
    struct Case {
        uint32_t word;
        int bit;
    } cases[] = {{0x50, 4}, {1, 0}, {0x20, 5}, {0x80000000u, 31}, {0xFFFFFFFFu, 0}, {0, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(LowestSetBit(c.word), c.bit) << std::hex << c.word;
}

} // namespace
