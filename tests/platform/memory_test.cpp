#include "platform/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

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

namespace
{

// The flags the kernel shows for the mapping that holds the address ("hg": advised huge).
std::string MappingFlags(const void *address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' '))
            inside = at >= start && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

} // namespace

TEST(Memory, StreamedBlocksKeepTheirBytesAndTakePlainPages)
{
    // Grown from a heap block to its own mapping and shrunk again, the bytes stay.
    char *block = nullptr;
    size_t size = 0;
    for (size_t next : {size_t{1000}, size_t{8} << 20, size_t{20} << 20, size_t{3000}}) {
        block = static_cast<char *>(MemReallocStreamed(block, next));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < std::min(size, next); i += 997)
            ASSERT_EQ(block[i], static_cast<char>(i % 251)) << "at " << i << " after growing to " << next;
        for (size_t i = 0; i < next; i += 997)
            block[i] = static_cast<char>(i % 251);
        size = next;
        if (next == (size_t{20} << 20)) {
            // Big blocks of the allocator are advised huge; a streamed one is not.
            void *big = MemAlloc(next, 0);
            ASSERT_NE(big, nullptr);
            EXPECT_NE(MappingFlags(big).find(" hg"), std::string::npos) << MappingFlags(big);
            EXPECT_EQ(MappingFlags(block).find(" hg"), std::string::npos) << MappingFlags(block);
            MemFree(big);
        }
    }
    EXPECT_EQ(MemReallocStreamed(block, 0), nullptr);
}
