// What the bitmap engine reads of the current display (no VM needed). The display library
// is not built yet; until it is, the stand-in in pending.cpp reports that none is open.
#pragma once

struct BitMap;
struct DisplayObject;

// Selection modes of the selection commands.
enum : int { SELMODE_NORMAL = 0, SELMODE_COMBO = 1 };

// Output types of a display's selected output.
enum : int {
    OUTPUT_BGPIC = 1,
    OUTPUT_BRUSH = 3,
    OUTPUT_DISPLAY = 21,
    OUTPUT_MASK = 28,
    OUTPUT_ALPHA = 30,
};

struct DisplayDrawState {
    DisplayObject *display;
    BitMap *selectedOutput; // the bitmap that drawing goes to, or none for the window
    int outputType;
    int selectionMode;
    int doubleBuffered;
    int usesLayers;
    int scaled; // scaling on with both scaled sizes set
    int scaledWidth;
    int scaledHeight;
    double scaleX;
    double scaleY;
    int pictureWidth; // the current background picture
    int pictureHeight;
};

// 1 with the state of the current display filled, 0 when no display is current.
int GetCurrentDisplayState(DisplayDrawState *out);
