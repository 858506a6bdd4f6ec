// Shape outlines: ellipse points from the sine and cosine tables, the outlines of the five
// shapes and of their borders, transforms about the anchor point, and the bitmap layout.
#include "text/draw/shape_outlines.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Computes integer outlines for shapes and their borders, and from these where everything lies in
// the output bitmap. ComputeShapeLayout drives the work: it copies the style into the request,
// builds the shape's points in the first point buffer and the border's in the second, measures
// their boxes and derives positions and sizes. Curved outlines come out of EllipsePoints already
// transformed, while plain boxes and polygons are transformed afterwards by TransformPoints;
// applying both would turn a shape twice. Sums of coordinates are made in 64 bits and clamped, so
// that extreme input saturates rather than wraps.
bool IsIdentity(const TransformMatrix *matrix)
{
    return !matrix || IsIdentityMatrix(*matrix);
}

int32_t Truncate(double value)
{
    return DoubleToIntSaturated(value);
}

// Round to nearest, as lrint does in the default rounding mode, saturating.
int32_t Round(double value)
{
    return DoubleToIntSaturated(std::nearbyint(value));
}

int32_t ClampToInt(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Degrees to whole turns: the smallest k with value + 360 k >= 0 (value negative).
int64_t TurnsUp(int64_t value)
{
    // The division rounds up: -90 and -360 both need one turn, -361 needs two.
    return (-value + 359) / 360;
}

// One ellipse point: (cx + rx c m0 - ry s m2, cy + rx c m1 - ry s m3) in 16.16 fixed point,
// rounded, then shifted down (towards minus infinity).
IntPoint EllipsePoint(int cx, int cy, int rx, int ry, double c, double s, const TransformMatrix &m)
{
    const double x = cx + rx * c * m.xx - ry * s * m.yx;
    const double y = cy + rx * c * m.xy - ry * s * m.yy;
    // Rounding to 1/65536 comes before the shift so that a result such as 9.9999999 becomes 10 and
    // not 9. The shift then floors: 2.75 gives 2 and -0.5 gives -1.
    const int64_t fx = DoubleToInt64Saturated(std::nearbyint(x * 65536.0));
    const int64_t fy = DoubleToInt64Saturated(std::nearbyint(y * 65536.0));
    return IntPoint{ClampToInt(fx >> 16), ClampToInt(fy >> 16)};
}

// sin(i) and cos(i) of a whole degree 0..360; the tables hold them for 360 - i.
double TableSine(const DrawBuffers &tables, int degrees)
{
    // The index must lie in 0 to 360, both ends included; EllipsePoints brings its angles into
    // that range before it looks them up.
    return tables.sine[360 - degrees];
}
double TableCosine(const DrawBuffers &tables, int degrees)
{
    return tables.cosine[360 - degrees];
}

// For a linear transform, changing the anchor moves all points by the same amount. The function
// therefore follows just the centre, once about the wanted anchor and once about the middle of the
// area, and returns the difference as a shift in whole pixels.
IntPoint AnchorShift(int width, int height, int centreX, int centreY, const TransformMatrix *matrix,
                     double anchorX, double anchorY)
{
    int ax = 0, ay = 0, cx = 0, cy = 0;
    TransformPointAboutAnchor(centreX, centreY, width, height, matrix, anchorX, anchorY, &ax, &ay);
    TransformPointAboutAnchor(centreX, centreY, width, height, matrix, 0.5, 0.5, &cx, &cy);
    return IntPoint{ax - cx, ay - cy};
}

void MovePoints(IntPoint *points, int count, IntPoint shift)
{
    for (int i = 0; i < count; i++) {
        points[i].x = ClampToInt(int64_t{points[i].x} + shift.x);
        points[i].y = ClampToInt(int64_t{points[i].y} + shift.y);
    }
}

// Appends the first point when the last differs; the new count.
int CloseOutline(IntPoint *points, int first, int count, int capacity)
{
    // An outline with no points after first is left alone, and so is one that fills the buffer,
    // which then stays open.
    if (count <= first || count >= capacity) return count;
    const IntPoint start = points[first], last = points[count - 1];
    if (last.x != start.x || last.y != start.y) points[count++] = start;
    return count;
}

// Builds the box from four quarter circles; the straight sides arise between the end of one arc
// and the start of the next. The whole is first transformed about the middle and then shifted once
// for the real anchor.
int RoundedBoxPoints(const DrawBuffers &tables, const ShapeRequest &request, int width, int height,
                     IntPoint *out, int capacity)
{
    const TransformMatrix *matrix = request.transform ? &request.transform->matrix : nullptr;
    const int m = std::min(width, height) / 2;
    int radius[4];
    for (int i = 0; i < 4; i++) {
        const int corner = request.corners[i];
        // Corners are percentages of half the shorter side. For a box of 200 by 100, m is 50 and a
        // corner of 50 gives radius 25. A corner of 0 counts as one percent, which truncates to 0
        // here but gives radius 1 when m is 150.
        const double p = corner <= 0 ? 0.01 : std::min(corner, 100) / 100.0;
        radius[i] = Truncate(p * m);
    }
    struct Corner {
        int64_t cx, cy;
        int a, b;
    };
    // The order is top left, bottom left, bottom right, top right. EllipsePoints runs from the
    // smaller angle to the larger, so the first corner goes from its top (90) to its left (180)
    // and the path continues down the left side. Another order would make the sides cross.
    const Corner corners[4] = {
        {radius[0], radius[0], 180, 90},
        {radius[1], int64_t{height} - 1 - radius[1], 180, 270},
        {int64_t{width} - 1 - radius[2], int64_t{height} - 1 - radius[2], 270, 360},
        {int64_t{width} - 1 - radius[3], radius[3], 90, 0},
    };
    int count = 0;
    for (int i = 0; i < 4 && count < capacity; i++) {
        int cx = 0, cy = 0;
        // The corner's centre is transformed here and the arc about that centre inside
        // EllipsePoints. The anchor 0.5, 0.5 makes the shift in there zero, so the corners stay in
        // place relative to one another.
        TransformPointAboutAnchor(ClampToInt(corners[i].cx), ClampToInt(corners[i].cy), width, height, matrix,
                                  0.5, 0.5, &cx, &cy);
        if (radius[i] == 0)
            out[count++] = IntPoint{cx, cy};
        else
            count += EllipsePoints(tables, out + count, capacity - count, cx, cy, radius[i], radius[i],
                                   corners[i].a, corners[i].b, matrix, 0.5, 0.5, 0, 0);
    }
    count = CloseOutline(out, 0, count, capacity);
    if (!IsIdentity(matrix)) {
        const double ax = request.transform->anchorX, ay = request.transform->anchorY;
        MovePoints(out, count, AnchorShift(width, height, width / 2, height / 2, matrix, ax, ay));
    }
    return count;
}

// The outline of every kind but the polygon, as integer points.
int CurvedOrBoxPoints(const DrawBuffers &tables, const ShapeRequest &request, int width, int height,
                      IntPoint *out, int capacity)
{
    if (capacity < 1) return 0;
    const TransformMatrix *matrix = request.transform ? &request.transform->matrix : nullptr;
    const double ax = request.transform ? request.transform->anchorX : 0;
    const double ay = request.transform ? request.transform->anchorY : 0;
    switch (request.kind) {
    case OBJ_BOX: {
        if (ShapeHasCurves(request)) return RoundedBoxPoints(tables, request, width, height, out, capacity);
        // The last pixel is width - 1, and the fifth point closes the path. These points are not
        // transformed here, unlike those of a rounded box.
        const IntPoint box[5] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}, {0, 0}};
        const int count = std::min(5, capacity);
        std::copy(box, box + count, out);
        return count;
    }
    case OBJ_CIRCLE:
    case OBJ_ELLIPSE: {
        const int count = EllipsePoints(tables, out, capacity, width / 2, height / 2, width / 2, height / 2,
                                        0, 360, matrix, ax, ay, 1, 0);
        return CloseOutline(out, 0, count, capacity);
    }
    case OBJ_ARC: {
        // The sweep is made to run the requested way by adding whole turns to one end. Clockwise
        // from 350 to 10 raises the end to 370, a sweep of 20 degrees. Counter-clockwise from 0 to
        // 90 raises the start to 360, a sweep of 270.
        int64_t start = request.startAngle, end = request.endAngle;
        if (request.clockwise) {
            if (end < start) end += 360 * TurnsUp(end - start);
        } else if (start < end) {
            start += 360 * TurnsUp(start - end);
        }
        // The angles are negated because EllipsePoint subtracts the sine, so its angles grow
        // counter-clockwise on a screen whose y runs down.
        const int count = EllipsePoints(tables, out, capacity, width / 2, height / 2, width / 2, height / 2,
                                        ClampToInt(-start), ClampToInt(-end), matrix, ax, ay, 1, 1);
        // The first two points are the corners of the whole ellipse's box, not part of the path,
        // so closing compares with the third.
        return CloseOutline(out, 2, count, capacity);
    }
    default:
        return 0;
    }
}

