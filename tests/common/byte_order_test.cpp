// The byte-order readers and writers of common/byte_order.h over one fixed byte pattern.
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Bytes with the top bit set sit next to bytes without it, so a reader that sign-extends a byte
// while combining them would give a wrong value.
const uint8_t kBytes[8] = {0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87, 0xF8};

TEST(ByteOrderTest, LoadsReadBothOrders)
{
    EXPECT_EQ(LoadBE16(kBytes), 0x8102u);
    EXPECT_EQ(LoadLE16(kBytes), 0x0281u);
    EXPECT_EQ(LoadBE32(kBytes), 0x81028304u);
    EXPECT_EQ(LoadLE32(kBytes), 0x04830281u);
    EXPECT_EQ(LoadBE64(kBytes), 0x81028304850687F8ull);
    EXPECT_EQ(LoadLE64(kBytes), 0xF887068504830281ull);
}

TEST(ByteOrderTest, StoresRoundTrip)
{
    // The 16-bit functions are wrapped in captureless lambdas, which convert to the same function
    // pointer types as the 32-bit ones, so one loop can run them all.
    struct Case {
        void (*store)(uint8_t *, uint32_t);
        uint32_t (*load)(const uint8_t *);
        size_t size;
    };
    const Case cases[] = {
        {[](uint8_t *p, uint32_t v) { StoreBE16(p, static_cast<uint16_t>(v)); },
         [](const uint8_t *p) -> uint32_t { return LoadBE16(p); }, 2},
        {[](uint8_t *p, uint32_t v) { StoreLE16(p, static_cast<uint16_t>(v)); },
         [](const uint8_t *p) -> uint32_t { return LoadLE16(p); }, 2},
        {StoreBE32, LoadBE32, 4},
        {StoreLE32, LoadLE32, 4},
    };
    for (const Case &c : cases) {
        uint8_t out[4] = {};
        // A 16-bit pair returns only the low half, so its value has to fit in two bytes to come
        // back equal.
        uint32_t value = c.size == 2 ? 0x8102u : 0x81028304u;
        c.store(out, value);
        EXPECT_EQ(c.load(out), value);
    }
    // A round trip also passes when a store and its load share the same wrong order. Comparing the
    // stored bytes with a fixed layout rules that out.
    uint8_t be[4], le[4];
    StoreBE32(be, 0x81028304u);
    StoreLE32(le, 0x81028304u);
    EXPECT_EQ(std::memcmp(be, kBytes, 4), 0);
    const uint8_t leExpected[4] = {0x04, 0x83, 0x02, 0x81};
    EXPECT_EQ(std::memcmp(le, leExpected, 4), 0);
}

} // namespace
