// Position constants (CENTER, LEFT, RIGHT, ... with an offset of up to 4999) turned into
// coordinates for every command that places an object.
#pragma once

enum : int {
    POS_CENTER = -100000,
    POS_LEFT = -90000,
    POS_RIGHT = -80000,
    POS_TOP = -70000,
    POS_BOTTOM = -60000,
    POS_LEFTOUT = -50000,
    POS_RIGHTOUT = -40000,
    POS_TOPOUT = -30000,
    POS_BOTTOMOUT = -20000,
};

// Where the anchor point of an object of that width goes; anchor is 0..1 of the width.
// With an area width of 0 the area is the current background picture (its clip region
// when it has one). Values that are no constant are returned unchanged. Positions are
// worked out in 64 bits; one beyond the int range is given as the range's end.
int ResolvePositionX(int value, int width, int areaWidth, double anchor);
// The same vertically: TOP, BOTTOM, TOPOUT, BOTTOMOUT and CENTER.
int ResolvePositionY(int value, int height, int areaHeight, double anchor);
// The same over an explicit area starting at origin (the engine of both).
int ResolvePosition(int value, int size, int origin, int area, double anchor, int vertical);
// Whether the value is one of the axis' constants (with its offset) rather than a coordinate.
bool IsPositionConstant(int value, int vertical);