// ---- Polygon borders ---------------------------------------------------------------------------

struct Vector {
    double x, y;
};

Vector Unit(double x, double y)
{
    const double length = std::hypot(x, y);
    // A zero length gives the zero vector instead of a division by zero.
    return length > 0 ? Vector{x / length, y / length} : Vector{0, 0};
}

// The polygon's vertices without closing repeats, consecutive duplicates and the inner
// points of horizontal or vertical runs; the new count.
int SimplifyPolygon(DoublePoint *points, int count)
{
    while (count > 1 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y)
        count--;
    // Both passes compact the array in place. The write index kept does not overtake the read
    // index i, so points still to be read are intact.
    int kept = 0;
    for (int i = 0; i < count; i++)
        if (kept == 0 || points[i].x != points[kept - 1].x || points[i].y != points[kept - 1].y)
            points[kept++] = points[i];
    count = kept;
    kept = 0;
    for (int i = 0; i < count; i++) {
        const DoublePoint &p = points[i];
        // The first and last vertices are kept even inside a run. For (0,0), (5,0), (10,0),
        // (10,10) the second point goes, as it shares its y with both neighbours.
        if (kept > 0 && i + 1 < count) {
            const DoublePoint &before = points[kept - 1], &after = points[i + 1];
            if ((before.x == p.x && after.x == p.x) || (before.y == p.y && after.y == p.y)) continue;
        }
        points[kept++] = p;
    }
    return kept;
}

