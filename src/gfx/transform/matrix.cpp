// Transform matrix construction and the geometry of transformed boxes.
#include "gfx/transform/matrix.h"

#include "common/error_codes.h"

#include "common/number_conversions.h"

#include <algorithm>
#include <cmath>

TransformMatrix RotationMatrices[ROTATION_COUNT];

namespace
{

// Truncation toward 0, saturating; NaN gives 0.
int Trunc(double v)
{
    return DoubleToIntSaturated(v);
}

// Integer part, plus 1 when the fraction (in single precision) is at least one half.
int RoundAspect(double v)
{
    double whole = std::floor(v);
    return Trunc(whole) + (static_cast<float>(v - whole) >= 0.5f ? 1 : 0);
}

} // namespace

int RoundToPixel(double v)
{
    // The sine terms of the start-up turns leave errors far below the slack, which keeps a
    // whole or half number on the side it stands for: halves go down, so that a scaled outline
    // keeps the corners truncation gave it.
    return Trunc(std::floor(v + 0.5 - 1e-7));
}

bool IsInvertibleMatrix(const TransformMatrix &m)
{
    const double det = m.xx * m.yy - m.xy * m.yx;
    return det != 0 && std::isfinite(det);
}

void MakeTransformMatrix(TransformMatrix *m, int targetWidth, int targetHeight, int width, int height,
                         double scaleX, double scaleY, double angle)
{
    if (targetWidth == 0) targetWidth = width;
    if (targetHeight == 0) targetHeight = height;
    if (targetWidth == width && targetHeight == height)
        *m = {scaleX, 0, 0, scaleY};
    else
        *m = {width > 0 ? double(targetWidth) / width : 1.0, 0, 0,
              height > 0 ? double(targetHeight) / height : 1.0};
    if (angle == 0) return;
    angle = std::fmod(angle, 360.0);
    const double theta = (360 - angle) * 0.017453292519943295;
    const double c = std::cos(theta), s = std::sin(theta);
    const TransformMatrix o = *m;
    m->xx = o.xx * c - o.xy * s;
    m->xy = o.xx * s + o.xy * c;
    m->yx = o.yx * c - o.yy * s;
    m->yy = o.yx * s + o.yy * c;
}

int KeepAspectSize(int width, int height, int *newWidth, int *newHeight)
{
    if (*newWidth <= 0 || *newHeight <= 0 || width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    if (*newWidth == KEEPASPRAT && *newHeight == KEEPASPRAT) return ERR_WRONGUSAGE;
    const double aspect = double(width) / height;
    if (*newWidth == KEEPASPRAT)
        *newWidth = RoundAspect(aspect * *newHeight);
    else if (*newHeight == KEEPASPRAT)
        *newHeight = RoundAspect(*newWidth / aspect);
    return 0;
}

void TransformedBoxExtent(double x, double y, int width, int height, double anchorX, double anchorY,
                          const TransformMatrix *m, int *outX, int *outY, int *outWidth, int *outHeight)
{
    // The anchor is a fraction of the area, so the corners are the area's too: a turn about
    // the centre of a square keeps its box, whatever the size's parity.
    const double ax = width * anchorX, ay = height * anchorY;
    const double cx[4] = {0, double(width), double(width), 0}, cy[4] = {0, 0, double(height), double(height)};
    double minX = 100000, maxX = -100000, minY = 100000, maxY = -100000;
    for (int k = 0; k < 4; k++) {
        const double px = cx[k] - ax, py = cy[k] - ay;
        const double X = px * m->xx + py * m->yx + ax, Y = px * m->xy + py * m->yy + ay;
        minX = std::min(minX, X), maxX = std::max(maxX, X), minY = std::min(minY, Y),
        maxY = std::max(maxY, Y);
    }
    if (outX) *outX = RoundToPixel(x + minX);
    if (outY) *outY = RoundToPixel(y + minY);
    if (outWidth) *outWidth = RoundToPixel(maxX - minX);
    if (outHeight) *outHeight = RoundToPixel(maxY - minY);
}

void TransformedBitMapSize(const TransformMatrix *m, int width, int height, int *outWidth, int *outHeight,
                           double *outMinX, double *outMinY)
{
    const double cx[4] = {0, double(width), double(width), 0}, cy[4] = {0, 0, double(height), double(height)};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int k = 0; k < 4; k++) {
        const double X = cx[k] * m->xx + cy[k] * m->yx, Y = cx[k] * m->xy + cy[k] * m->yy;
        minX = std::min(minX, X), maxX = std::max(maxX, X), minY = std::min(minY, Y),
        maxY = std::max(maxY, Y);
    }
    if (outWidth) *outWidth = Trunc(std::ceil(maxX - minX - 0.5));
    if (outHeight) *outHeight = Trunc(std::ceil(maxY - minY - 0.5));
    if (outMinX) *outMinX = minX;
    if (outMinY) *outMinY = minY;
}

void InitRotationTransforms()
{
    const double angles[ROTATION_COUNT] = {90, 180, 270, 360, -90, -180, -270};
    for (int k = 0; k < ROTATION_COUNT; k++)
        MakeTransformMatrix(&RotationMatrices[k], 0, 0, 1, 1, 1, 1, angles[k]);
}
