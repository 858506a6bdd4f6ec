// Joysticks through SDL, driven by SDL's virtual joystick: axes that calibrate themselves,
// the eight directions and the middle, the button mask, and a missing controller.
#include "common/error_codes.h"
#include "platform/joysticks.h"
#include "platform/linux/windows/joysticks.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace
{

TEST(JoystickAxes, ScaleToTheRangeAndWidenIt)
{
    JoystickAxis axis{0, 255};
    const struct {
        int32_t value;
        int scaled, minimum, maximum;
    } readings[] = {
        {0, -1000, 0, 255},  {255, 1000, 0, 255},      {128, 3, 0, 255},
        {300, 1000, 0, 300}, // the range widens, later readings scale to it
        {255, 700, 0, 300},  {-300, -1000, -300, 300}, {0, 0, -300, 300},
    };
    // The rows share one axis and run in order, since a reading may widen the range for the next.
    // The expected values match (value - minimum) * 2000 / (maximum - minimum) - 1000 in whole
    // numbers: 128 in 0..255 gives 1003 - 1000 = 3, and 255 in 0..300 gives 1700 - 1000 = 700.
    for (const auto &reading : readings) {
        SCOPED_TRACE(reading.value);
        EXPECT_EQ(ReadJoystickAxis(&axis, reading.value), reading.scaled);
        EXPECT_EQ(axis.minimum, reading.minimum);
        EXPECT_EQ(axis.maximum, reading.maximum);
    }
    // With minimum equal to maximum there is no span to divide by, so the reading has to come out
    // as the middle, 0.
    JoystickAxis empty{7, 7};
    EXPECT_EQ(ReadJoystickAxis(&empty, 7), 0);
    // This span is 2^32 - 1, too wide for int32_t, so the scaling needs a wider type.
    JoystickAxis full{INT32_MIN, INT32_MAX};
    EXPECT_EQ(ReadJoystickAxis(&full, INT32_MAX), 1000);
}

// One virtual controller with two axes and four buttons, attached before the list is made.
class VirtualJoystick : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // SDL reads this while starting its joystick support, so it has to be set before
        // SDL_InitSubSystem.
        setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        device = SDL_JoystickOpen(index);
        ASSERT_NE(device, nullptr);
    }
    static void TearDownTestSuite()
    {
        // The joystick list is released while SDL's joystick subsystem is still running.
        OsFreeJoysticks();
        SDL_JoystickClose(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    static int Direction(int x, int y)
    {
        SDL_JoystickSetVirtualAxis(device, 0, static_cast<Sint16>(x));
        SDL_JoystickSetVirtualAxis(device, 1, static_cast<Sint16>(y));
        // -1 lies outside the directions 0 to 8, so a read that leaves the value unset cannot pass
        // for one.
        int direction = -1;
        EXPECT_EQ(OsReadJoystick(0, &direction, nullptr), 0);
        return direction;
    }
    // One device serves the whole suite, so axis positions and held buttons carry over from one
    // test to the next.
    static SDL_Joystick *device;
};
SDL_Joystick *VirtualJoystick::device;

TEST_F(VirtualJoystick, OneControllerIsCountedAndTheNextIsMissing)
{
    int count = -1;
    ASSERT_EQ(OsOpenJoysticks(&count), 0);
    EXPECT_EQ(count, 1);
    int direction = -1;
    uint32_t buttons = 99;
    EXPECT_EQ(OsReadJoystick(1, &direction, &buttons), ERR_NOJOYATPORT);
    EXPECT_EQ(OsReadJoystick(-1, &direction, &buttons), ERR_NOJOYATPORT);
    EXPECT_EQ(OsReadJoystick(0, nullptr, nullptr), 0);
}

TEST_F(VirtualJoystick, DirectionsAndButtonsComeFromTheDevice)
{
    // Directions run clockwise from up at 0, with negative y pointing up. In the range
    // -32768..32767 the last row scales to about -489 and 488, just short of half way at 500.
    const struct {
        int x, y, direction;
    } held[] = {
        {0, -32768, 0}, {32767, -32768, 1}, {32767, 0, 2},  {32767, 32767, 3},
        {0, 32767, 4},  {-32768, 32767, 5}, {-32768, 0, 6}, {-32768, -32768, 7},
        {0, 0, 8},      {-16000, 16000, 8}, // within half way of the middle
    };
    for (const auto &h : held) {
        SCOPED_TRACE(testing::Message() << h.x << "," << h.y);
        EXPECT_EQ(Direction(h.x, h.y), h.direction);
    }
    SDL_JoystickSetVirtualButton(device, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(device, 2, SDL_PRESSED);
    uint32_t buttons = 0;
    ASSERT_EQ(OsReadJoystick(0, nullptr, &buttons), 0);
    // Bit n stands for button n, so buttons 0 and 2 give 0b101.
    EXPECT_EQ(buttons, 0b101u);
    SDL_JoystickSetVirtualButton(device, 0, SDL_RELEASED);
    ASSERT_EQ(OsReadJoystick(0, nullptr, &buttons), 0);
    EXPECT_EQ(buttons, 0b100u);
}

TEST_F(VirtualJoystick, ADeviceAxisWidensItsRangeWhenReadBeyondIt)
{
    // The device reports 0..255 on x; y rests in the middle.
    JoystickAxis *x = JoystickAxisOf(0, 0);
    ASSERT_NE(x, nullptr);
    *x = JoystickAxis{0, 255};
    // In the range just set, 0 is the low end of x and scales to -1000, which is left.
    EXPECT_EQ(Direction(0, 0), 6);
    EXPECT_EQ(Direction(128, 0), 8);
    EXPECT_EQ(Direction(200, 0), 2); // 568
    EXPECT_EQ(Direction(300, 0), 2);
    EXPECT_EQ(x->maximum, 300);
    EXPECT_EQ(Direction(200, 0), 8); // 333 in the wider range
    EXPECT_EQ(JoystickAxisOf(1, 0), nullptr);
}

} // namespace