// The polygon outline offset outwards by size with mitred corners, or its box grown by
// size when a corner is (nearly) straight or the polygon has no area. Writes closed integer
// points that start at (0, 0); offset: how far they reach left of and above the polygon.
int PolygonBorderPoints(const ShapeRequest &request, int size, IntPoint *out, int capacity, int *offsetX,
                        int *offsetY)
{
    int count = std::min<int>(request.pointCount, kOutlineMaxPoints);
    // Five points are the least that the box branch needs, so a smaller buffer is refused at the
    // start.
    if (!request.points || count < 1 || capacity < 5) return 0;
    DoublePoint vertices[kOutlineMaxPoints];
    std::copy(request.points, request.points + count, vertices);

    // Twice the signed area of the polygon. Only its sign is used: it tells in which direction the
    // vertices run, and so which side is outside.
    double area = 0;
    for (int i = 0; i < count; i++) {
        const DoublePoint &p = vertices[i], &q = vertices[(i + 1) % count];
        area += p.x * q.y - q.x * p.y;
    }
    const int orientation = area > 0 ? 1 : -1;
    count = SimplifyPolygon(vertices, count);

    double minX = vertices[0].x, minY = vertices[0].y, maxX = minX, maxY = minY, spread = 0;
    for (int i = 0; i < count; i++) {
        minX = std::min(minX, vertices[i].x), maxX = std::max(maxX, vertices[i].x);
        minY = std::min(minY, vertices[i].y), maxY = std::max(maxY, vertices[i].y);
        // The spread is the largest distance between two vertices. Comparing the pairs takes
        // quadratic time, bounded by kOutlineMaxPoints.
        for (int j = i + 1; j < count; j++)
            spread =
                std::max(spread, std::hypot(vertices[i].x - vertices[j].x, vertices[i].y - vertices[j].y));
    }

    // Coinciding vertices leave fewer than three points and no spread: the box branch.
    bool straight = count < 3 || !(spread > 0);
    Vector normals[kOutlineMaxPoints];
    for (int i = 0; i < count && !straight; i++) {
        const DoublePoint &p = vertices[i], &before = vertices[(i + count - 1) % count],
                          &after = vertices[(i + 1) % count];
        const Vector u = Unit(p.x - before.x, p.y - before.y), v = Unit(p.x - after.x, p.y - after.y);
        // With u and v as unit vectors along the two edges into the vertex, k is the sine of the
        // angle between them and d its cosine.
        const double k = u.x * v.y - u.y * v.x, d = u.x * v.x + u.y * v.y;
        // A mitre's length goes with one over the sine, so it grows without limit as the edges
        // line up. One such corner sends the whole polygon to the box branch.
        if (std::fabs(k) < 0.001) {
            straight = true;
            break;
        }
        double q = (size / spread) * std::sqrt(std::max(0.0, 1 - d * d));
        if (q == 0) q = 0.0001;
        // The sum u + v points out of the polygon at a convex corner and into it at a reflex one,
        // where the sign is turned round.
        const double s = ((orientation < 0 && k <= 0) || (orientation > 0 && k >= 0)) ? -1 : 1;
        // The spread cancels out, leaving size divided by the sine. For the corner (10,0) of the
        // square (0,0), (10,0), (10,10), (0,10) and size 2, u is (1,0), v is (0,-1) and the scale
        // is 2, so the vertex moves by (2,-2) to (12,-2).
        const double scale = s / q * (static_cast<double>(size) * size / spread);
        normals[i] = Vector{(u.x + v.x) * scale, (u.y + v.y) * scale};
    }

    int written = 0;
    if (straight) {
        const double left = minX - size, top = minY - size, right = maxX + size, bottom = maxY + size;
        const DoublePoint box[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
        for (const DoublePoint &p : box)
            out[written++] = IntPoint{Round(p.x), Round(p.y)};
    } else {
        // One place is held back for the closing point.
        for (int i = 0; i < count && written < capacity - 1; i++)
            out[written++] =
                IntPoint{Round(vertices[i].x + normals[i].x), Round(vertices[i].y + normals[i].y)};
        written = CloseOutline(out, 0, written, capacity);
    }
    int boxX = 0, boxY = 0, width = 0, height = 0;
    NormalizePoints(out, written, &boxX, &boxY, &width, &height);
    *offsetX = -boxX;
    *offsetY = -boxY;
    return written;
}

// The box of points as NormalizePoints measures it, without moving them.
void PointsBox(const IntPoint *points, int count, int *minX, int *minY, int *width, int *height)
{
    // The starting values lie beyond the expected coordinates so that the first point replaces
    // them. Sizes count both end pixels: x from 3 to 7 is a width of 5. With no points the width
    // is -199999, so callers must test the count before they use the box.
    int64_t lowX = 100000, lowY = 100000, highX = -100000, highY = -100000;
    for (int i = 0; i < count; i++) {
        lowX = std::min<int64_t>(lowX, points[i].x), highX = std::max<int64_t>(highX, points[i].x);
        lowY = std::min<int64_t>(lowY, points[i].y), highY = std::max<int64_t>(highY, points[i].y);
    }
    *minX = ClampToInt(lowX);
    *minY = ClampToInt(lowY);
    *width = ClampToInt(highX - lowX + 1);
    *height = ClampToInt(highY - lowY + 1);
}

} // namespace

