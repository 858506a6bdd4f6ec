// The rows of the swirl and ripple frames on processors with AVX2: the source point of every
// pixel of a row, with the same double operations in the same order as the portable loops of
// geometric_kernels.cpp, and the crossfade of two pictures at those points, to the same bytes.
#pragma once

#include <cstdint>

// One swirl frame: the centre, the radius, the scales that make the ellipse a circle and the
// sine and cosine of the turn at each whole distance (pairs, distances of them).
struct SwirlGeometry {
    int32_t width;
    int32_t height;
    double centreX;
    double centreY;
    double radius;
    double xScale;
    double yScale;
    const double *turns;
    int32_t distances;
};

// Whether the vector rows take the frame: their square roots work on 32-bit integers.
bool SwirlFitsAvx2(const SwirlGeometry &g);
// Row y, and with mirror buffers also row h - y: the point (x, y) and its mirror (w - x, h - y)
// lie at exactly opposite offsets from the centre, so they share their distance and turn and
// their turned offsets differ only in sign. Every buffer has room for 8 points before and
// after the width; what lands there is not used.
void SwirlPointsAvx2(const SwirlGeometry &g, int y, int32_t *sx, int32_t *sy, int32_t *mirrorX,
                     int32_t *mirrorY);
// The same points eight at a time, where the processor has AVX-512.
void SwirlPointsAvx512(const SwirlGeometry &g, int y, int32_t *sx, int32_t *sy, int32_t *mirrorX,
                       int32_t *mirrorY);

// One ripple frame: the displacement factor of each distance below count; outside gives it
// for the distances beyond the table.
struct RippleGeometry {
    int32_t width;
    int32_t height;
    int32_t centreX;
    int32_t centreY;
    const double *factors;
    int32_t count;
    double (*outside)(const void *context, int distance);
    const void *context;
};

// Row y from its entries of the distance table.
void RipplePointsAvx2(const RippleGeometry &g, const int32_t *distances, int y, int32_t *sx, int32_t *sy);
// The same row eight points at a time, where the processor has AVX-512.
void RipplePointsAvx512(const RippleGeometry &g, const int32_t *distances, int y, int32_t *sx, int32_t *sy);

// The crossfade of a transition frame: both pictures read at the same source points, each
// channel byte of the first blended over the second's by level (0..256) as
// (second x (256 - level) + first x level) >> 8, then masked by keep (which clears the alpha
// byte of the format).
struct PointBlend {
    const uint32_t *first;
    int64_t firstRowLength;
    const uint32_t *second;
    int64_t secondRowLength;
    int32_t height;
    int32_t level;
    uint32_t keep;
};

// Row of w pixels from its source points.
void BlendPointsAvx2(const PointBlend &b, const int32_t *sx, const int32_t *sy, uint32_t *out, int w);
