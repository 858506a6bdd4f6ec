// The built-in vector engine: the path walk into FreeType outlines, arcs and rounded boxes,
// strokes, text glyphs, boxes and coverage planes, and the curved shapes of the shape
// renderer.
#include "text/vector/vector_engine.h"

#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "gfx/transform/matrix.h"
#include "kernel/registry/object_types.h"
#include "platform/fonts.h"
#include "text/vector/outline_coverage.h"
#include "text/vector/path_buffer.h"
#include "text/vector/vector_stroker.h"

#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace
{

constexpr double Pi = 3.14159265358979323846;
// Outline coordinates stay within +-2^27 in 26.6 (2,097,152 pixels): FreeType's rasterisers
// and trigonometry then work without overflow, also after a stroke and a move to the origin.
constexpr FT_Pos CoordinateLimit = FT_Pos{1} << 27;

// Doubles become 26.6 by truncation, saturating: NaN gives 0.
FT_Pos ToF26Dot6(double value)
{
    const int64_t v = DoubleToInt64Saturated(value * 64.0);
    if (v > CoordinateLimit) return CoordinateLimit;
    if (v < -CoordinateLimit) return -CoordinateLimit;
    return static_cast<FT_Pos>(v);
}

FT_Vector ToVector(double x, double y)
{
    return FT_Vector{ToF26Dot6(x), ToF26Dot6(y)};
}

FT_Fixed ToF16Dot16(double value)
{
    const int64_t v = DoubleToInt64Saturated(value * 65536.0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < -INT32_MAX) return -INT32_MAX;
    return static_cast<FT_Fixed>(v);
}

// An outline that frees itself.
struct Outline {
    FT_Outline outline{};
    bool made = false;
    Outline() = default;
    Outline(const Outline &) = delete;
    Outline &operator=(const Outline &) = delete;
    ~Outline() { Free(); }
    void Free()
    {
        if (made) FT_Outline_Done(OsFreeTypeLibrary(), &outline);
        made = false;
        outline = FT_Outline{};
    }
};

struct Stroker {
    VectorStroker s;
    Stroker() = default;
    Stroker(const Stroker &) = delete;
    Stroker &operator=(const Stroker &) = delete;
    ~Stroker()
    {
        if (s.stroker) FT_Stroker_Done(s.stroker);
    }
    FT_Error Make()
    {
        FT_Library library = OsFreeTypeLibrary();
        if (!library) return FT_Err_Invalid_Library_Handle;
        FT_Error error = FT_Stroker_New(library, &s.stroker);
        if (error) return error;
        FT_Stroker_Set(s.stroker, 0, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_ROUND, 0);
        s.collect = true;
        return FT_Err_Ok;
    }
};

// Both borders of the stroker into a new outline.
FT_Error ExportBorders(FT_Stroker stroker, Outline &out)
{
    FT_UInt points = 0, contours = 0;
    FT_Error error = FT_Stroker_GetCounts(stroker, &points, &contours);
    if (error) return error;
    out.Free();
    error = FT_Outline_New(OsFreeTypeLibrary(), points, static_cast<FT_Int>(contours), &out.outline);
    if (error) return error;
    out.made = true;
    out.outline.n_points = 0;
    out.outline.n_contours = 0;
    FT_Stroker_Export(stroker, &out.outline);
    return FT_Err_Ok;
}

FT_Error ExportCollected(const VectorStroker &s, Outline &out)
{
    out.Free();
    FT_Error error = StrokerExportCollected(&s, OsFreeTypeLibrary(), &out.outline);
    if (!error) out.made = true;
    return error;
}

// Strokes the outline in place with half the width as radius.
FT_Error StrokeOutline(FT_Stroker stroker, Outline &outline, int32_t lineWidth, FT_Stroker_LineCap cap,
                       FT_Stroker_LineJoin join, FT_Fixed miterLimit, bool open)
{
    const int64_t radius = int64_t{lineWidth} * 32;
    FT_Stroker_Set(stroker,
                   static_cast<FT_Fixed>(radius < 0 ? 0 : std::min<int64_t>(radius, CoordinateLimit)), cap,
                   join, miterLimit);
    FT_Error error = FT_Stroker_ParseOutline(stroker, &outline.outline, open);
    if (error) return error;
    return ExportBorders(stroker, outline);
}

// The transform {m0, m1, m2, m3} as FreeType's matrix {m0, m2, m1, m3}; the identity is
// never applied.
void TransformOutline(FT_Outline *outline, const double *m)
{
    if (!m || (m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0)) return;
    FT_Matrix matrix{ToF16Dot16(m[0]), ToF16Dot16(m[2]), ToF16Dot16(m[1]), ToF16Dot16(m[3])};
    FT_Outline_Transform(outline, &matrix);
}

// A box beyond what the rasterisers take is refused as an outline that cannot be built.
FT_Error BoundingBox(const FT_Outline *outline, FT_BBox *box)
{
    FT_Error error = FT_Outline_Get_BBox(const_cast<FT_Outline *>(outline), box);
    if (error) return error;
    const FT_Pos limit = 4 * CoordinateLimit;
    if (box->xMin < -limit || box->yMin < -limit || box->xMax > limit || box->yMax > limit)
        return FT_Err_Invalid_Outline;
    return FT_Err_Ok;
}

// ---- Arcs and rounded boxes ---------------------------------------------------------------

struct Point {
    double x, y;
};

bool SamePoint(const Point &a, const Point &b)
{
    const FT_Vector va = ToVector(a.x, a.y), vb = ToVector(b.x, b.y);
    return va.x == vb.x && va.y == vb.y;
}

struct Ellipse {
    double cx, cy, rx, ry;
    Point At(double a) const { return Point{cx + rx * std::cos(a), cy + ry * std::sin(a)}; }
};

FT_Error LineTo(VectorStroker *s, const Point &p)
{
    const FT_Vector v = ToVector(p.x, p.y);
    return StrokerLineTo(s, &v);
}

FT_Error BeginAt(VectorStroker *s, const Point &p)
{
    const FT_Vector v = ToVector(p.x, p.y);
    return StrokerBeginOpenSubPath(s, &v);
}

// One cubic per span of at most pi; larger spans are halved, the halves in drawing order.
FT_Error AddArcCurves(VectorStroker *s, const Ellipse &e, double from, double sweep)
{
    if (sweep == 0.0) return FT_Err_Ok;
    if (std::fabs(sweep) > Pi) {
        FT_Error error = AddArcCurves(s, e, from, sweep / 2);
        return error ? error : AddArcCurves(s, e, from + sweep / 2, sweep / 2);
    }
    const double k = 4.0 / 3.0 * std::tan(sweep / 4);
    const double a = from, b = from + sweep;
    const Point pa = e.At(a), pb = e.At(b);
    const FT_Vector c1 = ToVector(pa.x - k * e.rx * std::sin(a), pa.y + k * e.ry * std::cos(a));
    const FT_Vector c2 = ToVector(pb.x + k * e.rx * std::sin(b), pb.y - k * e.ry * std::cos(b));
    const FT_Vector to = ToVector(pb.x, pb.y);
    return StrokerCubicTo(s, &c1, &c2, &to);
}

// The signed sweep from start to end in the drawing direction: clockwise 0 up to below 2 pi
// more when end lies below start, counter-clockwise likewise downwards; then at most 4 pi.
// Reduced with fmod, so that no angle, however large, makes a long loop.
double ArcSweep(double start, double end, bool clockwise)
{
    const double twoPi = 2 * Pi;
    double sweep = end - start;
    if (!std::isfinite(sweep)) return 0.0;
    if (clockwise && sweep < 0) {
        sweep = std::fmod(sweep, twoPi);
        if (sweep < 0) sweep += twoPi;
    } else if (!clockwise && sweep > 0) {
        sweep = std::fmod(sweep, twoPi);
        if (sweep > 0) sweep -= twoPi;
    }
    if (std::fabs(sweep) > 2 * twoPi) {
        const double rest = std::fmod(std::fabs(sweep), twoPi);
        sweep = std::copysign(rest > 0 ? twoPi + rest : 2 * twoPi, sweep);
    }
    return sweep;
}

struct ArcResult {
    Point pen;
    Point subPathStart;
};

// An elliptic arc in path form, or in shape form (a pie closed through the centre unless it
// is the full 0 to 360 degrees).
FT_Error AddEllipticArc(VectorStroker *s, const Ellipse &e, double startDegrees, double endDegrees,
                        bool shapeForm, bool clockwise, bool *firstPoint, bool connect, ArcResult *result)
{
    const double start = std::isfinite(startDegrees) ? startDegrees * Pi / 180 : 0.0;
    const double end = std::isfinite(endDegrees) ? endDegrees * Pi / 180 : 0.0;
    const double sweep = ArcSweep(start, end, clockwise);
    const bool full = startDegrees == 0 && endDegrees == 360;
    const Point arcStart = e.At(start);
    const Point first = shapeForm && !full ? Point{e.cx, e.cy} : arcStart;
    FT_Error error = FT_Err_Ok;
    if (*firstPoint) {
        error = BeginAt(s, first);
        result->subPathStart = first;
    }
    if (!error && (!SamePoint(first, arcStart) || connect)) error = LineTo(s, arcStart);
    if (!error) error = AddArcCurves(s, e, start, sweep);
    if (!error && shapeForm && !full) error = LineTo(s, first);
    *firstPoint = false;
    result->pen = e.At(start + sweep);
    return error;
}

double CornerRadius(double side, int32_t value)
{
    const double p = value <= 0 ? 0.01 : (value > 100 ? 100 : value) / 100.0;
    return side * 0.5 * p;
}

// The box from (x0, y0) to (x1, y1) counter-clockwise on the screen; corner values a top
// left, b bottom left, c bottom right, d top right; 0 is a sharp corner. The caller ends the
// sub-path. Returns the first point in *pen.
FT_Error AddRoundedBox(VectorStroker *s, double x0, double y0, double x1, double y1, const int32_t *corners,
                       Point *pen)
{
    static const int32_t sharp[4] = {0, 0, 0, 0};
    if (!corners) corners = sharp;
    const double side = std::min(x1 - x0, y1 - y0);
    const double ra = CornerRadius(side, corners[0]), rb = CornerRadius(side, corners[1]);
    const double rc = CornerRadius(side, corners[2]), rd = CornerRadius(side, corners[3]);
    *pen = corners[0] == 0 ? Point{x0, y0} : Point{x0 + ra, y0};
    FT_Error error = BeginAt(s, *pen);
    struct Corner {
        int32_t value;
        Point sharpPoint;
        Ellipse arc;
        double from, to;
    };
    const Corner list[4] = {
        {corners[0], {x0, y0}, {x0 + ra, y0 + ra, ra, ra}, 270, 180},
        {corners[1], {x0, y1}, {x0 + rb, y1 - rb, rb, rb}, 180, 90},
        {corners[2], {x1, y1}, {x1 - rc, y1 - rc, rc, rc}, 90, 0},
        {corners[3], {x1, y0}, {x1 - rd, y0 + rd, rd, rd}, 360, 270},
    };
    for (const Corner &c : list) {
        if (error) break;
        if (c.value == 0) {
            error = LineTo(s, c.sharpPoint);
            continue;
        }
        bool first = false;
        ArcResult arc{};
        error = AddEllipticArc(s, c.arc, c.from, c.to, false, false, &first, true, &arc);
        if (!error) error = LineTo(s, arc.pen);
    }
    return error;
}

// ---- Fonts --------------------------------------------------------------------------------

// Handles are slot index + 1 in the low 32 bits and the slot's generation above, so that a
// freed handle stays invalid after its slot is reused.
struct FaceSlot {
    FT_Face face = nullptr;
    uint32_t generation = 0;
};
std::vector<FaceSlot> FaceTable;

FT_Face FaceOfHandle(vxVectorFont handle)
{
    const uint64_t h = static_cast<uint64_t>(handle);
    const uint64_t index = (h & 0xFFFFFFFFu);
    if (index == 0 || index > FaceTable.size()) return nullptr;
    const FaceSlot &slot = FaceTable[index - 1];
    return slot.generation == (h >> 32) ? slot.face : nullptr;
}

// ---- The path walk ------------------------------------------------------------------------

template <typename T> T ReadRecord(const unsigned char *p)
{
    T record;
    std::memcpy(&record, p, sizeof record);
    return record;
}

struct WalkResult {
    Point pen{0, 0};
    bool lastOpen = false; // the last sub-path was left open
};

// A size activated on a face for the time of a walk; the face's own size is active again
// afterwards.
struct FaceSize {
    FT_Face face;
    FT_Size previous;
    FT_Size size = nullptr;
    explicit FaceSize(FT_Face f) : face(f), previous(f->size) {}
    FaceSize(const FaceSize &) = delete;
    FaceSize &operator=(const FaceSize &) = delete;
    FT_Error Make()
    {
        FT_Error error = FT_New_Size(face, &size);
        return error ? error : FT_Activate_Size(size);
    }
    ~FaceSize()
    {
        if (!size) return;
        if (previous) FT_Activate_Size(previous);
        FT_Done_Size(size);
    }
};

// Text glyphs, mirrored to the y axis that points down, at the pen; the pen advances.
FT_Error AddText(VectorStroker *s, const unsigned char *p, Point *pen)
{
    const vxPathText record = ReadRecord<vxPathText>(p);
    FT_Face face = FaceOfHandle(record.font);
    if (!face) return FT_Err_Ok;
    const int64_t height = std::min<int64_t>(std::max<int64_t>(record.size, 0), 0x7FFFF) * 64;
    // A size object of its own: the face's active size belongs to the font that drew it.
    FaceSize size(face);
    FT_Error error = size.Make();
    if (!error) error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(height), 72, 72);
    if (error) return error;
    const char *text = reinterpret_cast<const char *>(p + sizeof(vxPathText));
    const char *end = text + std::strlen(text);
    static const FT_Matrix mirror{0x10000, 0, 0, -0x10000};
    while (text < end) {
        uint32_t c = 0;
        const int length = Utf8DecodeLenient(text, end, &c);
        if (length <= 0) break;
        text += length;
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP)) break;
        FT_GlyphSlot glyph = face->glyph;
        if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) break;
        FT_Outline_Transform(&glyph->outline, &mirror);
        FT_Outline_Translate(&glyph->outline, ToF26Dot6(pen->x), ToF26Dot6(pen->y));
        error = StrokerAppendOutline(s, &glyph->outline, false);
        if (error) return error;
        pen->x += static_cast<double>(glyph->advance.x) / 64.0;
    }
    return FT_Err_Ok;
}

