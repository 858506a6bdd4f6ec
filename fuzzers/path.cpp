// Fuzzes vector paths as scripts build and draw them: a command buffer of every kind (moves,
// lines and curves absolute and relative, sub-paths, closes, arcs, boxes with corners) over
// coordinates that include NaN, infinities and huge values, drawn by the path renderer into
// planes with a style from the input (joins, caps, fill rules, dashes, miter limits, line
// widths, fills, borders, shadows, a transform), then measured, moved and asked its point.
//
// Input: eight bytes of style, then records of an opcode byte and one byte per number (a
// choice of values, or the next eight bytes as a raw double).
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/draw_tags.h"
#include "objects/bgpic/bgpic.h"
#include "text/draw/draw_style.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/vector/vector_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

struct Input {
    const uint8_t *data;
    size_t size, at = 0;
    int Byte() { return at < size ? data[at++] : 0; }
    double Number()
    {
        static const double kChoices[] = {0,
                                          1,
                                          -1,
                                          0.5,
                                          3,
                                          10,
                                          -10,
                                          25,
                                          40,
                                          100,
                                          -100,
                                          1000,
                                          65535,
                                          65536,
                                          -65536,
                                          1e6,
                                          2097152,
                                          2097153,
                                          -2097153,
                                          1e9,
                                          1e300,
                                          -1e300,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          1e-300,
                                          360,
                                          -720,
                                          4.5e15,
                                          0.001,
                                          7,
                                          33};
        const int b = Byte();
        if (b < 32 * 7) return kChoices[b % 32];
        double raw = 0;
        if (at + 8 <= size) {
            std::memcpy(&raw, data + at, 8);
            at += 8;
        }
        return raw;
    }
};

void Put(std::vector<uint8_t> &buffer, const void *record, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(record);
    buffer.insert(buffer.end(), bytes, bytes + size);
}

