// Position constants (CENTER, LEFT, RIGHT, ... with an offset of up to 4999) turned into
// coordinates for every command that places an object.
#pragma once

#include <cstdint>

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

// The farthest a position lies from the origin. Beyond it an object lies wholly outside any
// picture (no side exceeds 2^28 pixels), and within it the distance between two positions, a
// width, an anchor offset, a shadow or a display scale of 2 can be added without leaving the
// int range.
constexpr int POSITION_LIMIT = 1 << 29;

// A position brought within POSITION_LIMIT.
int ClampPosition(int64_t value);

// Where the anchor point of an object of that width goes; anchor is 0..1 of the width.
// With an area width of 0 the area is the current background picture (its clip region
// when it has one). Values that are no constant are returned unchanged within
// POSITION_LIMIT, and clamped to it beyond; for a size beyond POSITION_LIMIT, to the int
// range. Positions are worked out in 64 bits.
int ResolvePositionX(int value, int width, int areaWidth, double anchor);
// The same vertically: TOP, BOTTOM, TOPOUT, BOTTOMOUT and CENTER.
int ResolvePositionY(int value, int height, int areaHeight, double anchor);
// The same over an explicit area starting at origin (the engine of both).
int ResolvePosition(int value, int size, int origin, int area, double anchor, int vertical);
// Whether the value is one of the axis' constants (with its offset) rather than a coordinate.
bool IsPositionConstant(int value, int vertical);
