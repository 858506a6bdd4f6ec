// The pixels of a display's window, read and written for tests that do not include the back
// end's headers (and SDL with them): the back store the player draws into, and the surface
// that reached the window.
#pragma once

#include <cstdint>

struct DisplayObject;

namespace vxtest
{

// The RGB of the window's back store at display coordinates; 0xFFFFFFFF, and a failure of
// the test that says what was missing, where the display has no window or store or the point
// lies outside it.
uint32_t StorePixel(DisplayObject *display, int x, int y);
// Writes a pixel into the window's back store at display coordinates, where only a repaint
// changes it back (fails the test as StorePixel does).
void WriteStorePixel(DisplayObject *display, int x, int y, uint32_t argb);
// The RGB of what reached the window (its surface) at display coordinates; 0xFFFFFFFF when
// the window has no surface (and a failure where there is no window or the point lies
// outside).
uint32_t ShownPixel(DisplayObject *display, int x, int y);
// Gives the window a back store of its own, apart from the window's surface; 0 or an error.
int DetachBackStore(DisplayObject *display);

} // namespace vxtest
