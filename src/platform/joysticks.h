// The Os layer's joysticks.
#pragma once

#include <cstdint>

// Builds the joystick list on the first call; 0 with the number of controllers in *count
// (optional), 1385 when the devices cannot be searched, 1000 without memory.
int OsOpenJoysticks(int *count);
// Controller n (from 0): its direction (JOYUP 0 .. JOYUPLEFT 7, JOYNODIR 8) and the mask of
// its 32 buttons (bit 0 is button 1); both optional. 1405 when there is no such controller.
int OsReadJoystick(int n, int *direction, uint32_t *buttons);
// Closes the controllers at shutdown; the next count builds the list again.
void OsFreeJoysticks();
