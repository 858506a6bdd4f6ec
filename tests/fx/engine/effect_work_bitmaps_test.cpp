// Work bitmaps given back by one effect and taken by the next: how many are kept, and that an
// effect draws the same frames whether its work bitmaps are new or left dirty by another.
#include "common/memory.h"
#include "common/random.h"
#include "fx/engine/transition_engine.h"
#include "fx/piece_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace fxtest;

namespace
{

class EffectWorkBitMaps : public ::testing::Test
{
  protected:
    void SetUp() override { FreeKeptEffectBitMaps(); }
    void TearDown() override { FreeKeptEffectBitMaps(); }
};

TEST_F(EffectWorkBitMaps, TheNewestFourOfTheSizeAreHandedOutAgainAndNoMore)
{
    std::vector<BitMap *> returned;
    for (int i = 0; i < 6; i++) {
        returned.push_back(NewBitMap(16, 12, 0, nullptr));
        ASSERT_NE(returned.back(), nullptr);
        ReturnEffectBitMap(returned.back());
    }
    BitMap *otherSize = NewBitMap(12, 16, 0, nullptr);
    ReturnEffectBitMap(otherSize);

    std::vector<BitMap *> taken;
    for (int i = 0; i < 4; i++)
        taken.push_back(TakeEffectBitMap(16, 12));
    // The oldest two went when the fifth and sixth came, and the one of another size
    // pushed out a third.
    EXPECT_EQ(taken[0], returned[5]);
    EXPECT_EQ(taken[1], returned[4]);
    EXPECT_EQ(taken[2], returned[3]);
    EXPECT_EQ(std::count(returned.begin(), returned.end(), taken[3]), 0);
    for (BitMap *bitmap : taken) {
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, 16);
        EXPECT_EQ(bitmap->height, 12);
    }
    EXPECT_EQ(TakeEffectBitMap(12, 16), otherSize);
    DisposeBitMap(otherSize);
    for (BitMap *bitmap : taken)
        DisposeBitMap(bitmap);
}

TEST_F(EffectWorkBitMaps, ABitMapOverTheByteCapIsNotKept)
{
    // 64 MB of pixels and one row more.
    BitMap *big = NewBitMap(4096, 4097, 0, nullptr);
    ASSERT_NE(big, nullptr);
    ReturnEffectBitMap(big);
    BitMap *taken = TakeEffectBitMap(4096, 4097);
    EXPECT_NE(taken, big);
    DisposeBitMap(taken);
}