// Steps through the angles between a and b in whichever order they are given, from the smaller up.
// With boxFirst two extra points come first, and with pie the centre may come last; callers have
// to allow for both. The matrix is applied about cx, cy, and the anchor is dealt with at the end
// by one shift.
int EllipsePoints(const DrawBuffers &tables, IntPoint *out, int capacity, int cx, int cy, int rx, int ry,
                  int a, int b, const TransformMatrix *matrix, double anchorX, double anchorY, int pie,
                  int boxFirst)
{
    if (capacity < 2) return 0;
    TransformMatrix m{1, 0, 0, 1};
    if (matrix) m = *matrix;
    const int r = std::max(rx, ry);
    // Small ellipses need fewer points: a radius of 2 gets one every 90 degrees, a radius of 20
    // one every 5. Each step divides 360, so a full round ends exactly on 360.
    const int step = r <= 2 ? 90 : r <= 9 ? 30 : r <= 14 ? 18 : 5;

    // Angles are brought into range by whole turns at once: a loop of single turns would
    // not end in time for angles far out.
    int64_t start = std::min(a, b), end = std::max(a, b);
    if (start < 0) {
        const int64_t turns = TurnsUp(start);
        start += 360 * turns, end += 360 * turns;
    }
    // Lowering the end may take the start below zero: 270 to 450 becomes -90 to 90. The loop adds
    // 360 to negative angles when it looks them up.
    if (end > 360) {
        const int64_t turns = (end - 360 + 359) / 360;
        start -= 360 * turns, end -= 360 * turns;
    }
    // More than a full turn is drawn as one ellipse; 0 to 1000 has become -720 to 280 by now and
    // ends as 0 to 360.
    if (end - start > 360) start = 0, end = 360;

    int count = 0;
    if (boxFirst) {
        // The box is taken over the full ellipse whatever the sweep, so an arc that is later
        // normalised by its box keeps its place within the ellipse.
        int64_t lowX = 100000, lowY = 100000, highX = -100000, highY = -100000;
        for (int t = 0; t <= 360; t += step) {
            const IntPoint p = EllipsePoint(cx, cy, rx, ry, TableCosine(tables, t), TableSine(tables, t), m);
            lowX = std::min<int64_t>(lowX, p.x), highX = std::max<int64_t>(highX, p.x);
            lowY = std::min<int64_t>(lowY, p.y), highY = std::max<int64_t>(highY, p.y);
        }
        out[count++] = IntPoint{ClampToInt(lowX), ClampToInt(lowY)};
        out[count++] = IntPoint{ClampToInt(highX), ClampToInt(highY)};
    }
    const int first = count;
    // The limit of end + step together with the minimum makes the last point fall exactly on the
    // end angle. From 0 to 100 in steps of 30 the angles are 0, 30, 60, 90 and 100.
    for (int64_t t = start; t < end + step && count < capacity; t += step) {
        int index = static_cast<int>(std::min(t, end));
        if (index < 0) index += 360;
        const IntPoint p =
            EllipsePoint(cx, cy, rx, ry, TableCosine(tables, index), TableSine(tables, index), m);
        // On small radii neighbouring angles often land on the same pixel. The test against first
        // keeps the box points out of the comparison.
        if (count > first && p.x == out[count - 1].x && p.y == out[count - 1].y) continue;
        out[count++] = p;
    }
    // A sweep of up to 359 degrees gets the centre as a corner, which makes a slice; a full
    // ellipse does not.
    if (pie && end - start <= 359 && count < capacity) out[count++] = IntPoint{cx, cy};
    // A zero sweep without a pie yields one point, which is repeated so that the outline has two
    // ends.
    while (count - first < 2 && count < capacity) {
        out[count] = out[count - 1];
        count++;
    }
    if (!IsIdentity(matrix)) {
        // Points from cx - rx to cx + rx, both included, span 2 * rx + 1 pixels.
        const int width = 2 * rx + 1, height = 2 * ry + 1;
        MovePoints(out, count, AnchorShift(width, height, rx, ry, matrix, anchorX, anchorY));
    }
    return count;
}