// Walks the path into the collecting stroker: the path itself, each sub-path a contour.
// Whether a stroke treats the contours as open is decided by lastOpen.
FT_Error WalkPath(VectorStroker *s, const unsigned char *p, double xOffset, double yOffset,
                  WalkResult *result)
{
    Point pen{0, 0}, subStart{0, 0};
    bool open = false;
    bool lastOpen = false;
    FT_Error error = FT_Err_Ok;
    auto endOpen = [&]() -> FT_Error {
        if (!open) return FT_Err_Ok;
        open = false;
        lastOpen = true;
        return StrokerEndSubPathWithMode(s, true);
    };
    auto point = [&](int32_t relative, double x, double y) {
        return relative ? Point{pen.x + x, pen.y + y} : Point{x + xOffset, y + yOffset};
    };
    for (size_t size; !error && (size = PathCommandSize(p)) != 0; p += size) {
        const int32_t opcode = ReadRecord<int32_t>(p);
        switch (opcode) {
        case VXPATH_MOVETO: {
            const vxPathPoint r = ReadRecord<vxPathPoint>(p);
            const Point to = point(r.relative, r.x, r.y);
            error = endOpen();
            if (!error && ReadRecord<int32_t>(p + size) != VXPATH_TEXT) {
                error = BeginAt(s, to);
                open = true;
            }
            pen = subStart = to;
            break;
        }
        case VXPATH_LINETO: {
            const vxPathPoint r = ReadRecord<vxPathPoint>(p);
            const Point to = point(r.relative, r.x, r.y);
            if (open) {
                error = LineTo(s, to);
            } else {
                error = BeginAt(s, to);
                open = true;
                subStart = pen;
            }
            pen = to;
            break;
        }
        case VXPATH_CURVETO: {
            const vxPathCurve r = ReadRecord<vxPathCurve>(p);
            const Point c1 = point(r.relative, r.x1, r.y1), c2 = point(r.relative, r.x2, r.y2);
            const Point to = point(r.relative, r.x3, r.y3);
            if (!open) {
                error = BeginAt(s, c1);
                open = true;
                subStart = c1;
            }
            const FT_Vector v1 = ToVector(c1.x, c1.y), v2 = ToVector(c2.x, c2.y), v3 = ToVector(to.x, to.y);
            if (!error) error = StrokerCubicTo(s, &v1, &v2, &v3);
            pen = to;
            break;
        }
        case VXPATH_CLOSEPATH:
            if (open) {
                error = StrokerEndSubPathWithMode(s, false);
                open = false;
                lastOpen = false;
            }
            pen = subStart;
            break;
        case VXPATH_ARC: {
            const vxPathArc r = ReadRecord<vxPathArc>(p);
            const Ellipse e{r.centreX + xOffset, r.centreY + yOffset, r.radiusX, r.radiusY};
            bool first = !open;
            ArcResult arc{pen, subStart};
            error =
                AddEllipticArc(s, e, r.startAngle, r.endAngle, false, r.clockwise != 0, &first, open, &arc);
            if (!open) subStart = arc.subPathStart;
            open = true;
            pen = arc.pen;
            break;
        }
        case VXPATH_BOX: {
            const vxPathBox r = ReadRecord<vxPathBox>(p);
            error = endOpen();
            const double x0 = r.x + xOffset, y0 = r.y + yOffset;
            if (!error) error = AddRoundedBox(s, x0, y0, x0 + r.width, y0 + r.height, r.corners, &pen);
            if (!error) error = StrokerEndSubPathWithMode(s, false);
            lastOpen = false;
            break;
        }
        case VXPATH_TEXT:
            error = endOpen();
            if (!error) error = AddText(s, p, &pen);
            break;
        default: // NewSubPath
            break;
        }
    }
    if (!error) error = endOpen();
    result->pen = pen;
    result->lastOpen = lastOpen;
    return error;
}

