// CRC-32 against the check value and against zlib.
#include "common/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(Crc32, CheckValueAndEmptyInput)
{
    InitCrc32Table();
    EXPECT_EQ(Crc32Buffer("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Buffer("123456789", 0), 0u);
    // A negative length counts as empty and gives 0, as length 0 does.
    EXPECT_EQ(Crc32Buffer("123456789", -5), 0u);
}

TEST(Crc32, MatchesZlibOnRandomData)
{
    // The fixed seed gives the same bytes and offsets on each run, so a failing length can be
    // repeated.
    std::mt19937 random(20240611);
    std::vector<unsigned char> data(70000);
    for (auto &byte : data)
        byte = static_cast<unsigned char>(random());
    for (size_t length :
         {1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 31u, 63u, 255u, 256u, 257u, 1000u, 4096u, 65535u, 70000u}) {
        size_t offset = random() % 8;
        // Offsets from 0 to 7 vary the alignment of the start. Only the full 70000 bytes can fail
        // to fit behind one.
        if (offset + length > data.size()) offset = 0;
        uLong expected = crc32(0L, data.data() + offset, static_cast<uInt>(length));
        EXPECT_EQ(Crc32Buffer(data.data() + offset, static_cast<ptrdiff_t>(length)), expected) << length;
    }
}
