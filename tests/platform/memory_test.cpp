#include "platform/os.h"

#include <gtest/gtest.h>

TEST(Memory, ZeroSizeYieldsNoBlock)
{
    EXPECT_EQ(MemAlloc(0, 1), nullptr);
    MemFree(nullptr);
}

TEST(Memory, ClearedBlockIsZero)
{
    auto *p = static_cast<unsigned char *>(MemAlloc(64, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    MemFree(p);
}
