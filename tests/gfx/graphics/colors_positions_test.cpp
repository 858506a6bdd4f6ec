// The colour helpers and the position resolver called directly.
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/colors.h"
#include "gfx/graphics/positions.h"
#include "objects/bgpic/bgpic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{

// At 15 bits each channel keeps its top five bits, and at 16 bits green keeps six. So 0x123456 at
// 16 becomes 0x103450: 0x12 drops to 0x10, 0x34 already fits six bits, and 0x56 drops to 0x50. The
// top byte is cleared at these depths but comes back untouched at 24 and 32.
TEST(GraphicsColors, RealColorDropsTheBitsAScreenCannotShow)
{
    const struct {
        uint32_t colour;
        int depth;
        uint32_t expected;
    } cases[] = {
        {0xFF070707, 15, 0x000000}, {0x00FFFFFF, 15, 0xF8F8F8},   {0x00FFFFFF, 16, 0xF8FCF8},
        {0x00123456, 16, 0x103450}, {0xFF123456, 24, 0xFF123456}, {0xFF123456, 32, 0xFF123456},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RealColor(c.colour, c.depth), c.expected)
            << std::hex << c.colour << " at " << std::dec << c.depth;
}

// The expected values fit a weighted sum over 256 that is rounded down per channel. With ratio
// 255, red going from 0 to 255 gives 255 * 255 / 256 = 254 (0xFE), and green going from 255 to 0
// gives 255 / 256 = 0, so the second colour is approached but not quite reached. The top byte is
// dropped even when both inputs carry it.
TEST(GraphicsColors, MixColorsPerChannel)
{
    const struct {
        uint32_t a, b;
        int ratio;
        uint32_t expected;
    } cases[] = {
        {0x000000, 0xFFFFFF, 128, 0x7F7F7F}, {0xFFFFFF, 0x000000, 128, 0x7F7F7F},
        {0x102030, 0x403020, 0, 0x102030},   {0x00FF00, 0xFF0000, 255, 0xFE0000},
        {0xFF0000, 0x000000, 1, 0xFE0000},   {0xFF00FF00, 0xFF00FF00, 77, 0x00FF00},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MixColors(c.a, c.b, c.ratio), c.expected)
            << std::hex << c.a << " " << c.b << " " << c.ratio;
}

TEST(GraphicsColors, RandomColorTableEntries)
{
    EXPECT_EQ(RandomColorEntry(0), 0xCCCCCCu);
    EXPECT_EQ(RandomColorEntry(2), 0xFFFFFFu);
    EXPECT_EQ(RandomColorEntry(4), 0xAA2200u);
    EXPECT_EQ(RandomColorEntry(kRandomColorChoices - 1), 0xCC00FFu);
    // A sample is scaled by the number of choices and cut to an index, so 0.0 picks the first
    // entry and a value just below 1 must still land on the last one, not past it.
    EXPECT_EQ(RandomColorForSample(0.0), RandomColorEntry(0));
    EXPECT_EQ(RandomColorForSample(0.9999999), RandomColorEntry(kRandomColorChoices - 1));
    // The half keeps the sample in the middle of its slot, so floating-point rounding cannot move
    // it to a neighbouring entry.
    EXPECT_EQ(RandomColorForSample(10.5 / kRandomColorChoices), RandomColorEntry(10));
}