FT_Stroker_LineCap CapOf(int32_t cap)
{
    return cap == 1   ? FT_STROKER_LINECAP_ROUND
           : cap == 2 ? FT_STROKER_LINECAP_SQUARE
                      : FT_STROKER_LINECAP_BUTT;
}

FT_Stroker_LineJoin JoinOf(int32_t join)
{
    return join == 1   ? FT_STROKER_LINEJOIN_ROUND
           : join == 2 ? FT_STROKER_LINEJOIN_BEVEL
                       : FT_STROKER_LINEJOIN_MITER_FIXED;
}

// The path's outline, stroked unless filled; the pen after the last command.
FT_Error PathToOutline(const void *path, const VectorEngineStyle *style, int32_t lineWidth, double xOffset,
                       double yOffset, bool filled, Outline &out, Point *pen)
{
    if (!path) return FT_Err_Invalid_Argument;
    try {
        Stroker stroker;
        FT_Error error = stroker.Make();
        WalkResult walk;
        if (!error)
            error = WalkPath(&stroker.s, static_cast<const unsigned char *>(path), xOffset, yOffset, &walk);
        if (!error) error = ExportCollected(stroker.s, out);
        if (error) return error;
        if (style && style->fillRule == 1) out.outline.flags |= FT_OUTLINE_EVEN_ODD_FILL;
        if (!filled) {
            const FT_Fixed miter = ToF16Dot16(style ? style->miterLimit : 10.0);
            error = StrokeOutline(stroker.s.stroker, out, lineWidth, CapOf(style ? style->lineCap : 0),
                                  JoinOf(style ? style->lineJoin : 0), miter, walk.lastOpen);
        }
        if (pen) *pen = walk.pen;
        return error;
    } catch (const std::bad_alloc &) {
        return FT_Err_Out_Of_Memory;
    }
}

