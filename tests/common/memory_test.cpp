#include "common/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <utility>
#include <vector>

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

// The line of /proc/self/smaps that starts with the key, for the mapping that holds the address.
std::string MappingLine(const void *address, const char *key)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' '))
            inside = at >= start && at < end;
        else if (inside && line.rfind(key, 0) == 0)
            return line;
    }
    return "";
}

// The flags the kernel shows for the mapping that holds the address ("hg": advised huge).
std::string MappingFlags(const void *address)
{
    return MappingLine(address, "VmFlags:");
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

namespace
{

constexpr size_t kPage = 4096;

// Which of the pages from the start are resident.
std::string ResidentPages(const void *start, size_t pages)
{
    std::vector<unsigned char> bits(pages);
    if (mincore(const_cast<void *>(start), pages * kPage, bits.data()) != 0) return "mincore failed";
    std::string out;
    for (unsigned char bit : bits)
        out += (bit & 1) ? '#' : '.';
    return out;
}

// Kilobytes of the mapping that holds the address that are in memory.
long MappingRssKb(const void *address)
{
    const std::string line = MappingLine(address, "Rss:");
    return line.empty() ? -1 : std::atol(line.c_str() + 4);
}

} // namespace

TEST(Memory, PagesForWriteAreMadeOnlyWhereTheBlockCoversThemWhole)
{
    struct Case {
        size_t offset, size;
        const char *resident;
    };
    const Case cases[] = {
        {0, 6 * kPage, "######"},
        {100, 3 * kPage, ".##..."},
        {kPage, kPage - 1, "......"},
        {2 * kPage, 2 * kPage + 10, "..##.."},
        {5 * kPage + 1, kPage - 1, "......"},
    };
    for (const Case &c : cases) {
        void *mapping = mmap(nullptr, 6 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        auto *bytes = static_cast<unsigned char *>(mapping);
        OsMakePagesForWrite(bytes + c.offset, c.size);
        EXPECT_EQ(ResidentPages(bytes, 6), c.resident) << c.offset << " + " << c.size;
        for (size_t i = 0; i < 6 * kPage; i += 509)
            ASSERT_EQ(bytes[i], 0) << "at " << i;
        munmap(mapping, 6 * kPage);
    }
    // Pages already written keep their bytes.
    std::vector<unsigned char> block(8 * kPage);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i % 253);
    OsMakePagesForWrite(block.data(), block.size());
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(block[i], static_cast<unsigned char>(i % 253)) << "at " << i;
}

TEST(Memory, LargeUnclearedBlockComesWithItsPages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not grow the heap";
#endif
    // A frame-size bitmap's pixels, written in full right after.
    const size_t size = size_t{3} << 20;
    auto *block = static_cast<unsigned char *>(MemAlloc(size, 0));
    ASSERT_NE(block, nullptr);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const size_t pages = (reinterpret_cast<uintptr_t>(block) + size - first) / kPage;
    EXPECT_EQ(ResidentPages(reinterpret_cast<void *>(first), pages), std::string(pages, '#'));
    std::fill(block, block + size, 0x5A);
    EXPECT_EQ(block[size - 1], 0x5A);
    MemFree(block);
}

// Small blocks made after the heap was prepared land on pages already made, and what the
// preparation covered is plain heap again: each block is its own.
TEST(Memory, PreparedHeapServesSmallBlocksFromMadePages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not grow the heap";
#endif
    const size_t prepared = size_t{320} << 10;
    MemPrepareHeap(prepared);
    std::vector<std::pair<unsigned char *, size_t>> blocks;
    size_t made = 0;
    for (size_t size : {size_t{40}, size_t{4000}, size_t{40000}, size_t{100}, size_t{65536}, size_t{24}}) {
        auto *block = static_cast<unsigned char *>(MemAlloc(size, 0));
        ASSERT_NE(block, nullptr);
        const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
        const size_t pages = (reinterpret_cast<uintptr_t>(block) + size - first + kPage - 1) / kPage;
        EXPECT_EQ(ResidentPages(reinterpret_cast<void *>(first), pages), std::string(pages, '#')) << size;
        std::fill(block, block + size, static_cast<unsigned char>(size));
        blocks.emplace_back(block, size);
        made += size;
    }
    ASSERT_LT(made, prepared);
    for (const auto &[block, size] : blocks) {
        EXPECT_EQ(block[0], static_cast<unsigned char>(size)) << size;
        EXPECT_EQ(block[size - 1], static_cast<unsigned char>(size)) << size;
        MemFree(block);
    }
    // Nothing to prepare, or too much for the heap, leaves it as it is.
    MemPrepareHeap(0);
    MemPrepareHeap(size_t{64} << 20);
}

// Backing takes in no memory beyond the whole huge pages inside the range, and what the pages
// held before stays.
TEST(Memory, BackingWithHugePagesStaysInsideTheRangeAndKeepsTheBytes)
{
    constexpr uintptr_t Huge = uintptr_t{2} << 20;
    struct Case {
        const char *what;
        intptr_t from; // from the first huge page boundary of the mapping
        size_t bytes;
        long mostKb;      // of the mapping in memory afterwards
        intptr_t written; // a byte written before, or -1
    };
    const Case cases[] = {
        {"less than a huge page", 4096, size_t{1} << 20, 0, -1},
        {"a huge page less a byte", 0, Huge - 1, 0, -1},
        {"a byte less, shifted by one", 1, Huge - 1, 0, -1},
        {"nothing", 0, 0, 0, -1},
        {"two huge pages and a bit on either side", -100, 2 * Huge + 200, 2 * Huge / 1024, 3 * Huge / 2},
        {"a written page inside", 0, Huge, Huge / 1024, 12345},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A mapping of its own, untouched, with room for the range around a huge page boundary;
        // pages without access on either side keep it from merging with its neighbours.
        const size_t page = 4096, size = 4 * Huge;
        void *reserved = mmap(nullptr, size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(reserved, MAP_FAILED);
        char *mapping = static_cast<char *>(reserved) + page;
        ASSERT_EQ(mprotect(mapping, size, PROT_READ | PROT_WRITE), 0);
        auto *boundary =
            reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(mapping) + Huge - 1) & ~(Huge - 1));
        if (c.written >= 0) boundary[c.written] = 77;
        MemBackWithHugePages(boundary + c.from, c.bytes);
        EXPECT_LE(MappingRssKb(boundary), std::max(c.mostKb, c.written >= 0 ? 4L : 0L));
        if (c.written >= 0) {
            EXPECT_EQ(boundary[c.written], 77);
            EXPECT_EQ(boundary[c.written + 1], 0);
        }
        munmap(reserved, size + 2 * page);
    }
}
