// The picture switch that a picture transition starts with: the window keeps the old picture
// untouched until the effect draws, the new and the old look are handed out, and a picture of
// the display's size keeps the display's buffers.
#include "fx/engine/transition_fixture.h"

#include "platform/linux/window_shell.h"
#include "platform/os_types.h"

namespace fxtest
{
namespace
{

bool WindowDrawnSinceShown(DisplayObject *display)
{
    const OsDisplayData *data = OsDataOf(display);
    return data->dirtyX0 < data->dirtyX1 && data->dirtyY0 < data->dirtyY1;
}

TEST_F(FxEngineTest, ThePictureSwitchOfATransitionDrawsNothingInTheWindow)
{
    MakePicture(5, 0x00FF00);
    const std::vector<uint32_t> before = Shown();
    const std::vector<uint32_t> oldLook = layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
    BitMap *background = display->backgroundBitMap, *composition = display->compositionBitMap;
    OsFlushDisplay(display);
    ASSERT_FALSE(WindowDrawnSinceShown(display));

    BitMap *made = nullptr, *previous = nullptr;
    ASSERT_EQ(ShowBGPic(state, ObjectId{5, nullptr}, EFFECT_POSITION_NOT_GIVEN, EFFECT_POSITION_NOT_GIVEN, 1,
                        &made, &previous),
              0);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(previous, nullptr);
    // Drawing the new picture and then the old one back would show it for a moment.
    EXPECT_FALSE(WindowDrawnSinceShown(display)) << "the window was drawn before the effect's first step";
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(layertest::Pixels(made, kWidth, kHeight),
              std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x00FF00));
    EXPECT_EQ(layertest::Pixels(previous, kWidth, kHeight), oldLook);
    EXPECT_EQ(display->bgpic->header.id, 5);
    EXPECT_EQ(display->backgroundBitMap, background) << "a picture of the same size keeps the buffers";
    EXPECT_EQ(display->compositionBitMap, composition);
    EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight),
              std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x00FF00));
    DisposeBitMap(made);
    DisposeBitMap(previous);
}

TEST_F(FxEngineTest, APictureOfAnotherSizeGetsBuffersOfItsSize)
{
    MakePicture(5, 0x0000FF, kWidth / 2, kHeight / 2);
    ASSERT_EQ(ShowBGPic(state, ObjectId{5, nullptr}, EFFECT_POSITION_NOT_GIVEN, EFFECT_POSITION_NOT_GIVEN, 0,
                        nullptr, nullptr),
              0);
    for (BitMap *buffer : {display->backgroundBitMap, display->compositionBitMap}) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->width, kWidth / 2);
        EXPECT_EQ(buffer->height, kHeight / 2);
    }
    EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth / 2, kHeight / 2),
              std::vector<uint32_t>(size_t(kWidth / 2) * (kHeight / 2), 0x0000FF));
}

} // namespace
} // namespace fxtest