// The outlines last built at offset 0, one filled and one stroked, kept with the path's
// bytes and the style they were built with: the path renderer measures a path and then
// draws it, and a stroke measures the filled outline too, so building (above all stroking)
// the same outline again took as long as all the rest of a draw. Plain arrays, so that
// nothing of FreeType is left to free at exit.
struct OutlineCache {
    std::vector<unsigned char> path;
    int32_t lineWidth = 0, cap = 0, join = 0, fillRule = 0;
    double miterLimit = 0;
    bool filled = false, valid = false;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<std::remove_pointer_t<decltype(FT_Outline::contours)>> contours;
    int flags = 0;
};
OutlineCache LastFilled, LastStroked;

// Bytes of the path up to and including its end marker.
size_t PathLength(const unsigned char *p)
{
    size_t length = 0;
    for (size_t size; (size = PathCommandSize(p + length)) != 0;)
        length += size;
    return length + 4;
}

bool SameKey(const OutlineCache &c, const unsigned char *path, size_t length, const VectorEngineStyle *style,
             int32_t lineWidth, bool filled)
{
    const int32_t cap = style ? style->lineCap : 0, join = style ? style->lineJoin : 0;
    const int32_t rule = style ? style->fillRule : 0;
    const double miter = style ? style->miterLimit : 10.0;
    return c.valid && c.filled == filled &&
           (filled ||
            (c.lineWidth == lineWidth && c.cap == cap && c.join == join && c.miterLimit == miter)) &&
           c.fillRule == rule && c.path.size() == length && std::memcmp(c.path.data(), path, length) == 0;
}