TEST(GraphicsPositions, ConstantsWithOffsetsAndAnchors)
{
    // For a constant, the anchor adds that fraction of the size after the offset: centre + 10 with
    // size 100 in 640 is 270 + 10 + 50 = 330.
    const struct {
        int value, size, area;
        double anchor;
        int vertical;
        int expected;
    } cases[] = {
        {POS_CENTER + 10, 100, 640, 0.5, 0, 330},
        {POS_CENTER, 100, 641, 0, 0, 270},
        {POS_CENTER, 101, 100, 0, 0, 0}, // (100 - 101) / 2 rounds toward zero
        {POS_LEFT + 5, 100, 640, 0, 0, 5},
        {POS_RIGHT, 100, 640, 0, 0, 540},
        {POS_RIGHT - 20, 100, 640, 1, 0, 620},
        {POS_LEFTOUT, 100, 640, 0, 0, -100},
        {POS_RIGHTOUT, 100, 640, 0, 0, 640},
        {POS_TOP, 50, 480, 0, 1, 0},
        {POS_BOTTOM, 50, 480, 0.5, 1, 455},
        {POS_TOPOUT + 1, 50, 480, 0, 1, -49},
        {POS_BOTTOMOUT, 50, 480, 0, 1, 480},
        {POS_CENTER, 50, 480, 0, 1, 215},
        // The offset range ends at 4999 on both sides of a constant.
        {POS_CENTER + 4999, 0, 640, 0, 0, 320 + 4999},
        {POS_LEFT - 4999, 0, 640, 0, 0, -4999},
        {-95000, 100, 640, 0.5, 0, -95000},
        // Constants of the other axis, and plain values, stay as they are (no anchor term).
        {POS_LEFT, 10, 640, 0, 1, POS_LEFT},
        {POS_TOP, 10, 640, 0, 0, POS_TOP},
        {17, 100, 640, 0.5, 0, 17},
        {-10, 100, 640, 0.5, 1, -10},
        // Worked out in 64 bits: beside the area stays beside it, at the farthest position, or
        // at the end of the int range for an object wider than that.
        {POS_LEFTOUT - 4999, INT32_MAX, 640, 0, 0, INT32_MIN},
        {POS_TOPOUT - 4999, INT32_MAX, 480, 0, 1, INT32_MIN},
        {POS_LEFTOUT - 4999, POSITION_LIMIT, 640, 0, 0, -POSITION_LIMIT},
        {INT32_MIN, POSITION_LIMIT + 1, 640, 0, 0, INT32_MIN},
        {POS_RIGHTOUT + 4999, 0, INT32_MAX, 0, 0, POSITION_LIMIT},
        {POS_BOTTOM + 4999, INT32_MIN, INT32_MAX, 0, 1, POSITION_LIMIT},
        {POS_CENTER, INT32_MIN, 640, 0, 0, POSITION_LIMIT},
        {POS_LEFT, 100, 640, 1e300, 0, POSITION_LIMIT},
        {POS_LEFTOUT, 100, 640, -1e300, 0, -POSITION_LIMIT},
        // Plain values beyond the farthest position are brought to it.
        {INT32_MAX, 100, 640, 0, 0, POSITION_LIMIT},
        {INT32_MIN, 100, 480, 0, 1, -POSITION_LIMIT},
        {POSITION_LIMIT, 100, 640, 0, 0, POSITION_LIMIT},
        {-POSITION_LIMIT - 1, 100, 640, 0, 0, -POSITION_LIMIT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The axis decides which constants are recognised, so the same value can resolve in one
        // function and pass through the other unchanged. The lower bound also depends on the size:
        // an object larger than POSITION_LIMIT placed at -POSITION_LIMIT would reach back into the
        // area.
        int got = c.vertical ? ResolvePositionY(c.value, c.size, c.area, c.anchor)
                             : ResolvePositionX(c.value, c.size, c.area, c.anchor);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(GraphicsPositions, AreaZeroIsTheCurrentPicture)
{
    // CurrentDisplay is a global that is about to point at a local object, so the old value must
    // be put back before the test returns or later tests would follow a dangling pointer.
    DisplayObject *saved = CurrentDisplay;
    DisplayObject display;
    BGPicRecord picture;
    std::memset(&display, 0, sizeof display);
    std::memset(&picture, 0, sizeof picture);
    picture.displayWidth = 320;
    picture.displayHeight = 200;
    display.bgpic = &picture;
    CurrentDisplay = &display;
    // Area 0 is replaced by the picture's displayWidth or displayHeight: 320 - 20 = 300 here, and
    // (200 - 20) / 2 = 90 below.
    EXPECT_EQ(ResolvePositionX(POS_RIGHT, 20, 0, 0), 300);
    EXPECT_EQ(ResolvePositionY(POS_CENTER, 20, 0, 0), 90);
    // A non-zero area takes precedence over the picture: 100 - 20 = 80.
    EXPECT_EQ(ResolvePositionX(POS_RIGHT, 20, 100, 0), 80);
    CurrentDisplay = nullptr;
    // With no current display the area stays 0, so the right edge gives 0 - 20 = -20.
    EXPECT_EQ(ResolvePositionX(POS_RIGHT, 20, 0, 0), -20);
    CurrentDisplay = saved;
}

TEST(GraphicsPositions, ConstantsAreTheAxisOwnWithTheirOffsets)
{
    // POS_CENTER belongs to both axes, the other constants to one. An offset of 4999 still counts
    // as part of a constant, while 5000 beyond POS_BOTTOMOUT makes a plain value.
    const struct {
        int value, vertical;
        bool constant;
    } cases[] = {
        {POS_CENTER, 0, true},
        {POS_CENTER, 1, true},
        {POS_LEFT + 4999, 0, true},
        {POS_LEFT - 4999, 0, true},
        {POS_TOP, 0, false},
        {POS_TOP, 1, true},
        {POS_RIGHTOUT, 1, false},
        {POS_BOTTOMOUT - 10, 1, true},
        {-95000, 0, false},
        {POS_BOTTOMOUT + 5000, 1, false},
        {0, 0, false},
        {120, 1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPositionConstant(c.value, c.vertical), c.constant) << c.value << " " << c.vertical;
}

} // namespace
