// The gfx cache finds images by their exact file name.
#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "plugins/loaded_image.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Empties the shared cache when a test ends, including an early return from a failed ASSERT, so
// entries can't leak into the next test.
struct CacheScope {
    ~CacheScope() { FreeGfxCache(); }
};

TEST(GfxCache, NamesMatchExactlyAndWhole)
{
    CacheScope scope;
    LoadedImage *a = NewLoadedImage(2, 2), *b = NewLoadedImage(3, 3);
    ASSERT_TRUE(a && b);
    // The long names differ only after 1100 equal characters, so a compare that stops early would
    // mix them up.
    const std::string longA = std::string(1100, 'x') + "/a.png", longB = std::string(1100, 'x') + "/b.png";
    ASSERT_EQ(AddGfxCacheEntry("Pic.png", 2, 2, -1, a, nullptr, 0), 0);
    ASSERT_EQ(AddGfxCacheEntry(longA.c_str(), 2, 2, 5, a, nullptr, 0), 0);
    ASSERT_EQ(AddGfxCacheEntry(longB.c_str(), 3, 3, 7, b, nullptr, 0), 0);
    // One reference is the test's own and one belongs to each of the two entries that hold the
    // image.
    EXPECT_EQ(a->references, 3);

    int w = 0, h = 0, alphaFlag = 0;
    int32_t key = 0;
    LoadedImage *found = nullptr;
    // Only the case of the first letter differs, and that must already be a miss.
    EXPECT_EQ(FindGfxCacheEntry("pic.png", 0, &w, &h, &key, &found, nullptr, &alphaFlag), ERR_CACHEERROR);
    ASSERT_EQ(FindGfxCacheEntry("Pic.png", 0, &w, &h, &key, &found, nullptr, &alphaFlag), 0);
    EXPECT_EQ(found, a);
    // A successful lookup hands out a reference of its own, which the caller has to give back.
    FreeLoadedImage(found);
    ASSERT_EQ(FindGfxCacheEntry(longB.c_str(), 0, &w, &h, &key, &found, nullptr, &alphaFlag), 0);
    EXPECT_EQ(found, b);
    EXPECT_EQ(key, 7);
    FreeLoadedImage(found);

    // No alpha copy in the entry.
    BitMap *copy = nullptr;
    EXPECT_EQ(FindGfxCacheEntry("Pic.png", 1, &w, &h, &key, &found, &copy, &alphaFlag), ERR_CACHEERROR);
    FreeLoadedImage(a);
    FreeLoadedImage(b);
}

TEST(GfxCache, AlphaCopies)
{
    CacheScope scope;
    LoadedImage *image = NewLoadedImage(4, 2);
    ASSERT_NE(image, nullptr);
    BitMap *alpha = NewAlphaChannel(4, 2, 1, nullptr, 0);
    ASSERT_NE(alpha, nullptr);
    auto *bytes = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    bytes[0] = 77;
    ASSERT_EQ(AddGfxCacheEntry("a.png", 4, 2, -1, image, alpha, 1), 0);
    // The test gives up its own channel and image before the lookup, so the entry must stand
    // without them.
    DisposeAlphaChannel(alpha);
    FreeLoadedImage(image);

    int w = 0, h = 0, alphaFlag = 0;
    int32_t key = 0;
    LoadedImage *found = nullptr;
    BitMap *copy = nullptr;
    ASSERT_EQ(FindGfxCacheEntry("a.png", 1, &w, &h, &key, &found, &copy, &alphaFlag), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(QueryBitMapAttr(copy, BMATTR_ALPHA_DATA))[0], 77);
    EXPECT_EQ(alphaFlag, 1);
    // The channel returned by the lookup is the caller's to dispose of.
    DisposeAlphaChannel(copy);
    FreeLoadedImage(found);
}

} // namespace
