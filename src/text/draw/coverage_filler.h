// The polygon filler of line-based shapes and lines: filled polygons, outlines of a width
// and lines of a thickness drawn into 8-bit coverage planes, with hard 8-connected or
// anti-aliased edges. The drawing is done by the coverage module beside the player, opened
// on first use.
#pragma once

#include "common/error_code.h"
#include "text/draw/coverage_module.h"
#include "text/draw/draw_style.h"

#include <cstdint>

enum : int { COVERAGE_LINE_8 = VX_COVERAGE_LINE_8, COVERAGE_LINE_AA = VX_COVERAGE_LINE_AA };

// The widest line or outline the filler draws.
constexpr int kCoverageMaxThickness = VX_COVERAGE_MAX_THICKNESS;

struct CoveragePlane {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
};

// 0 when the module can draw; ERR_OPENLIB when it cannot be opened (missing beside the
// player, or built for another table version). Tried once per run.
ErrorCode CoverageFillerReady();

// Each returns 0, ERR_OPENLIB without the module, ERR_WRONGUSAGE for an empty plane, no
// points, a thickness outside 1..kCoverageMaxThickness or a coordinate beyond what the
// module takes, and ERR_MEM when drawing failed inside.
ErrorCode CoverageFillPoly(const CoveragePlane &plane, const IntPoint *points, int count, int lineType);
ErrorCode CoveragePolylines(const CoveragePlane &plane, const IntPoint *points, int count, int closed,
                            int thickness, int lineType);
ErrorCode CoverageLine(const CoveragePlane &plane, int x1, int y1, int x2, int y2, int thickness,
                       int lineType);

// CoveragePolylines with 8-connected edges and a thickness of 2 or more on a plane of
// planeWidth by planeHeight of which only the window (its top left at x, y of that plane, its
// size the window plane's) is drawn: the pixels the whole plane would get there.
ErrorCode CoveragePolylinesWindow(const CoveragePlane &window, int x, int y, int planeWidth, int planeHeight,
                                  const IntPoint *points, int count, int closed, int thickness);

// Opens the module file at path: its table, or none when it cannot be opened, lacks the
// entry or has another version. The handle stays open for the run.
const vxCoverageOps *OpenCoverageModule(const char *path);
