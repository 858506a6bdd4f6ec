// Sutherland-Hodgman clipping of a polygon against one edge, and the outlines of elliptic
// arcs and pies for the transition effects.
#include "gfx/graphics/polygons.h"

#include "common/number_conversions.h"

#include <cmath>

namespace
{

// Clips polygons against one straight edge at a time and builds arc and pie outlines as point
// lists. Clipping walks the sides in order, keeping inside vertices and adding a point where a
// side crosses the edge; points on the edge count as inside. Callers supply the output arrays.
bool Inside(const PolygonPoint &p, int edge, int kind)
{
    switch (kind) {
    case CLIPEDGE_LEFT:
        return p.x >= edge;
    case CLIPEDGE_TOP:
        return p.y >= edge;
    case CLIPEDGE_RIGHT:
        return p.x <= edge;
    default:
        return p.y <= edge;
    }
}

PolygonPoint Crossing(const PolygonPoint &v, const PolygonPoint &next, int edge, int kind)
{
    // Called only when the ends lie on different sides. A vertical side gives an infinite slope,
    // so a top or bottom crossing keeps v.x. From (0,0) to (10,20) with the top edge at 10, the
    // slope is 2 and the crossing (5,10).
    double slope = static_cast<double>(next.y - v.y) / static_cast<double>(next.x - v.x);
    if (kind == CLIPEDGE_TOP || kind == CLIPEDGE_BOTTOM)
        return {DoubleToIntSaturated(v.x + (edge - v.y) / slope), edge};
    return {edge, DoubleToIntSaturated(v.y + slope * (edge - v.x))};
}

// Sines and cosines of whole degrees scaled by 1024.
struct ArcTables {
    int sine[360], cosine[360];
    ArcTables()
    {
        for (int t = 0; t < 360; t++) {
            double radians = t * 3.14159265358979323846 / 180.0;
            sine[t] = static_cast<int>(std::lround(std::sin(radians) * 1024));
            cosine[t] = static_cast<int>(std::lround(std::cos(radians) * 1024));
        }
    }
};

int Wrap(int angle)
{
    int a = angle % 360;
    return a < 0 ? a + 360 : a;
}

} // namespace

int ClipPolygonEdge(int count, const PolygonPoint *vertices, PolygonPoint *output, int edge, int kind)
{
    int written = 0;
    for (int i = 0; i < count; i++) {
        // The first vertex follows the last, closing the polygon.
        const PolygonPoint &v = vertices[i];
        const PolygonPoint &next = vertices[i + 1 < count ? i + 1 : 0];
        bool in = Inside(v, edge, kind);
        if (in) output[written++] = v;
        if (in != Inside(next, edge, kind)) output[written++] = Crossing(v, next, edge, kind);
    }
    return written;
}

int MakeArcPolygon(PolygonPoint *vertices, int rx, int ry, int start, int end)
{
    static const ArcTables tables;
    bool fullCircle = start == 0 && end == 360;
    int span = end - start;
    // Start 350 and end 10 give -340, which wraps to 20, so 21 points are written across zero.
    if (span < 0 || span > 360) span = Wrap(span);
    int count = 0;
    for (int step = 0; step <= span; step++) {
        int t = Wrap(start + step);
        // 64-bit products, so large radii do not overflow.
        int64_t x = rx + static_cast<int64_t>(tables.cosine[t]) * (2 * static_cast<int64_t>(rx) + 1) / 2048;
        // With ry 10, 90 degrees adds 1024 * 21 / 2048, cut to 10, and gives 20; 270 degrees gives
        // 0.
        int64_t y = ry + static_cast<int64_t>(tables.sine[t]) * (2 * static_cast<int64_t>(ry) + 1) / 2048;
        vertices[count++] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
    if (!fullCircle) {
        vertices[count++] = {rx, ry};
        vertices[count++] = vertices[0];
    }
    return count;
}
