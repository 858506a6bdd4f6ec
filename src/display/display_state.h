// What the bitmap engine reads of the current display (no VM needed): none while no
// display is open.
#pragma once

struct BGPicRecord;
struct BitMap;
struct DisplayObject;

// Selection modes of the selection commands.
enum : int { SELMODE_NORMAL = 0, SELMODE_COMBO = 1, SELMODE_LAYERS = 2 };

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

// The background picture of the current display (or of its selection), none when none is open.
BGPicRecord *CurrentBGPic();

// Why a frame cannot be drawn to the display while its output is a brush (an anim frame),
// mask or alpha channel; 0 for any other output.
int OutputSelectionRefusal(const DisplayObject *display);
// Why the display itself is not the output: 1056 a picture, 1229 double buffering, 1339 an
// anim frame, 1082 a brush, 1147 a mask, 1167 an alpha channel; 0 when it is.
int DisplayOutputRefusal(const DisplayObject *display);
