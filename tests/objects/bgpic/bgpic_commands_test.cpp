// The picture commands on a live display: scaling a shown picture is refused, a copy under
// its own number is refused, and a shown picture that is freed is only detached.
#include "objects/layer/layer_fixture.h"

#include "objects/bgpic/bgpic_commands.h"

namespace layertest
{
namespace
{

using libtest::Arg;

// Tests here run against the picture that the base fixture puts on the display, reached through
// bgpic, and add further pictures by number through MakePicture. No test frees what it makes,
// since TearDown clears all pictures at once.
class BGPicCommandsTest : public LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(InitBGPicLibrary(state), 0);
    }
    void TearDown() override
    {
        // The order matters: the layers go while their picture still exists, then the pictures.
        // The display's pointer is cleared last, so that the base TearDown does not follow it to a
        // freed record.
        FreeAllLayers(state, bgpic, 1, 0);
        FreeAllBGPics(state);
        display->bgpic = nullptr;
        LayerTest::TearDown();
    }
    // Registers a raster picture directly, without going through a command. A failed registration
    // is recorded as a test failure and gives back null.
    BGPicRecord *MakePicture(int number, int width, int height)
    {
        BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
        dbtest::Pattern(bitmap, width, height, uint32_t(number));
        BGPicRecord *record = nullptr;
        EXPECT_EQ(NewBGPicRecord(ObjectId{number, nullptr}, IMAGETYPE_RASTER, width, height, width, nullptr,
                                 bitmap, nullptr, -1, nullptr, nullptr, nullptr, &record),
                  0);
        return record;
    }
};

TEST_F(BGPicCommandsTest, ScaleRefusesAShownPictureAndScalesAnother)
{
    EXPECT_EQ(Call("ScaleBGPic", {Arg::LightArg(bgpic), 10, 10}), ERR_SCALEBGPIC);
    EXPECT_EQ(bgpic->unscaledWidth, kWidth);
    BGPicRecord *other = MakePicture(5, 40, 20);
    // Percentages are taken from the current size: 50% of 40 is 20 and 150% of 20 is 30.
    // initialWidth must stay 40, because scaling leaves the original size on record.
    ASSERT_EQ(Call("ScaleBGPic", {5, "50%", "150%"}), 0);
    EXPECT_EQ(other->unscaledWidth, 20);
    EXPECT_EQ(other->unscaledHeight, 30);
    EXPECT_EQ(other->displayWidth, 20);
    EXPECT_EQ(other->initialWidth, 40);
}

TEST_F(BGPicCommandsTest, CopyUnderItsOwnNumberIsWrongUsage)
{
    MakePicture(5, 16, 8);
    EXPECT_EQ(Call("CopyBGPic", {5, 5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CopyBGPic", {5, 6}), 0);
    BGPicRecord *copy = nullptr;
    ASSERT_EQ(GetBGPic(state, ObjectId{6, nullptr}, &copy, 0), 0);
    EXPECT_EQ(copy->unscaledWidth, 16);
    EXPECT_NE(copy->initialBitMap, nullptr);
}

TEST_F(BGPicCommandsTest, AFreedShownPictureIsDetachedAndStillDrawn)
{
    AddImage(4, 4, 8, 8, 3);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    const std::vector<uint32_t> before = FullRedraw();
    // Read before the free, because the lookups below must go by the handle.
    void *handle = bgpic->header.handle;
    ASSERT_EQ(Call("FreeBGPic", {Arg::LightArg(handle)}), 0);
    EXPECT_EQ(display->bgpic, bgpic);
    EXPECT_TRUE(bgpic->detached);
    BGPicRecord *found = nullptr;
    // After the free a plain lookup no longer finds the picture. The same handle with
    // OBJLOOKUP_DETACHED does, which shows that the record is still there.
    EXPECT_EQ(GetBGPic(state, ObjectId{0, handle}, &found, 0), ERR_FINDARRAY);
    EXPECT_EQ(GetBGPic(state, ObjectId{0, handle}, &found, OBJLOOKUP_DETACHED), 0);
    EXPECT_EQ(FullRedraw(), before);
    EXPECT_EQ(CountLayers(bgpic), 1);

    // A picture nothing shows goes at once.
    MakePicture(7, 8, 8);
    ASSERT_EQ(Call("FreeBGPic", {7}), 0);
    EXPECT_EQ(GetBGPic(state, ObjectId{7, nullptr}, &found, OBJLOOKUP_DETACHED), ERR_FINDBGPIC);
    EXPECT_EQ(Call("FreeBGPic", {7}), ERR_FINDBGPIC);
}

} // namespace
} // namespace layertest