// An effect other than a picture transition fills its old picture into a kept work bitmap:
// when it ends, that bitmap is there for the next effect of the size.
TEST_F(EffectWorkBitMaps, AnEndedEffectGivesItsOldPictureBack)
{
    for (int kind : {EFFECT_KIND_BRUSH, EFFECT_KIND_TEXTOBJECT, EFFECT_KIND_BGPICPART, EFFECT_KIND_LAYER,
                     EFFECT_KIND_HIDELAYER}) {
        FreeKeptEffectBitMaps();
        BitMap *old = NewFilledEffectBitMap(16, 12, 0);
        ASSERT_NE(old, nullptr);
        auto *request = static_cast<EffectRequest *>(MemAlloc(sizeof(EffectRequest), 1));
        ASSERT_NE(request, nullptr);
        request->kind = kind;
        request->oldBitMap = old;
        DisposeEffect(request, 1);
        BitMap *taken = TakeEffectBitMap(16, 12);
        EXPECT_EQ(taken, old) << "kind " << kind;
        DisposeBitMap(taken);
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(EffectWorkBitMaps, AKeptBitMapsPixelsAreOutOfBoundsUntilTaken)
{
    BitMap *bitmap = NewBitMap(16, 12, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    const auto *pixels = reinterpret_cast<const char *>(QueryBitMapAttr(bitmap, BMATTR_PIXELS));
    ASSERT_NE(pixels, nullptr);
    ReturnEffectBitMap(bitmap);
    EXPECT_TRUE(__asan_address_is_poisoned(pixels));
    EXPECT_TRUE(__asan_address_is_poisoned(pixels + 16 * 12 * 4 - 1));
    ASSERT_EQ(TakeEffectBitMap(16, 12), bitmap);
    EXPECT_FALSE(__asan_address_is_poisoned(pixels));
    EXPECT_FALSE(__asan_address_is_poisoned(pixels + 16 * 12 * 4 - 1));
    DisposeBitMap(bitmap);
}
#endif

// Every frame of an effect from the old picture to the new (with its mask, if any), drawn
// into a bitmap.
std::vector<std::vector<uint32_t>> Frames(int effect, BitMap *oldPicture, BitMap *newPicture, BitMap *mask)
{
    const int w = newPicture->width, h = newPicture->height;
    BitMapPtr target = MakeBitMap(w, h);
    CopyBitMapRect(oldPicture, 0, 0, target.get(), 0, 0, w, h);
    EffectRequest request = DirectRequest(effect, newPicture, target.get());
    request.oldBitMap = oldPicture;
    request.newMask = mask;
    EffectEntry entry{};
    EXPECT_TRUE(LookUpEffect(effect, &entry));
    SeedRandomGenerators(7);
    std::vector<std::vector<uint32_t>> frames;
    request.phase = 0;
    EXPECT_EQ(entry.renderer(&request, nullptr), 0);
    request.phase = 1;
    int32_t done = 0;
    for (int steps = 0; !done && steps < 400; steps++) {
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        frames.push_back(Pixels(target.get(), 0, 0, w, h));
    }
    EXPECT_TRUE(done);
    if (entry.cleanup) entry.cleanup(&request, 1);
    MemFree(request.rendererState);
    return frames;
}

// The effects that draw through work bitmaps of the area's size.
class EffectOnDirtyWorkBitMaps : public EffectWorkBitMaps, public ::testing::WithParamInterface<int>
{
};

TEST_P(EffectOnDirtyWorkBitMaps, DrawsTheFramesItDrawsOnNewOnes)
{
    DisplayScope display;
    constexpr int W = 40, H = 30;
    BitMapPtr oldPicture = MakePattern(W, H, 0x123456), newPicture = MakePattern(W, H, 0x654321);
    // With a hole in the new picture, the whole-area blends go through their work bitmaps too.
    BitMap *holed = NewMask(newPicture.get(), W, H, 0, nullptr, 0);
    ASSERT_NE(holed, nullptr);
    FillMaskRect(holed, 0, 0, W, H, MASKVISIBLE);
    FillMaskRect(holed, 10, 8, 12, 9, MASKINVISIBLE);
    for (BitMap *mask : {static_cast<BitMap *>(nullptr), holed}) {
        SCOPED_TRACE(mask ? "masked" : "plain");
        FreeKeptEffectBitMaps();
        const std::vector<std::vector<uint32_t>> fresh =
            Frames(GetParam(), oldPicture.get(), newPicture.get(), mask);
        ASSERT_FALSE(fresh.empty());
        FreeKeptEffectBitMaps();
        for (int i = 0; i < 4; i++) {
            BitMap *dirty = NewBitMap(W, H, 0, nullptr);
            ASSERT_NE(dirty, nullptr);
            FillBitMapRect(dirty, 0, 0, W, H, 0xFF3A19C5u + static_cast<uint32_t>(i));
            ReturnEffectBitMap(dirty);
        }
        EXPECT_EQ(Frames(GetParam(), oldPicture.get(), newPicture.get(), mask), fresh);
    }
    DisposeMask(holed);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectOnDirtyWorkBitMaps,
                         ::testing::Values(55, 61, 70, 84, 86, 97, 98, 99, 114, 115, 116, 117, 118, 120, 124,
                                           128, 132, 134, 138, 139));

} // namespace