// Polygons and plain boxes are returned untransformed, curved shapes already transformed. Callers
// tell the two apart with ShapeHasCurves. Polygon points beyond the capacity are dropped.
int ShapeOutlineIntPoints(const DrawBuffers &tables, const ShapeRequest &request, int width, int height,
                          IntPoint *out, int capacity)
{
    if (request.kind == OBJ_POLYGON) {
        const int count = std::clamp<int>(request.pointCount, 0, capacity);
        if (!request.points) return 0;
        for (int i = 0; i < count; i++)
            out[i] = IntPoint{Round(request.points[i].x), Round(request.points[i].y)};
        return count;
    }
    return CurvedOrBoxPoints(tables, request, width, height, out, capacity);
}

void TransformPointAboutAnchor(int x, int y, int width, int height, const TransformMatrix *matrix,
                               double anchorX, double anchorY, int *outX, int *outY)
{
    if (IsIdentity(matrix)) {
        *outX = x;
        *outY = y;
        return;
    }
    // The point is a pixel: its centre turns about the anchor point of the area and lands in
    // the nearest pixel, so that a turn about the centre keeps the shape's box and no corner
    // falls a pixel short through a rounding error.
    const double cx = width * anchorX, cy = height * anchorY;
    // In a 4 by 4 area turned by a quarter about its middle (xx = 0, xy = 1, yx = -1, yy = 0),
    // pixel (0,0) has dx = dy = -1.5 and lands on (3,0), still inside the area.
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    *outX = RoundToPixel(cx + (matrix->xx * dx + matrix->yx * dy) - 0.5);
    *outY = RoundToPixel(cy + (matrix->xy * dx + matrix->yy * dy) - 0.5);
}