// The command buffer the records make, with its end marker.
std::vector<uint8_t> BuildPath(Input &in)
{
    std::vector<uint8_t> buffer;
    for (int count = 0; in.at < in.size && count < 64; count++) {
        const int op = in.Byte();
        switch (op % 8) {
        case 0:
        case 1: {
            vxPathPoint r{op % 8 == 0 ? VXPATH_MOVETO : VXPATH_LINETO, (op >> 3) & 1, in.Number(),
                          in.Number()};
            Put(buffer, &r, sizeof r);
            break;
        }
        case 2: {
            vxPathCurve r{VXPATH_CURVETO, (op >> 3) & 1, in.Number(), in.Number(),
                          in.Number(),    in.Number(),   in.Number(), in.Number()};
            Put(buffer, &r, sizeof r);
            break;
        }
        case 3:
        case 4: {
            const int32_t opcode = op % 8 == 3 ? VXPATH_NEWSUBPATH : VXPATH_CLOSEPATH;
            Put(buffer, &opcode, sizeof opcode);
            break;
        }
        case 5:
        case 6: {
            vxPathArc r{VXPATH_ARC,  in.Number(), in.Number(), in.Number(),
                        in.Number(), in.Number(), in.Number(), (op >> 3) & 1};
            Put(buffer, &r, sizeof r);
            break;
        }
        case 7: {
            // Corners as the command clamps them: 0 to 100.
            vxPathBox r{VXPATH_BOX,  in.Number(),
                        in.Number(), in.Number(),
                        in.Number(), {in.Byte() % 101, in.Byte() % 101, in.Byte() % 101, in.Byte() % 101}};
            Put(buffer, &r, sizeof r);
            break;
        }
        }
    }
    const int32_t end = VXPATH_END;
    Put(buffer, &end, sizeof end);
    return buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8) return 0;
    Input in{data, size};
    const int a = in.Byte(), b = in.Byte(), c = in.Byte(), d = in.Byte();
    const int e = in.Byte(), f = in.Byte(), g = in.Byte(), h = in.Byte();

    // The style: every field as a script may set it (the setters take any number).
    PathLayerContent request{};
    VectorStyle &style = request.style;
    style.lineJoin = (a & 3) == 3 ? -7 : a & 3;
    style.lineCap = ((a >> 2) & 3) == 3 ? 99 : (a >> 2) & 3;
    style.fillRule = (a >> 4) & 1;
    style.miterLimit = (a & 0x20) ? in.Number() : 10;
    double dashes[8];
    style.dashCount = b % 9;
    if (style.dashCount) {
        style.dashOffset = in.Number();
        for (int i = 0; i < style.dashCount; i++)
            dashes[i] = in.Number();
        style.dashes = dashes;
    }
    ResetStyleRecord(&style.draw);
    style.draw.fillStyle = c % 3 == 2 ? FILLNONE : c % 3;
    style.draw.formStyle = DRAWFORM_NORMAL | ((c & 4) ? DRAWFORM_EDGE : 0) | ((c & 8) ? DRAWFORM_SHADOW : 0) |
                           ((c & 16) ? DRAWFORM_ANTIALIAS : 0);
    static const int widths[] = {1, 2, 5, 30, 200, 1000, 16383, 3};
    style.draw.lineWidth = widths[d & 7];
    style.draw.borderSize = 1 + (d >> 3) % 64;
    style.draw.shadowSize = 1 + e % 64;
    style.draw.shadowDirection = (e >> 6) & 3;
    ValidateStyleRecord(&style.draw);
    request.colour = (f & 1) ? 0x80FF0000u : 0x0000FF00u;

    TransformTags tags;
    ResetTransformTags(&tags);
    LayerTags layerTags;
    ResetLayerTags(&layerTags);
    const bool transformed = g & 1;
    if (transformed) {
        const double angle = (g >> 1) * 0.1, scale = (h & 1) ? 0.25 : 3.0;
        tags.matrix = TransformMatrix{scale * std::cos(angle), scale * std::sin(angle), -std::sin(angle),
                                      std::cos(angle)};
    }
    std::vector<uint8_t> buffer = BuildPath(in);
    request.buffer = buffer.data();
    request.length = buffer.size();

    // A drawing within the plane cap but past 2^22 pixels only spends the run clearing and
    // filling planes (a stroke down 65,000 rows costs seconds here); those beyond the cap stay
    // in, as the renderer must refuse them before making a plane.
    PluginInfo *engine = BuiltinVectorEngine();
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    const int reach = std::max(style.draw.lineWidth, 2 * style.draw.borderSize);
    MeasurePath(engine, buffer.data(), style, style.draw.fillStyle != FILLNONE, reach, 0, 0,
                transformed ? &tags.matrix : nullptr, &minX, &minY, &maxX, &maxY);
    const double margin = 2.0 * (style.draw.shadowSize + 2);
    const double area = (maxX - minX + margin) * (maxY - minY + margin);
    const bool large = area > double(int64_t{1} << 22) && area <= double(ImagePixelLimit) &&
                       maxX - minX + margin <= 65535 && maxY - minY + margin <= 65535;

    PathRenderResult result{};
    if (!large && RenderPathRequest(nullptr, nullptr, nullptr, (h >> 1) % 50, (h >> 2) % 40, &request,
                                    transformed ? &tags : nullptr, transformed ? &layerTags : nullptr, 0,
                                    &result, 0) == 0) {
        DisposeBitMap(result.bitmap);
        DisposeAlphaChannel(result.alpha);
    }
    MeasurePath(engine, buffer.data(), style, 0, style.draw.lineWidth, 1.5, -2, nullptr, &minX, &minY, &maxX,
                &maxY);
    double x = 0, y = 0;
    const VectorEngineStyle engineStyle = ToEngineStyle(style);
    VectorGetCurrentPoint(buffer.data(), &engineStyle, &x, &y);
    VectorTranslateRequest move{buffer.data(), 0, in.Number(), in.Number()};
    VectorTranslatePath(&move);
    MeasurePath(engine, buffer.data(), style, 1, 1, 0, 0, nullptr, &minX, &minY, &maxX, &maxY);
    return 0;
}
