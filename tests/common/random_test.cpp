// The runtime's rand sequence against the C library's rand after the same seed: single values
// and bulk bytes modulo 255, across the blocks the bulk fill works in, with single draws
// continuing where a bulk fill stopped.
#include "common/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

TEST(RandomSequence, SingleValuesAreTheCLibrarysAfterTheSameSeed)
{
    // 0 seeds as 1; seeds past the int range wrap as srand's unsigned argument does.
    for (long seed : {0L, 1L, 77L, 4242L, -1L, 2147483647L, -2147483647L, 4294967295L, 1766000000L}) {
        SCOPED_TRACE(seed);
        SeedRandomGenerators(seed);
        for (int i = 0; i < 2000; i++)
            ASSERT_EQ(RandomInt(), std::rand()) << "value " << i;
    }
}

TEST(RandomSequence, BulkBytesAreTheCLibrarysValuesModulo255)
{
    struct Case {
        long seed;
        size_t count;
    };
    // Shorter than the kept history, across it, one block, either side of a block, several.
    static constexpr Case kCases[] = {{5, 1},     {5, 36},   {9, 37},    {9, 38},     {77, 4095},
                                      {77, 4096}, {3, 4097}, {3, 10000}, {123, 70001}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.count << " bytes");
        SeedRandomGenerators(c.seed);
        // A draw before and after: the fill starts and leaves the sequence where it stands.
        ASSERT_EQ(RandomInt(), std::rand());
        std::vector<uint8_t> bytes(c.count);
        FillRandomBytesModulo255(bytes.data(), bytes.size());
        for (size_t i = 0; i < c.count; i++)
            ASSERT_EQ(bytes[i], std::rand() % 255) << "byte " << i;
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(RandomInt(), std::rand()) << "value " << i << " after the fill";
    }
}

// Fills of every size around the recurrence's lags and the kept history, from a fresh seed
// and back to back, and one of a dissolve's noise over a 32 x 24 picture: the first values
// of each fill come from the kept history alone.
TEST(RandomSequence, FillsOfEverySizeAroundTheLagsContinueTheSequence)
{
    std::vector<size_t> counts;
    for (size_t count = 1; count <= 40; count++)
        counts.push_back(count);
    counts.push_back(32 * 24);
    for (const size_t count : counts) {
        SCOPED_TRACE(testing::Message() << count << " bytes");
        SeedRandomGenerators(static_cast<long>(count));
        for (int fill = 0; fill < 3; fill++) {
            std::vector<uint8_t> bytes(count);
            FillRandomBytesModulo255(bytes.data(), bytes.size());
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(bytes[i], std::rand() % 255) << "fill " << fill << ", byte " << i;
        }
        ASSERT_EQ(RandomInt(), std::rand()) << "after the fills";
    }
}

} // namespace
