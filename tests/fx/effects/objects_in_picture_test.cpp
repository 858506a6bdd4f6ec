// An object shown by an effect without layers becomes part of the display's picture: the
// picture's pixels read it back, and a later effect that passes over it keeps it.
#include "fx/engine/transition_fixture.h"

#include "fx/commands/transitionfx_commands.h"
#include "text/draw/draw_commands.h"

#include <string>

namespace fxtest
{
namespace
{

using libtest::Fields;

class ObjectsInPictureTest : public FxEngineTest
{
  protected:
    void SetUp() override
    {
        FxEngineTest::SetUp();
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
        ASSERT_EQ(InitDrawLibrary(state), 0);
        MakeBrush(1, Solid(16, 12, 0xC03010), OPAQUE);
        MakeBrush(2, Solid(16, 12, 0x10C030), OPAQUE);
    }

    static outputtest::Image Solid(int width, int height, uint32_t rgb)
    {
        return outputtest::Image{width, height,
                                 std::vector<uint32_t>(size_t(width) * height, 0xFF000000u | rgb)};
    }

    uint32_t ReadPixel(int x, int y)
    {
        EXPECT_EQ(Call("ReadPixel", {x, y}), 0);
        return static_cast<uint32_t>(Number(1)) & 0xFFFFFF;
    }
};

// Where the first brush lies: on the way of the second for the scroll effects, which come
// in from a side or a corner of the display.
struct Place {
    int x, y;
};
Place FirstPlace(int effect)
{
    switch (effect) {
    case 47: // from the left
        return {10, 26};
    case 48: // from the right
        return {70, 26};
    case 49: // from the top
        return {40, 6};
    case 50: // from the bottom
        return {40, 46};
    case 51: // from the top right
        return {70, 6};
    case 52: // from the bottom right
        return {70, 46};
    case 53: // from the bottom left
        return {10, 46};
    case 54: // from the top left
        return {10, 6};
    default:
        return {10, 6};
    }
}

// Two brushes shown one after the other with the same effect, the second passing over the
// first for the scroll effects: both stay in the picture (ReadPixel) and in the window.
TEST_F(ObjectsInPictureTest, EveryEffectLeavesItsObjectInThePicture)
{
    const uint32_t background = ReadPixel(0, 0);
    constexpr int secondX = 40, secondY = 26;
    for (int effect = 0; effect <= EFFECT_LAST_ID; effect++) {
        if (effect == EFFECT_NO_CONSTANT) continue;
        SCOPED_TRACE("effect " + std::to_string(effect));
        // Each id starts from the picture alone.
        ASSERT_EQ(Call("Cls", {}), 0);
        const Place first = FirstPlace(effect);
        ASSERT_EQ(ReadPixel(first.x + 7, first.y + 5), background);
        ASSERT_EQ(Call("DisplayBrushFX", {1, first.x, first.y, Fields({{"type", effect}, {"speed", 8}})}), 0);
        ASSERT_EQ(Call("DisplayBrushFX", {2, secondX, secondY, Fields({{"type", effect}, {"speed", 8}})}), 0);
        EXPECT_EQ(ReadPixel(first.x + 7, first.y + 5), 0xC03010u) << "the first brush is not in the picture";
        EXPECT_EQ(ReadPixel(secondX + 7, secondY + 5), 0x10C030u) << "the second brush is not in the picture";
        EXPECT_EQ(At(first.x + 7, first.y + 5), 0xC03010u) << "the first brush is not shown";
        EXPECT_EQ(At(secondX + 7, secondY + 5), 0x10C030u) << "the second brush is not shown";
    }
}

} // namespace
} // namespace fxtest
