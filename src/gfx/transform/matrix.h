// The 2 x 2 transform of images, text, layers and shapes: construction from scale, size
// and angle, the sizes and boxes it gives, and the start-up matrices of the quarter turns.
#pragma once

#include <cstdint>

// A point (x, y) maps to (x·xx + y·yx, x·xy + y·yy).
struct TransformMatrix {
    double xx, xy, yx, yy;
};

// KEEPASPRAT: a side computed from the other one.
constexpr int KEEPASPRAT = 100000;

// A matrix is usable when it is invertible (finite, non-zero determinant); rotations may
// have zeros on the diagonal.
bool IsInvertibleMatrix(const TransformMatrix &m);
// The matrix of a target size (0: the source size) or of scale factors, then rotated.
void MakeTransformMatrix(TransformMatrix *m, int targetWidth, int targetHeight, int width, int height,
                         double scaleX, double scaleY, double angle);
int KeepAspectSize(int width, int height, int *newWidth, int *newHeight);
// The nearest whole pixel of a coordinate, halves rounding down (saturating; NaN gives 0).
int RoundToPixel(double v);
// The box of the area width x height turned through the matrix about its anchor point (the
// fractions of the area), placed at x, y: its corner rounded to the pixel, and its size.
void TransformedBoxExtent(double x, double y, int width, int height, double anchorX, double anchorY,
                          const TransformMatrix *m, int *outX, int *outY, int *outWidth, int *outHeight);
void TransformedBitMapSize(const TransformMatrix *m, int width, int height, int *outWidth, int *outHeight,
                           double *outMinX, double *outMinY);

// 90, 180, 270, 360, -90, -180 and -270 degrees at scale 1, built once at start-up.
enum : int {
    ROTATION_90,
    ROTATION_180,
    ROTATION_270,
    ROTATION_360,
    ROTATION_MINUS_90,
    ROTATION_MINUS_180,
    ROTATION_MINUS_270,
    ROTATION_COUNT
};
extern TransformMatrix RotationMatrices[ROTATION_COUNT];
void InitRotationTransforms();
