// Shared by the outline and line tests: sine and cosine tables as the draw library keeps
// them, and requests for the five shapes.
#pragma once

#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "text/draw/shape_outlines.h"

#include <cmath>
#include <vector>

namespace outlinetest
{

// Entry i holds sin and cos of (360 - i) degrees, as the draw library's tables do.
struct Tables {
    std::vector<double> sine = std::vector<double>(361), cosine = std::vector<double>(361);
    std::vector<IntPoint> ints[3];
    std::vector<DoublePoint> doubles[3];
    DrawBuffers buffers{};
    Tables()
    {
        for (int i = 0; i <= 360; i++) {
            sine[static_cast<size_t>(i)] = std::sin((360 - i) * M_PI / 180);
            cosine[static_cast<size_t>(i)] = std::cos((360 - i) * M_PI / 180);
        }
        for (int i = 0; i < 3; i++) {
            ints[i].resize(kDrawBufferPoints);
            doubles[i].resize(kDrawBufferPoints);
            buffers.intPoints[i] = ints[i].data();
            buffers.doublePoints[i] = doubles[i].data();
        }
        buffers.sine = sine.data();
        buffers.cosine = cosine.data();
    }
};

inline DrawStyle FilledStyle(int formStyle = DRAWFORM_NORMAL)
{
    DrawStyle style{};
    style.fillStyle = FILLCOLOR;
    style.formStyle = formStyle;
    style.borderSize = 2;
    style.borderColour = 0x0093DD;
    style.shadowSize = 4;
    style.shadowDirection = SHDWSOUTHEAST;
    style.lineWidth = 1;
    return style;
}

// A request of the kind at (x, y) of width x height, line-based, untransformed.
inline ShapeRequest Request(int kind, int x, int y, int width, int height, DrawStyle *style,
                            TransformTags *transform)
{
    ShapeRequest request{};
    request.kind = kind;
    request.lineBased = 1;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.radiusX = width / 2;
    request.radiusY = height / 2;
    request.endAngle = 360;
    request.clockwise = 1;
    request.style = style;
    request.transform = transform;
    return request;
}

inline TransformTags Identity()
{
    TransformTags tags{};
    tags.matrix = TransformMatrix{1, 0, 0, 1};
    tags.scaleX = tags.scaleY = 1;
    return tags;
}

inline bool Contains(const std::vector<IntPoint> &points, int x, int y)
{
    for (const IntPoint &p : points)
        if (p.x == x && p.y == y) return true;
    return false;
}

} // namespace outlinetest
