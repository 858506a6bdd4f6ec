// The gradient renderer's per-pixel rule and its rows on processors with AVX2. A pixel's ramp
// position comes from GradientPosition (the rule itself); the vector rows compute positions
// four at a time by the same operations, and where a square root or an arc tangent of their
// own may land on another whole position than the rule's, they ask the rule.
#pragma once

#include <cstdint>

// One frame's geometry: what RenderGradient works out once from the job.
struct GradientGeometry {
    int32_t type;
    double centreX;
    double centreY;
    double sinA;
    double cosA;
    double cornerX;
    double cornerY;
    double linearScale;
    double radius;
    int32_t angle; // degrees
    double turn;   // the angle in radians
    // The table of final pixels: reflected positions fold into 0..65536; padded ones are
    // limited to low..high.
    bool reflect;
    int64_t low;
    int64_t high;
    // Where the centre lies on a pixel corner or edge, the pixel centres mirror through it:
    // column x onto mirrorColumn - x, row y onto mirrorRow - y.
    bool columnsMirror;
    bool rowsMirror;
    int64_t mirrorColumn;
    int64_t mirrorRow;
};

// The ramp position of pixel (x, y) of the rectangle.
int32_t GradientPosition(const GradientGeometry &g, int x, int y);
// Its entry in the table of final pixels.
int32_t GradientIndex(const GradientGeometry &g, int32_t position);

bool GradientRowsFitAvx2(const GradientGeometry &g);
// Linear and radial rows: indices[i] = GradientIndex(g, GradientPosition(g, x0 + i, y)) for
// i < count. Every buffer here has room for 4 more entries.
void GradientIndicesAvx2(const GradientGeometry &g, int y, int x0, int count, int32_t *indices);
// Conical rows in two steps: the angles of row y (the arc tangent of each pixel's offset from
// the centre), of which a pixel and its mirror column share all but the quadrant, then the
// indices from them. The mirror row has exactly the negated angles.
void ConicalAnglesAvx2(const GradientGeometry &g, int y, int x0, int count, double *angles);
void ConicalIndicesAvx2(const GradientGeometry &g, int y, int x0, int count, const double *angles,
                        bool negated, int32_t *indices);
