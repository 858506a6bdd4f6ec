// FreeType's stroker with sub-paths whose open or closed form is chosen when they end, and
// outlines appended without rewinding it, so that several outlines' borders accumulate.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <vector>

// The stroker and the sub-path being built: its points are kept until it ends and then
// replayed into FT_Stroker_BeginSubPath with the open flag chosen at its end. With collect
// set, ended sub-paths become contours of the path itself instead (points, tags, contours
// as in an FT_Outline; a closed one ends on its start): FreeType's own radius-0 export of an open
// sub-path runs there and back, which fills nothing, and drops a final point that meets the
// start, which an open stroke needs.
struct VectorStroker {
    FT_Stroker stroker = nullptr;
    bool collect = false;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    struct Segment {
        int kind; // 1 line, 2 conic, 3 cubic
        FT_Vector p[3];
    };
    std::vector<Segment> segments;
    FT_Vector start{};
    bool begun = false;
};

// Begins a sub-path at the point; one still being built is dropped.
FT_Error StrokerBeginOpenSubPath(VectorStroker *s, const FT_Vector *point);
FT_Error StrokerLineTo(VectorStroker *s, const FT_Vector *to);
FT_Error StrokerConicTo(VectorStroker *s, const FT_Vector *control, const FT_Vector *to);
FT_Error StrokerCubicTo(VectorStroker *s, const FT_Vector *control1, const FT_Vector *control2,
                        const FT_Vector *to);
// Ends the sub-path as open (caps at both ends) or closed (a line back to its start and a
// join there). A sub-path without segments leaves nothing. Collected contours beyond
// FreeType's 32,767 points give FT_Err_Array_Too_Large.
FT_Error StrokerEndSubPathWithMode(VectorStroker *s, bool open);
// Every contour of the outline as a sub-path of the given form. 6 (invalid argument) without
// a stroker or outline, 20 (invalid outline) for a misplaced cubic point or a bad tag.
FT_Error StrokerAppendOutline(VectorStroker *s, const FT_Outline *outline, bool open);
// The collected contours as a new outline.
FT_Error StrokerExportCollected(const VectorStroker *s, FT_Library library, FT_Outline *outline);