// PathToOutline at offset 0 through the cache.
FT_Error CachedPathToOutline(const void *path, const VectorEngineStyle *style, int32_t lineWidth, bool filled,
                             Outline &out)
{
    if (!path) return FT_Err_Invalid_Argument;
    const auto *bytes = static_cast<const unsigned char *>(path);
    const size_t length = PathLength(bytes);
    OutlineCache &c = filled ? LastFilled : LastStroked;
    try {
        if (SameKey(c, bytes, length, style, lineWidth, filled)) {
            out.Free();
            FT_Error error = FT_Outline_New(OsFreeTypeLibrary(), static_cast<FT_UInt>(c.points.size()),
                                            static_cast<FT_Int>(c.contours.size()), &out.outline);
            if (error) return error;
            out.made = true;
            std::copy(c.points.begin(), c.points.end(), out.outline.points);
            std::copy(c.tags.begin(), c.tags.end(), out.outline.tags);
            std::copy(c.contours.begin(), c.contours.end(), out.outline.contours);
            out.outline.flags = c.flags;
            return FT_Err_Ok;
        }
        c.valid = false;
        if (FT_Error error = PathToOutline(path, style, lineWidth, 0, 0, filled, out, nullptr)) return error;
        const FT_Outline &o = out.outline;
        c.path.assign(bytes, bytes + length);
        c.points.assign(o.points, o.points + o.n_points);
        c.tags.assign(o.tags, o.tags + o.n_points);
        c.contours.assign(o.contours, o.contours + o.n_contours);
        c.flags = o.flags;
        c.filled = filled;
        c.lineWidth = lineWidth;
        c.cap = style ? style->lineCap : 0;
        c.join = style ? style->lineJoin : 0;
        c.fillRule = style ? style->fillRule : 0;
        c.miterLimit = style ? style->miterLimit : 10.0;
        c.valid = true;
        return FT_Err_Ok;
    } catch (const std::bad_alloc &) {
        c.valid = false;
        return FT_Err_Out_Of_Memory;
    }
}

