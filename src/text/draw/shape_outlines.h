// Shape outlines on the pixel grid: the points of boxes (with rounded corners), circles,
// ellipses, arcs and polygons, turned about their anchor point; the outline of a shape's
// border; and the layout of the bitmap that holds shape, border and shadow.
#pragma once

#include "text/draw/shape_renderer.h"

#include <cstdint>

struct TransformMatrix;

// Every outline fits the draw library's point buffers.
constexpr int kOutlineMaxPoints = kDrawBufferPoints;

// Points of the ellipse around (cx, cy) from angle a to angle b (whole degrees, counter-
// clockwise on the screen), each computed through the matrix (none: the identity) and the
// whole turned about the anchor fractions of the ellipse's box. pie: the centre closes a span
// below 360 degrees; boxFirst: two points (smallest, largest corner of the whole ellipse's
// box) come first. At most capacity points; returns the count.
int EllipsePoints(const DrawBuffers &tables, IntPoint *out, int capacity, int cx, int cy, int rx, int ry,
                  int a, int b, const TransformMatrix *matrix, double anchorX, double anchorY, int pie,
                  int boxFirst);

// The outline of the request's shape for a width x height box, each coordinate rounded to the
// nearest integer: 0 for a kind other than box, circle, ellipse, arc and polygon. An arc's
// count includes its two box points.
int ShapeOutlineIntPoints(const DrawBuffers &tables, const ShapeRequest &request, int width, int height,
                          IntPoint *out, int capacity);

// The point turned by the matrix about the anchor point (fractions of width x height).
void TransformPointAboutAnchor(int x, int y, int width, int height, const TransformMatrix *matrix,
                               double anchorX, double anchorY, int *outX, int *outY);
// Every point turned about the anchor; the box of the results, and with normalise the points
// moved so that the box starts at (0, 0).
void TransformPoints(const TransformMatrix *matrix, double anchorX, double anchorY, int width, int height,
                     IntPoint *points, int count, int normalise, int *minX, int *minY, int *outWidth,
                     int *outHeight);
// Moves the points so that their box starts at (0, 0); the box as it was.
void NormalizePoints(IntPoint *points, int count, int *minX, int *minY, int *outWidth, int *outHeight);

// 1 for a box with any rounded corner, circles, ellipses and arcs.
int ShapeHasCurves(const ShapeRequest &request);
// How far a shadow of the size reaches to each side for the direction (0 north, clockwise).
void ShadowOffsets(int size, int direction, int *west, int *north, int *east, int *south);
// Grows the size by the shadow, on the axes the direction moves along.
void ExtendForShadow(int direction, int size, int *width, int *height);
// Each corner value to 0..100.
void ClampCorners(int32_t corners[4]);

// The outlines that ComputeShapeLayout built, in the draw buffers.
struct ShapeLayout {
    IntPoint *shapePoints;
    int32_t shapeCount;
    IntPoint *borderPoints; // none without a border
    int32_t borderCount;
};

// Reads the request's style copy, size and transform; writes its fill, border, shadow and
// anti-alias fields and the layout (border and bitmap top left, shape offset, shape, border
// and bitmap boxes). ERR_WRONGUSAGE for a shape without outline points; an outline longer
// than the buffers is cut at their end.
ErrorCode ComputeShapeLayout(const DrawBuffers &buffers, ShapeRequest *request, ShapeLayout *layout);