void TransformPoints(const TransformMatrix *matrix, double anchorX, double anchorY, int width, int height,
                     IntPoint *points, int count, int normalise, int *minX, int *minY, int *outWidth,
                     int *outHeight)
{
    // Writing back into the same point is possible because its coordinates are passed by value
    // before the outputs are set.
    for (int i = 0; i < count; i++)
        TransformPointAboutAnchor(points[i].x, points[i].y, width, height, matrix, anchorX, anchorY,
                                  &points[i].x, &points[i].y);
    PointsBox(points, count, minX, minY, outWidth, outHeight);
    if (normalise) MovePoints(points, count, IntPoint{-*minX, -*minY});
}

void NormalizePoints(IntPoint *points, int count, int *minX, int *minY, int *outWidth, int *outHeight)
{
    PointsBox(points, count, minX, minY, outWidth, outHeight);
    MovePoints(points, count, IntPoint{-*minX, -*minY});
}

int ShapeHasCurves(const ShapeRequest &request)
{
    switch (request.kind) {
    case OBJ_BOX:
        // Any nonzero corner counts, a negative one too, so ClampCorners has to run first if
        // negative corners are to mean a plain box.
        return std::any_of(request.corners, request.corners + 4, [](int32_t c) { return c != 0; }) ? 1 : 0;
    case OBJ_CIRCLE:
    case OBJ_ELLIPSE:
    case OBJ_ARC:
        return 1;
    default:
        return 0;
    }
}

// Directions go clockwise in eighths from 0, north: with size 5, direction 3 gives 5 for east and
// south. A direction outside 0 to 7 leaves all four at zero.
void ShadowOffsets(int size, int direction, int *west, int *north, int *east, int *south)
{
    *west = (direction == 5 || direction == 6 || direction == 7) ? size : 0;
    *north = (direction == 0 || direction == 1 || direction == 7) ? size : 0;
    *east = (direction == 1 || direction == 2 || direction == 3) ? size : 0;
    *south = (direction == 3 || direction == 4 || direction == 5) ? size : 0;
}