// Renders the window (x, y, width by height) of the plane of planeWidth by planeHeight that
// the outline covers, with 256 grey levels or in mono, row 0 at the outline's smallest y: the
// pixels the whole plane would have there.
FT_Error RenderOutlineWindow(FT_Outline *outline, int32_t planeWidth, int32_t planeHeight, int32_t x,
                             int32_t y, uint8_t *plane, int32_t bytesPerRow, int32_t width, int32_t height,
                             bool antiAlias)
{
    if (antiAlias)
        return RenderOutlineCoverageWindow(outline, planeWidth, planeHeight, x, y, width, height, plane,
                                           bytesPerRow);
    // FreeType's one-bit rasterizer never returns for some bitmaps wider or taller than 32767
    // pixels (32768 and 65535 among them): large planes go through it in tiles, the outline
    // moved by whole pixels for each.
    constexpr int32_t kTile = 16384;
    const int pitch = ((std::min(width, kTile) + 15) >> 3) & ~1;
    std::vector<unsigned char> bits(static_cast<size_t>(pitch) *
                                    static_cast<size_t>(std::min(height, kTile)));
    for (int32_t top = 0; top < height; top += kTile)
        for (int32_t left = 0; left < width; left += kTile) {
            const int32_t tileWidth = std::min(kTile, width - left),
                          tileHeight = std::min(kTile, height - top);
            FT_Bitmap bitmap{};
            bitmap.rows = static_cast<unsigned>(tileHeight);
            bitmap.width = static_cast<unsigned>(tileWidth);
            bitmap.pitch = -pitch;
            bitmap.buffer = bits.data();
            bitmap.num_grays = 2;
            bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
            std::fill(bits.begin(), bits.end(), 0);
            const FT_Pos dx = (FT_Pos{x} + left) * 64, dy = (FT_Pos{y} + top) * 64;
            FT_Outline_Translate(outline, -dx, -dy);
            FT_Error error = FT_Outline_Get_Bitmap(OsFreeTypeLibrary(), outline, &bitmap);
            FT_Outline_Translate(outline, dx, dy);
            if (error) return error;
            // With the upward pitch the buffer's first row is the tile's smallest y.
            for (int32_t row = 0; row < tileHeight; row++) {
                const unsigned char *from =
                    bits.data() + static_cast<size_t>(row) * static_cast<size_t>(pitch);
                uint8_t *to = plane + static_cast<ptrdiff_t>(top + row) * bytesPerRow + left;
                for (int32_t column = 0; column < tileWidth; column++)
                    to[column] = (from[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
            }
        }
    return FT_Err_Ok;
}

FT_Error RenderOutline(FT_Outline *outline, uint8_t *plane, int32_t bytesPerRow, int32_t width,
                       int32_t height, bool antiAlias)
{
    return RenderOutlineWindow(outline, width, height, 0, 0, plane, bytesPerRow, width, height, antiAlias);
}

bool PlaneFits(const uint8_t *plane, int32_t bytesPerRow, int32_t width, int32_t height)
{
    return plane && width > 0 && height > 0 && bytesPerRow >= width;
}

} // namespace

// ---- The eight operations ---------------------------------------------------------------

int32_t VectorGetPathExtents(VectorExtentsRequest *request)
{
    if (!request) return 0;
    Outline outline;
    const bool offset = request->xOffset != 0 || request->yOffset != 0;
    if (offset ? PathToOutline(request->path, request->style, request->lineWidth, request->xOffset,
                               request->yOffset, request->filled != 0, outline, nullptr)
               : CachedPathToOutline(request->path, request->style, request->lineWidth, request->filled != 0,
                                     outline))
        return 0;
    TransformOutline(&outline.outline, request->transform);
    FT_BBox box;
    if (BoundingBox(&outline.outline, &box)) return 0;
    request->minX = static_cast<double>(box.xMin) / 64.0;
    request->minY = static_cast<double>(box.yMin) / 64.0;
    request->maxX = static_cast<double>(box.xMax) / 64.0;
    request->maxY = static_cast<double>(box.yMax) / 64.0;
    return 1;
}

int32_t VectorDrawPath(VectorDrawRequest *request)
{
    if (!request) return 0;
    return VectorDrawPathWindow(request, 0, 0, request->plane, request->bytesPerRow, request->width,
                                request->height);
}

int32_t VectorDrawPathWindow(const VectorDrawRequest *request, int32_t x, int32_t y, uint8_t *window,
                             int32_t bytesPerRow, int32_t width, int32_t height)
{
    if (!request || !PlaneFits(window, bytesPerRow, width, height) || request->width < 1 ||
        request->height < 1 || x < 0 || y < 0 || x > request->width - width || y > request->height - height)
        return 0;
    // The box lands on the plane's corner whatever the offset, so the outline at offset 0
    // draws the same.
    Outline outline;
    if (CachedPathToOutline(request->path, request->style, request->lineWidth, request->filled != 0, outline))
        return 0;
    TransformOutline(&outline.outline, request->transform);
    FT_BBox box;
    if (BoundingBox(&outline.outline, &box)) return 0;
    FT_Outline_Translate(&outline.outline, -box.xMin, -box.yMin);
    try {
        const bool antiAlias = request->style && request->style->antiAlias;
        return RenderOutlineWindow(&outline.outline, request->width, request->height, x, y, window,
                                   bytesPerRow, width, height, antiAlias)
                   ? 0
                   : 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int32_t VectorTranslatePath(VectorTranslateRequest *request)
{
    if (!request || !request->path) return 0;
    const double dx = request->x, dy = request->y;
    unsigned char *p = static_cast<unsigned char *>(request->path);
    for (size_t size; (size = PathCommandSize(p)) != 0; p += size) {
        switch (ReadRecord<int32_t>(p)) {
        case VXPATH_MOVETO:
        case VXPATH_LINETO: {
            vxPathPoint r = ReadRecord<vxPathPoint>(p);
            if (r.relative) break;
            r.x += dx;
            r.y += dy;
            std::memcpy(p, &r, sizeof r);
            break;
        }
        case VXPATH_CURVETO: {
            vxPathCurve r = ReadRecord<vxPathCurve>(p);
            if (r.relative) break;
            r.x1 += dx, r.y1 += dy, r.x2 += dx, r.y2 += dy, r.x3 += dx, r.y3 += dy;
            std::memcpy(p, &r, sizeof r);
            break;
        }
        case VXPATH_ARC: {
            vxPathArc r = ReadRecord<vxPathArc>(p);
            r.centreX += dx;
            r.centreY += dy;
            std::memcpy(p, &r, sizeof r);
            break;
        }
        case VXPATH_BOX: {
            vxPathBox r = ReadRecord<vxPathBox>(p);
            r.x += dx;
            r.y += dy;
            std::memcpy(p, &r, sizeof r);
            break;
        }
        default:
            break;
        }
    }
    return 1;
}

int32_t VectorGetCurrentPoint(const void *path, const VectorEngineStyle *style, double *x, double *y)
{
    Outline outline;
    Point pen{0, 0};
    if (!x || !y || PathToOutline(path, style, 0, 0, 0, true, outline, &pen)) return 0;
    *x = pen.x;
    *y = pen.y;
    return 1;
}

vxVectorFont VectorCreateFont(void *face)
{
    if (!face) return 0;
    try {
        size_t index = 0;
        while (index < FaceTable.size() && FaceTable[index].face)
            index++;
        if (index == FaceTable.size()) FaceTable.emplace_back();
        FaceSlot &slot = FaceTable[index];
        slot.face = static_cast<FT_Face>(face);
        return static_cast<vxVectorFont>((uint64_t{slot.generation} << 32) | (index + 1));
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

void VectorFreeFont(vxVectorFont handle)
{
    if (!FaceOfHandle(handle)) return;
    FaceSlot &slot = FaceTable[(static_cast<uint64_t>(handle) & 0xFFFFFFFFu) - 1];
    slot.face = nullptr;
    slot.generation = (slot.generation + 1) & 0x7FFFFFFFu;
}

void *VectorOpenFont(const void *data, int32_t size)
{
    FT_Library library = OsFreeTypeLibrary();
    FT_Face face = nullptr;
    if (!library || !data || size <= 0 ||
        FT_New_Memory_Face(library, static_cast<const FT_Byte *>(data), size, 0, &face))
        return nullptr;
    return face;
}

void VectorCloseFont(void *face)
{
    if (face) FT_Done_Face(static_cast<FT_Face>(face));
}

PluginInfo *BuiltinVectorEngine()
{
    static PluginInfo engine{};
    if (!engine.vector.GetPathExtents) {
        engine.capabilities = PLUGINCAPS_VECTOR;
        engine.extensions[5] = 1;
        engine.vector.GetPathExtents = reinterpret_cast<vxFunction>(&VectorGetPathExtents);
        engine.vector.DrawPath = reinterpret_cast<vxFunction>(&VectorDrawPath);
        engine.vector.TranslatePath = reinterpret_cast<vxFunction>(&VectorTranslatePath);
        engine.vector.GetCurrentPoint = reinterpret_cast<vxFunction>(&VectorGetCurrentPoint);
        engine.vector.CreateVectorFont = reinterpret_cast<vxFunction>(&VectorCreateFont);
        engine.vector.FreeVectorFont = reinterpret_cast<vxFunction>(&VectorFreeFont);
        engine.vector.OpenFont = reinterpret_cast<vxFunction>(&VectorOpenFont);
        engine.vector.CloseFont = reinterpret_cast<vxFunction>(&VectorCloseFont);
    }
    return &engine;
}

// ---- Curved shapes ------------------------------------------------------------------------

namespace
{

// The shape's outline: a rounded box or an elliptic arc in shape form, grown on every side;
// stroked with round caps and joins unless filled; the transform applied.
FT_Error BuildShapeOutline(const ShapeRasterRequest &r, int32_t start, int32_t end, bool clockwise,
                           bool filled, Outline &out)
{
    try {
        Stroker stroker;
        FT_Error error = stroker.Make();
        if (error) return error;
        const double grow = r.grow;
        if (r.kind == OBJ_BOX) {
            Point pen{};
            error = AddRoundedBox(&stroker.s, 0, 0, r.width + 2 * grow, r.height + 2 * grow, r.corners, &pen);
        } else {
            const Ellipse e{grow + r.radiusX, grow + r.radiusY, r.radiusX + grow, r.radiusY + grow};
            bool first = true;
            ArcResult arc{};
            error = AddEllipticArc(&stroker.s, e, start, end, true, clockwise, &first, false, &arc);
        }
        if (!error) error = StrokerEndSubPathWithMode(&stroker.s, false);
        if (!error) error = ExportCollected(stroker.s, out);
        if (error) return error;
        const double *m = r.transform ? &r.transform->xx : nullptr;
        if (!filled) {
            TransformOutline(&out.outline, m);
            return StrokeOutline(stroker.s.stroker, out, r.lineWidth, FT_STROKER_LINECAP_ROUND,
                                 FT_STROKER_LINEJOIN_ROUND, 0x10000, false);
        }
        TransformOutline(&out.outline, m);
        return FT_Err_Ok;
    } catch (const std::bad_alloc &) {
        return FT_Err_Out_Of_Memory;
    }
}

FT_Pos FloorPixels(FT_Pos v)
{
    return v >= 0 ? v / 64 : -((-v + 63) / 64);
}

FT_Pos CeilPixels(FT_Pos v)
{
    return -FloorPixels(-v);
}

} // namespace

int RasterizeShape(ShapeRasterRequest *request)
{
    if (!request || !OsFreeTypeLibrary()) return 0;
    ShapeRasterRequest &r = *request;
    int32_t start = r.startAngle, end = r.endAngle;
    bool clockwise = r.clockwise != 0;
    if (r.kind == OBJ_ARC && ((!clockwise && start < end) || (clockwise && end < start))) {
        std::swap(start, end);
        clockwise = !clockwise;
    }
    FT_Vector origin{0, 0};
    bool haveOrigin = false;
    if (r.kind == OBJ_ARC && !(start == 0 && end == 360)) {
        // An arc sits where it would in its whole ellipse.
        Outline whole;
        FT_BBox box;
        if (BuildShapeOutline(r, 0, 360, true, true, whole) || BoundingBox(&whole.outline, &box)) return 0;
        origin = FT_Vector{box.xMin, box.yMin};
        haveOrigin = true;
    }
    Outline outline;
    FT_BBox box;
    if (BuildShapeOutline(r, start, end, clockwise, r.filled != 0, outline) ||
        BoundingBox(&outline.outline, &box))
        return 0;
    if (!haveOrigin) origin = FT_Vector{box.xMin, box.yMin};
    FT_Outline_Translate(&outline.outline, -origin.x, -origin.y);
    if (!r.plane) {
        if (BoundingBox(&outline.outline, &box)) return 0;
        // The plane starts at the origin: an arc placed in its whole ellipse's box needs the
        // room from there, not just its own box's.
        r.resultWidth =
            static_cast<int32_t>(CeilPixels(box.xMax) - FloorPixels(std::min<FT_Pos>(box.xMin, 0)));
        r.resultHeight =
            static_cast<int32_t>(CeilPixels(box.yMax) - FloorPixels(std::min<FT_Pos>(box.yMin, 0)));
        return 1;
    }
    if (r.windowWidth > 0 || r.windowHeight > 0) {
        // Only the window of the plane, with the pixels the whole plane has there.
        if (!PlaneFits(r.plane, r.bytesPerRow, r.windowWidth, r.windowHeight) || r.resultWidth < 1 ||
            r.resultHeight < 1 || r.windowX < 0 || r.windowY < 0 ||
            r.windowX > r.resultWidth - r.windowWidth || r.windowY > r.resultHeight - r.windowHeight)
            return 0;
        return RenderOutlineWindow(&outline.outline, r.resultWidth, r.resultHeight, r.windowX, r.windowY,
                                   r.plane, r.bytesPerRow, r.windowWidth, r.windowHeight, true)
                   ? 0
                   : 1;
    }
    if (!PlaneFits(r.plane, r.bytesPerRow, r.resultWidth, r.resultHeight)) return 0;
    return RenderOutline(&outline.outline, r.plane, r.bytesPerRow, r.resultWidth, r.resultHeight, true) ? 0
                                                                                                        : 1;
}
