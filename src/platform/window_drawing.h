// The Os layer's drawing into display windows.
#pragma once

#include <cstdint>

struct BitMap;
struct BitMapSpan;
struct DisplayObject;

// Display coordinates; nothing is drawn unless the display is shown or hidden (or flag 0x10).

enum : int {
    OS_BLIT_ANY_STATE = 0x10,
    OS_BLIT_NO_MOVIE_CLIP = 0x20,
    OS_BLIT_NO_SCALE = 0x100,
    OS_BLIT_SYSTEM_SCALE = 0x400,
};
int OsBlitToWindow(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                   int height, int destWidth, int destHeight, int flags);
// OsBlitToWindow, unscaled, of each span's columns over rows y .. y + height - 1 to the same
// place in the window, row by row across all spans.
int OsBlitColumnsToWindow(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count, int y,
                          int height, int flags);
int OsWindowFillRect(DisplayObject *display, int x, int y, int width, int height, uint32_t colour, int flags);
int OsWindowWritePixel(DisplayObject *display, int x, int y, uint32_t colour);
int OsWindowDrawLine(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour);
int OsFlushDisplay(DisplayObject *display);
// Puts all of what the window keeps on the screen again (a redraw without new pixels).
void OsRepaintWindow(DisplayObject *display);
void OsGetScaledDisplaySize(DisplayObject *display, int *width, int *height);
int OsFlipBuffers(void *doubleBuffer, int reserved);

// What window drawing asks of the display list, filled at start-up by InstallUpcalls
// (src/player/).
struct OsWindowDrawingUpcallRecord {
    // The picture that a full-screen display's backfill window shows, or none.
    BitMap *(*backfillPicture)(const DisplayObject *display);
};
extern OsWindowDrawingUpcallRecord OsWindowDrawingUpcalls;
