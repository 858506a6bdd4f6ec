// Polygon helpers of the transition effects: one edge of Sutherland-Hodgman clipping and
// the outline of an elliptic arc or pie.
#pragma once

#include "gfx/planes/planes.h" // PolygonPoint, which the mask fill takes too

// Edge kinds: keep x >= edge, y >= edge, x <= edge, y <= edge.
enum : int { CLIPEDGE_LEFT = 0, CLIPEDGE_TOP = 1, CLIPEDGE_RIGHT = 2, CLIPEDGE_BOTTOM = 3 };

// Clips the closed polygon against one edge into output (room for 2 * count points);
// returns the new count. The input is left as it is.
int ClipPolygonEdge(int count, const PolygonPoint *vertices, PolygonPoint *output, int edge, int kind);

// The most points MakeArcPolygon writes: one per degree of a full turn plus the closing
// centre and start point.
constexpr int kMaxArcPoints = 363;

// Points of the arc from start to end degrees (modulo 360, one per whole degree) of the
// ellipse inside the box 0..2 rx, 0..2 ry; unless it is the full circle 0 to 360 the centre
// and the start point again close a pie. Returns the number of points.
int MakeArcPolygon(PolygonPoint *vertices, int rx, int ry, int start, int end);
