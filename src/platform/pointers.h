// The Os layer's mouse pointers.
#pragma once

#include <cstdint>

// Pointers are built from ARGB pixels, set on a display by kind, shown, hidden, moved and freed
// through opaque handles.
struct DisplayObject;

enum : int { STDPTR_SYSTEM = 0, STDPTR_BUSY = 1 };
struct OsPointer;
// The hot spot comes before out and the size after it; all four are ints, so swapped pairs still
// compile.
int OsCreatePointer(const uint32_t *argb, int hotX, int hotY, OsPointer **out, int width, int height);
void OsSetDisplayPointer(DisplayObject *display, int kind, OsPointer *pointer);
void OsShowPointer(DisplayObject *display);
void OsHidePointer(DisplayObject *display);
void OsSetCursor(OsPointer *pointer);
void OsFreeCursor(OsPointer *pointer);
OsPointer *OsArrowCursor();
void OsRestoreCursor();
void OsMovePointer(DisplayObject *display, int x, int y);