void ExtendForShadow(int direction, int size, int *width, int *height)
{
    // Directions 2 and 6 are purely sideways and add no height; 0 and 4 are purely vertical and
    // add no width. For 0 to 7 the growth equals the sums of the ShadowOffsets.
    if (direction != 2 && direction != 6) *height += size;
    if (direction != 0 && direction != 4) *width += size;
}

void ClampCorners(int32_t corners[4])
{
    for (int i = 0; i < 4; i++)
        corners[i] = std::clamp<int32_t>(corners[i], 0, 100);
}

// Needs width, height, position, kind and a non-null style in the request and fills in the derived
// fields. The outlines in the layout point into the shared draw buffers, so the next layout made
// with the same buffers overwrites them.
ErrorCode ComputeShapeLayout(const DrawBuffers &buffers, ShapeRequest *request, ShapeLayout *layout)
{
    const DrawStyle &style = *request->style;
    const bool filled = style.fillStyle != FILLNONE;
    request->fillStyle = style.fillStyle;
    // Border and shadow apply to filled shapes alone; an unfilled one ignores both flags. The top
    // byte of their colours is the transparency, so 0x80FF0000 splits into 128 and 0xFF0000.
    request->borderOn = (style.formStyle & DRAWFORM_EDGE) && filled ? 1 : 0;
    request->borderSize = style.borderSize;
    request->borderTransparency = static_cast<int32_t>(style.borderColour >> 24);
    request->borderColour = style.borderColour & 0xFFFFFF;
    request->shadowOn = (style.formStyle & DRAWFORM_SHADOW) && filled ? 1 : 0;
    request->shadowSize = style.shadowSize;
    request->shadowDirection = style.shadowDirection;
    request->shadowTransparency = static_cast<int32_t>(style.shadowColour >> 24);
    request->shadowColour = style.shadowColour & 0xFFFFFF;
    request->antiAlias = (style.formStyle & DRAWFORM_ANTIALIAS) ? 1 : 0;

    const TransformMatrix *matrix = request->transform ? &request->transform->matrix : nullptr;
    const bool transformed = !IsIdentity(matrix);
    const double ax = request->transform ? request->transform->anchorX : 0;
    const double ay = request->transform ? request->transform->anchorY : 0;
    const bool curved = ShapeHasCurves(*request) != 0;
    const int width = request->width, height = request->height;
    *layout = ShapeLayout{buffers.intPoints[0], 0, nullptr, 0};

    // The shape's own outline: its box's corner (before normalising) and size.
    int shapeMinX = 0, shapeMinY = 0, shapeWidth = width, shapeHeight = height;
    layout->shapeCount =
        ShapeOutlineIntPoints(buffers, *request, width, height, layout->shapePoints, kOutlineMaxPoints);
    // No points means a polygon without vertices or a kind that has no outline here.
    if (layout->shapeCount < 1) return ERR_WRONGUSAGE;
    if (transformed) {
        // Curved points carry the transform already and are just moved to the origin. The others
        // are transformed and normalised in one call.
        if (curved)
            NormalizePoints(layout->shapePoints, layout->shapeCount, &shapeMinX, &shapeMinY, &shapeWidth,
                            &shapeHeight);
        else
            TransformPoints(matrix, ax, ay, width, height, layout->shapePoints, layout->shapeCount, 1,
                            &shapeMinX, &shapeMinY, &shapeWidth, &shapeHeight);
    }

    // The border's outline, where it reaches out from the shape, and its box's corner.
    int offsetX = 0, offsetY = 0, borderMinX = shapeMinX, borderMinY = shapeMinY;
    // Without a border its box stays equal to the shape's, so the minimum and maximum taken
    // further down have no effect.
    int borderWidth = shapeWidth, borderHeight = shapeHeight;
    if (request->borderOn) {
        const int size = request->borderSize;
        layout->borderPoints = buffers.intPoints[1];
        // Except for polygons, the border is the same shape made again in a larger area: a width
        // of 100 and a size of 5 give 110, placed 5 to the left and above.
        int outerWidth = width + 2 * size, outerHeight = height + 2 * size;
        if (request->kind == OBJ_POLYGON) {
            layout->borderCount = PolygonBorderPoints(*request, size, layout->borderPoints, kOutlineMaxPoints,
                                                      &offsetX, &offsetY);
            int x = 0, y = 0;
            // A polygon's mitres can reach further than size, so the outer area is measured from
            // the points. It is the area that the transform then turns about.
            PointsBox(layout->borderPoints, layout->borderCount, &x, &y, &outerWidth, &outerHeight);
        } else {
            layout->borderCount = ShapeOutlineIntPoints(buffers, *request, outerWidth, outerHeight,
                                                        layout->borderPoints, kOutlineMaxPoints);
            offsetX = offsetY = size;
        }
        if (layout->borderCount < 1) return ERR_WRONGUSAGE;
        // The border's points start at its own origin, so the corner inherited from the shape must
        // be dropped before they are transformed.
        borderMinX = borderMinY = 0;
        borderWidth = outerWidth, borderHeight = outerHeight;
        if (transformed) {
            if (curved)
                NormalizePoints(layout->borderPoints, layout->borderCount, &borderMinX, &borderMinY,
                                &borderWidth, &borderHeight);
            else
                TransformPoints(matrix, ax, ay, outerWidth, outerHeight, layout->borderPoints,
                                layout->borderCount, 1, &borderMinX, &borderMinY, &borderWidth,
                                &borderHeight);
        }
    }

    // The vector engine draws these shapes, so its sizes replace those of the outline points and
    // the planes made later fit. The corners found from the points stay in use.
    if (!request->lineBased && curved) {
        MeasureShapeCoverage(request, 0, &shapeWidth, &shapeHeight);
        if (request->borderOn)
            MeasureShapeCoverage(request, request->borderSize, &borderWidth, &borderHeight);
    }

    int west = 0, north = 0, east = 0, south = 0;
    if (request->shadowOn)
        ShadowOffsets(request->shadowSize, request->shadowDirection, &west, &north, &east, &south);

    // Where things land on the output, before the anchor moves the bitmap: the shape's box
    // corner at its position plus its normalised corner; the border's reaches out by the
    // offset from the shape's untransformed origin.
    const int64_t borderLeft = int64_t{request->x} - offsetX + borderMinX;
    const int64_t borderTop = int64_t{request->y} - offsetY + borderMinY;
    const int64_t shapeLeft = int64_t{request->x} + shapeMinX, shapeTop = int64_t{request->y} + shapeMinY;
    // The bitmap begins at whichever of shape and border reaches further, with room for a shadow
    // to the west or north.
    const int64_t bitmapLeft = std::min(borderLeft, shapeLeft) - west;
    const int64_t bitmapTop = std::min(borderTop, shapeTop) - north;
    request->borderLeft = ClampToInt(borderLeft);
    request->borderTop = ClampToInt(borderTop);
    request->bitmapLeft = ClampToInt(bitmapLeft);
    request->bitmapTop = ClampToInt(bitmapTop);
    // With x = 50, a border of 5 and no shadow or transform, the bitmap starts at 45 and the shape
    // lies 5 pixels inside it.
    request->shapeOffsetX = ClampToInt(shapeLeft - bitmapLeft);
    request->shapeOffsetY = ClampToInt(shapeTop - bitmapTop);
    request->shapeBoxWidth = shapeWidth;
    request->shapeBoxHeight = shapeHeight;
    request->borderBoxWidth = borderWidth;
    request->borderBoxHeight = borderHeight;
    // A width of 100 with a border of 5 and a shadow of 4 to the east gives 110 + 0 + 4 = 114.
    request->bitmapWidth = ClampToInt(int64_t{std::max(borderWidth, shapeWidth)} + west + east);
    request->bitmapHeight = ClampToInt(int64_t{std::max(borderHeight, shapeHeight)} + north + south);
    return 0;
}
