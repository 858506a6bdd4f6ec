// The picture switch that a picture transition starts with: the window and the display's
// buffers keep the old look until the effect draws, the new look (and the old one when asked
// for) are handed out, and a picture of the display's size keeps the display's buffers.
#include "fx/engine/transition_fixture.h"

#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "platform/os_types.h"
#include "platform/window_drawing.h"

namespace fxtest
{
namespace
{

// Switches the display's picture through ShowBGPic and compares pixels taken beforehand with the
// window, the background and composition buffers and the bitmaps handed out. In a switch that
// hands out bitmaps, the picture record changes at once while the buffers still hold the old
// pixels, so the caller can draw its way to the new look and then dispose of the bitmaps.
// WindowDrawnSinceShown also catches drawing that leaves the same pixels behind: it reads the
// platform display's dirty rectangle, which counts as drawn when it has both a width and a height.
bool WindowDrawnSinceShown(DisplayObject *display)
{
    const OsDisplayData *data = dbtest::DoubleBufferTest::Data(display);
    return data->dirtyX0 < data->dirtyX1 && data->dirtyY0 < data->dirtyY1;
}

TEST_F(FxEngineTest, ThePictureSwitchOfATransitionDrawsNothingInTheWindow)
{
    MakePicture(5, 0x00FF00);
    const std::vector<uint32_t> newLook(size_t(kWidth) * kHeight, 0x00FF00);
    // The old look is handed out only when asked for; the display keeps it either way.
    for (bool askOld : {true, false}) {
        SCOPED_TRACE(askOld ? "old look asked for" : "old look not asked for");
        const std::vector<uint32_t> before = Shown();
        const std::vector<uint32_t> oldLook = layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
        BitMap *background = display->backgroundBitMap, *composition = display->compositionBitMap;
        // Flushing empties the dirty rectangle, so whatever it holds after ShowBGPic was drawn by
        // the switch itself and not by the set-up or by the switch back in the first pass.
        OsFlushDisplay(display);
        ASSERT_FALSE(WindowDrawnSinceShown(display));

        BitMap *made = nullptr, *previous = nullptr;
        ASSERT_EQ(ShowBGPic(state, ObjectId{5, nullptr}, EFFECT_POSITION_NOT_GIVEN, EFFECT_POSITION_NOT_GIVEN,
                            1, &made, askOld ? &previous : nullptr),
                  0);
        ASSERT_NE(made, nullptr);
        // Drawing the new picture and then the old one back would show it for a moment.
        EXPECT_FALSE(WindowDrawnSinceShown(display)) << "the window was drawn before the effect's first step";
        EXPECT_EQ(Shown(), before);
        EXPECT_EQ(layertest::Pixels(made, kWidth, kHeight), newLook);
        if (askOld) {
            ASSERT_NE(previous, nullptr);
            EXPECT_EQ(layertest::Pixels(previous, kWidth, kHeight), oldLook);
            // The test disposes of this bitmap below, so it has to be separate from the buffer the
            // display goes on using.
            EXPECT_NE(previous, display->backgroundBitMap);
        }
        EXPECT_NE(made, display->backgroundBitMap);
        EXPECT_EQ(display->bgpic->header.id, 5);
        EXPECT_EQ(display->backgroundBitMap, background) << "a picture of the same size keeps the buffers";
        EXPECT_EQ(display->compositionBitMap, composition);
        EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight), oldLook);
        EXPECT_EQ(layertest::Pixels(display->compositionBitMap, kWidth, kHeight), oldLook);
        DisposeBitMap(made);
        DisposeBitMap(previous);
        // Puts the fixture's picture back so that the second pass starts from the same look; with
        // no bitmaps asked for, the buffers get the pixels at once.
        ASSERT_EQ(ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight), oldLook)
            << "a plain switch back shows the picture again";
    }
}

TEST_F(FxEngineTest, ThePictureSwitchKeepsTheLayersOfTheOldLook)
{
    MakePicture(5, 0x00FF00);
    display->layersOn = 1;
    BitMap *patch = NewBitMap(8, 6, 0, nullptr);
    FillBitMapRect(patch, 0, 0, 8, 6, 0xFFFF0000u);
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 5, 4, 8, 6, nullptr, nullptr, patch, nullptr,
                            nullptr, -1, 0, nullptr),
              0);
    // Redraw composes picture and layers into a bitmap of the test's own, which gives the expected
    // old look without relying on the display's buffers.
    BitMap *reference = NewBitMap(kWidth, kHeight, 0, nullptr);
    ASSERT_EQ(Redraw(state, display, bgpic, reference, 0, 0, kWidth, kHeight, 0, 0), 0);
    const std::vector<uint32_t> oldLook = layertest::Pixels(reference, kWidth, kHeight);
    DisposeBitMap(reference);
    // Pixels are stored row by row, so this is row 4, column 5, the layer's top left corner; the
    // expected value carries no alpha byte.
    ASSERT_EQ(oldLook[4 * kWidth + 5], 0xFF0000u) << "the layer is part of the old look";

    BitMap *made = nullptr, *previous = nullptr;
    ASSERT_EQ(ShowBGPic(state, ObjectId{5, nullptr}, EFFECT_POSITION_NOT_GIVEN, EFFECT_POSITION_NOT_GIVEN, 1,
                        &made, &previous),
              0);
    // The red layer belongs to the picture being left, so it must not appear in the look of
    // picture 5.
    EXPECT_EQ(layertest::Pixels(made, kWidth, kHeight),
              std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x00FF00));
    EXPECT_EQ(layertest::Pixels(previous, kWidth, kHeight), oldLook);
    EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight), oldLook);
    EXPECT_EQ(layertest::Pixels(display->compositionBitMap, kWidth, kHeight), oldLook);
    DisposeBitMap(made);
    DisposeBitMap(previous);
    display->layersOn = 0;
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
    // In a plain switch the background buffer has the new pixels as soon as the call returns.
    EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth / 2, kHeight / 2),
              std::vector<uint32_t>(size_t(kWidth / 2) * (kHeight / 2), 0x0000FF));
}

} // namespace
} // namespace fxtest
