// Sub-paths closed or left open when they end, and outlines appended to a stroker, on the
// public interface of FreeType's stroker.
#include "text/vector/vector_stroker.h"

#include FT_ERRORS_H
#include FT_OUTLINE_H

#include <cstring>
#include <new>

namespace
{

// Queues one segment of the current sub-path for StrokerEndSubPathWithMode. The kind doubles as
// the number of points used, so a segment's end is p[kind - 1], and Collect counts points by
// summing kinds.
FT_Error Add(VectorStroker *s, int kind, const FT_Vector *a, const FT_Vector *b, const FT_Vector *c)
{
    if (!s || !s->stroker) return FT_Err_Invalid_Argument;
    if (!s->begun) return FT_Err_Invalid_Outline;
    // Entries a shorter segment does not use repeat its first point, so p is always filled;
    // readers stop at kind.
    VectorStroker::Segment segment{kind, {*a, b ? *b : *a, c ? *c : *a}};
    try {
        s->segments.push_back(segment);
    } catch (const std::bad_alloc &) {
        // No exception leaves through this interface; running out of memory becomes a FreeType
        // error code, and the failed push_back leaves the queue as it was.
        return FT_Err_Out_Of_Memory;
    }
    return FT_Err_Ok;
}

FT_Vector Middle(const FT_Vector &a, const FT_Vector &b)
{
    // The division truncates toward zero: 3 and 4 give 3, -3 and -4 give -3.
    return FT_Vector{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The sub-path as one more contour of the collected outline. A closed one ends on its start,
// so that a stroke that treats every contour as open still draws its closing edge.
FT_Error Collect(VectorStroker *s, bool open)
{
    // The queue must not be empty here; StrokerEndSubPathWithMode returns before calling when it
    // is.
    const VectorStroker::Segment &last = s->segments.back();
    const FT_Vector &end = last.p[last.kind - 1];
    // The comparison is exact, so a closed sub-path already back on its start gets no second copy
    // of that point.
    const bool closing = !open && (end.x != s->start.x || end.y != s->start.y);
    // One point for the start and one for the closing edge, if any. A closed line plus conic
    // ending elsewhere than its start takes 2 + 1 + 2 = 5 points.
    size_t count = closing ? 2 : 1;
    for (const VectorStroker::Segment &g : s->segments)
        count += size_t(g.kind);
    // Checked before anything is appended, so a refused sub-path leaves the collected arrays
    // unchanged. It also keeps the contour ends within a short.
    if (s->points.size() + count > 32767) return FT_Err_Array_Too_Large;
    try {
        s->points.push_back(s->start);
        s->tags.push_back(FT_CURVE_TAG_ON);
        static const char conic[] = {FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON};
        static const char cubic[] = {FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON};
        for (const VectorStroker::Segment &g : s->segments) {
            // A line shares the conic table from its second entry, which is the on-curve tag of
            // its single end point.
            const char *tags = g.kind == 1 ? conic + 1 : g.kind == 2 ? conic : cubic;
            for (int i = 0; i < g.kind; i++) {
                s->points.push_back(g.p[i]);
                s->tags.push_back(tags[i]);
            }
        }
        if (closing) {
            s->points.push_back(s->start);
            s->tags.push_back(FT_CURVE_TAG_ON);
        }
        // Contour ends are inclusive point indices, as FT_Outline expects, hence the minus one.
        s->contours.push_back(static_cast<short>(s->points.size() - 1));
    } catch (const std::bad_alloc &) {
        return FT_Err_Out_Of_Memory;
    }
    s->segments.clear();
    return FT_Err_Ok;
}

} // namespace

FT_Error StrokerExportCollected(const VectorStroker *s, FT_Library library, FT_Outline *outline)
{
    // FreeType allocates the arrays of the outline here, so the caller releases them with
    // FT_Outline_Done.
    FT_Error error = FT_Outline_New(library, static_cast<FT_UInt>(s->points.size()),
                                    static_cast<FT_Int>(s->contours.size()), outline);
    if (error) return error;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s->points.empty()) {
        std::memcpy(outline->points, s->points.data(), s->points.size() * sizeof(FT_Vector));
        std::memcpy(outline->tags, s->tags.data(), s->tags.size());
    }
    if (!s->contours.empty())
        std::memcpy(outline->contours, s->contours.data(), s->contours.size() * sizeof(short));
    return FT_Err_Ok;
}

FT_Error StrokerBeginOpenSubPath(VectorStroker *s, const FT_Vector *point)
{
    if (!s || !s->stroker || !point) return FT_Err_Invalid_Argument;
    s->segments.clear();
    s->start = *point;
    // Segments are accepted from here until the sub-path ends; without this flag Add returns
    // FT_Err_Invalid_Outline.
    s->begun = true;
    return FT_Err_Ok;
}

FT_Error StrokerLineTo(VectorStroker *s, const FT_Vector *to)
{
    return Add(s, 1, to, nullptr, nullptr);
}

FT_Error StrokerConicTo(VectorStroker *s, const FT_Vector *control, const FT_Vector *to)
{
    return Add(s, 2, control, to, nullptr);
}

FT_Error StrokerCubicTo(VectorStroker *s, const FT_Vector *control1, const FT_Vector *control2,
                        const FT_Vector *to)
{
    return Add(s, 3, control1, control2, to);
}

FT_Error StrokerEndSubPathWithMode(VectorStroker *s, bool open)
{
    if (!s || !s->stroker) return FT_Err_Invalid_Argument;
    // Ending twice, or without a beginning, is a successful no-op.
    if (!s->begun) return FT_Err_Ok;
    s->begun = false;
    if (s->segments.empty()) return FT_Err_Ok;
    if (s->collect) return Collect(s, open);
    // The open flag has to be given to FreeType before the first segment, which is why the
    // segments waited in the queue until now.
    FT_Error error = FT_Stroker_BeginSubPath(s->stroker, &s->start, open);
    for (size_t i = 0; !error && i < s->segments.size(); i++) {
        VectorStroker::Segment &g = s->segments[i];
        if (g.kind == 1)
            error = FT_Stroker_LineTo(s->stroker, &g.p[0]);
        else if (g.kind == 2)
            error = FT_Stroker_ConicTo(s->stroker, &g.p[0], &g.p[1]);
        else
            error = FT_Stroker_CubicTo(s->stroker, &g.p[0], &g.p[1], &g.p[2]);
    }
    // The sub-path is finished in the stroker only when every segment was accepted; the first
    // error stops the replay.
    if (!error) error = FT_Stroker_EndSubPath(s->stroker);
    // Cleared after a failure too, so that a failed sub-path is not replayed with a later one.
    s->segments.clear();
    return error;
}

// The contour walk of FT_Stroker_ParseOutline, without its rewind.
FT_Error StrokerAppendOutline(VectorStroker *s, const FT_Outline *outline, bool open)
{
    if (!s || !s->stroker || !outline) return FT_Err_Invalid_Argument;
    int first = 0;
    for (int n = 0; n < outline->n_contours; n++) {
        const int last = outline->contours[n];
        // Contour ends must rise and stay inside the point array; this also refuses an empty
        // contour. Contours before a bad one have already been handed on.
        if (last < first || last >= outline->n_points) return FT_Err_Invalid_Outline;
        const FT_Vector *points = outline->points;
        const unsigned char *tags = reinterpret_cast<const unsigned char *>(outline->tags);
        FT_Vector vStart = points[first];
        int i = first;
        int limit = last;
        int tag = FT_CURVE_TAG(tags[first]);
        // The tag is the low two bits, so 3 is the one value that is neither on-curve, conic nor
        // cubic. A contour may not start on a cubic control point either.
        if (tag == FT_CURVE_TAG_CUBIC || tag == 3) return FT_Err_Invalid_Outline;
        if (tag == FT_CURVE_TAG_CONIC) {
            // A contour that starts off-curve starts at its last point when that one is on
            // the curve, else halfway between the two.
            if (FT_CURVE_TAG(tags[last]) == FT_CURVE_TAG_ON) {
                vStart = points[last];
                // The last point now serves as the start, so the walk must stop before it.
                limit--;
            } else {
                // Two off-curve ends at (0, 0) and (4, 2) start the contour at (2, 1). The last
                // point stays within the limit, since it is still a control point of the closing
                // curve.
                vStart = Middle(points[first], points[last]);
            }
            // The loop steps forward before it reads, so stepping back makes it read the first
            // point as a control point.
            i--;
        }
        FT_Error error = StrokerBeginOpenSubPath(s, &vStart);
        bool closedOnStart = false;
        while (!error && !closedOnStart && i < limit) {
            i++;
            tag = FT_CURVE_TAG(tags[i]);
            if (tag == FT_CURVE_TAG_ON) {
                error = StrokerLineTo(s, &points[i]);
            } else if (tag == FT_CURVE_TAG_CONIC) {
                FT_Vector control = points[i];
                for (;;) {
                    // The contour ran out after a control point, so this curve returns to the
                    // start and the walk is over.
                    if (i >= limit) {
                        error = StrokerConicTo(s, &control, &vStart);
                        closedOnStart = true;
                        break;
                    }
                    i++;
                    tag = FT_CURVE_TAG(tags[i]);
                    if (tag == FT_CURVE_TAG_ON) {
                        error = StrokerConicTo(s, &control, &points[i]);
                        break;
                    }
                    if (tag != FT_CURVE_TAG_CONIC) return FT_Err_Invalid_Outline;
                    // Two conic control points in a row imply an on-curve point halfway: (0, 0)
                    // and (4, 6) split the curve at (2, 3), and the second control point begins
                    // the next piece.
                    const FT_Vector middle = Middle(control, points[i]);
                    error = StrokerConicTo(s, &control, &middle);
                    if (error) break;
                    control = points[i];
                }
            } else if (tag == FT_CURVE_TAG_CUBIC) {
                // Cubic control points come in pairs, both inside the contour.
                if (i + 1 > limit || FT_CURVE_TAG(tags[i + 1]) != FT_CURVE_TAG_CUBIC)
                    return FT_Err_Invalid_Outline;
                const FT_Vector &c1 = points[i];
                const FT_Vector &c2 = points[i + 1];
                // Moves to the curve's end point. With the start at index 0 and control points at
                // 1 and 2 as the last ones, i becomes 3, past the limit, and the curve ends on the
                // start.
                i += 2;
                if (i <= limit) {
                    error = StrokerCubicTo(s, &c1, &c2, &points[i]);
                } else {
                    error = StrokerCubicTo(s, &c1, &c2, &vStart);
                    closedOnStart = true;
                }
            } else {
                return FT_Err_Invalid_Outline;
            }
        }
        if (!error) error = StrokerEndSubPathWithMode(s, open);
        if (error) return error;
        first = last + 1;
    }
    return FT_Err_Ok;
}
