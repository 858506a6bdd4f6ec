// What the window shell's files share: the list of display records, the presenting of
// back stores and the translation of SDL events.
#pragma once

#include "display/display_object.h"
#include "platform/os_types.h"
#include "platform/pointers.h"

#include <SDL2/SDL.h>

// Quit options (OsSetQuitOption), read by the pump.
extern int OsCtrlCQuit;
extern int OsLeftMouseQuit;
extern int OsEscapeQuit;

// Starts SDL's video once (X11 unless the user named a driver); 0 or ERR_WINDOW.
int OsStartVideo();
// OsStartVideo for a window that must show: ERR_WINDOW, with a console line that says why,
// when no window system is reachable and SDL_VIDEODRIVER names no driver.
int OsStartWindowVideo();
// Keeps X protocol errors from ending the process (Xlib's default handler would): they are
// counted instead. Called around SDL's start of video, which puts a handler of its own
// between the two.
void OsGuardXErrorsBeforeVideo();
void OsGuardXErrorsAfterVideo();
// The X protocol errors seen since the start.
unsigned long OsXErrorCount();
// The display records in creation order.
OsDisplayData *OsFirstDisplayData();
OsDisplayData *OsDisplayDataForWindow(uint32_t windowId);
inline OsDisplayData *OsDataOf(DisplayObject *display)
{
    return display ? static_cast<OsDisplayData *>(display->windowHandle) : nullptr;
}

// Where display coordinate (0, 0) lies in the back store: the picture's place in the window
// (centred in full screen, below the menu strip) inside the letterbox bars of a scaled display.
inline int OsOriginX(const OsDisplayData *data)
{
    return data->offsetX + data->display->letterboxLeft;
}
inline int OsOriginY(const OsDisplayData *data)
{
    return data->offsetY + data->display->letterboxTop;
}

// Copies the dirty part of the back store into the window.
void OsPresentDisplay(OsDisplayData *data);
void OsPresentAllDisplays();
// Makes the back store: the window's own surface when drawing can go straight into it,
// else a surface of the given size (the window's when 0); filled with the backfill colour
// (and, in full screen, the backfill window's picture), keeping what the old one held (and a
// kept frame, at the picture's place); 0 or ERR_MEM.
int OsMakeBackStore(OsDisplayData *data, int width = 0, int height = 0);
// Turns a store that is the window's surface into one of its own with the same pixels, for
// code that replaces the window's surface and copies from the old store; 0 or ERR_MEM.
int OsDetachBackStore(OsDisplayData *data);
// Drops the store of a window about to close (keeping a double buffer's front frame).
void OsReleaseBackStore(OsDisplayData *data);
// Gives the bitmap that draws in the store's pixels memory of its own with the same pixels,
// before the store goes or changes; nothing when none is lent.
void OsDetachWindowBitmap(OsDisplayData *data);
void OsMarkDirty(OsDisplayData *data, int x0, int y0, int x1, int y1);

// Turns one SDL event into queued events and display flags.
void OsTranslateEvent(const SDL_Event &event);
// The id of the window a keyboard, text, mouse or window event is for; 0 for other events.
uint32_t OsEventWindowId(const SDL_Event &event);
// OsWaitForEvent for at most that long (-1: no limit): 1 when SDL has events or a wake
// came, 0 when the time ran out.
int OsWaitForEventFor(int milliseconds);
// The built-in pointers: the invisible one is made by OsInitApplication, the busy one (like
// the arrow) when first shown.
OsPointer *OsBusyPointer();
OsPointer *OsInvisiblePointer();
void OsFreeBuiltInPointers();
// Shows the display's pointer (or the invisible one) when its window has the focus.
void OsApplyDisplayPointer(OsDisplayData *data);
// Channel bits of an X pixel by the visual's masks, as 0xRRGGBB.
uint32_t OsPixelFromVisual(unsigned long pixel, unsigned long redMask, unsigned long greenMask,
                           unsigned long blueMask);
