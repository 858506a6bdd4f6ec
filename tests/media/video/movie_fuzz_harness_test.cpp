// The movie fuzz harness over its own seeds: it aborts only on a fault of the video engine,
// never on a movie the engine reads as it should; and its grabs past the end of a movie of the
// largest length lie past that end (the sums made in 64 bits).
#include "../fuzzers/movie_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

TEST(MovieFuzzHarnessTest, EverySeedPassesTheHarness)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto &entry : std::filesystem::directory_iterator(VX_SOURCE_DIR "/fuzzers/corpus/movie"))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    for (const auto &seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << seed;
        EXPECT_EXIT(
            {
                FuzzMovie(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << seed.filename();
    }
}

// The seed far.avi lasts the largest duration an int holds.
TEST(MovieFuzzHarnessTest, GrabsPastTheEndLiePastTheLargestLengths)
{
    for (int64_t count : {int64_t{0}, int64_t{3}, INT64_MAX})
        for (int duration : {0, 200, INT32_MAX}) {
            SCOPED_TRACE(std::to_string(count) + " frames, " + std::to_string(duration) + " ms");
            bool pastByIndex = false, pastByTime = false;
            for (const MovieAsk &ask : MovieAsks(count, duration, 255)) {
                pastByIndex |= ask.mode == 0 && ask.at >= count;
                pastByTime |= ask.mode == 1 && ask.at > duration;
            }
            EXPECT_TRUE(pastByIndex);
            EXPECT_TRUE(pastByTime);
        }
}

} // namespace
