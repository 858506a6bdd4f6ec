// The calibrating axes of the joysticks (platform/linux/windows/joysticks.cpp), open to the tests.
#pragma once

#include <cstdint>

// An axis range that widens to every value read outside it.
struct JoystickAxis {
    int32_t minimum;
    int32_t maximum;
};

// Widens the range to v when needed; v scaled to -1000 .. 1000 (0 for an empty range).
int ReadJoystickAxis(JoystickAxis *axis, int32_t v);
// The direction of two scaled axes: JOYUP 0 clockwise to JOYUPLEFT 7, JOYNODIR 8 in the middle.
int JoystickDirection(int x, int y);
// The x (axis 0) or y (axis 1) range of controller n, none when there is no such controller.
// SDL scales every device to one range; a test gives an axis a device's own.
JoystickAxis *JoystickAxisOf(int n, int axis);
