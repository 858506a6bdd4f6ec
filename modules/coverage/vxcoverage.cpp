// The coverage module: polygon fills, outlines and lines into 8-bit planes drawn with
// OpenCV's drawing functions, behind the plain C table of text/draw/coverage_module.h.
// No exception leaves this file.
#include "text/draw/coverage_module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <vector>

namespace
{

// Draws shapes of value 255 straight into a caller's 8-bit plane. FillPoly, Polylines and Line
// first check the plane, the coordinates and the modes, then wrap the caller's memory in a cv::Mat
// and let OpenCV draw there, so nothing has to be copied back. They return 0 when drawn and -1
// when an argument is refused or the library throws. A host reaches them through the constant
// table that vxCoverageModule returns.
bool PlaneValid(const vxCoveragePlane *plane)
{
    return plane && plane->pixels && plane->width > 0 && plane->height > 0 &&
           plane->bytesPerRow >= plane->width;
}

bool LineTypeValid(int32_t lineType)
{
    return lineType == VX_COVERAGE_LINE_8 || lineType == VX_COVERAGE_LINE_AA;
}

bool CoordinateValid(int32_t value)
{
    return value >= -VX_COVERAGE_MAX_COORDINATE && value <= VX_COVERAGE_MAX_COORDINATE;
}

// Runs over the whole list before any drawing starts, so one bad coordinate refuses the shape and
// leaves the plane untouched. Points outside the plane pass if they keep to the coordinate limit;
// the library clips them.
bool PointsValid(const vxCoveragePoint *points, int32_t count)
{
    if (!points || count < 1) return false;
    for (int32_t i = 0; i < count; i++)
        if (!CoordinateValid(points[i].x) || !CoordinateValid(points[i].y)) return false;
    return true;
}

// The Mat borrows the pixels and neither copies nor frees them, so it must not outlive the plane.
// Passing the row pitch keeps padding bytes after width out of the drawing.
cv::Mat Wrap(const vxCoveragePlane *plane)
{
    return cv::Mat(plane->height, plane->width, CV_8UC1, plane->pixels,
                   static_cast<size_t>(plane->bytesPerRow));
}

std::vector<cv::Point> Points(const vxCoveragePoint *points, int32_t count)
{
    std::vector<cv::Point> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
        out[static_cast<size_t>(i)] = cv::Point(points[i].x, points[i].y);
    return out;
}

int FillPoly(const vxCoveragePlane *plane, const vxCoveragePoint *points, int32_t count, int32_t lineType)
{
    if (!PlaneValid(plane) || !PointsValid(points, count) || !LineTypeValid(lineType)) return -1;
    try {
        cv::Mat image = Wrap(plane);
        std::vector<std::vector<cv::Point>> polygons{Points(points, count)};
        cv::fillPoly(image, polygons, cv::Scalar(255), lineType);
        return 0;
    } catch (...) {
        return -1;
    }
}

int Polylines(const vxCoveragePlane *plane, const vxCoveragePoint *points, int32_t count, int32_t closed,
              int32_t thickness, int32_t lineType)
{
    if (!PlaneValid(plane) || !PointsValid(points, count) || !LineTypeValid(lineType) || thickness < 1 ||
        thickness > VX_COVERAGE_MAX_THICKNESS)
        return -1;
    try {
        cv::Mat image = Wrap(plane);
        std::vector<std::vector<cv::Point>> lines{Points(points, count)};
        cv::polylines(image, lines, closed != 0, cv::Scalar(255), thickness, lineType);
        return 0;
    } catch (...) {
        return -1;
    }
}

int Line(const vxCoveragePlane *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
         int32_t lineType)
{
    if (!PlaneValid(plane) || !LineTypeValid(lineType) || thickness < 1 ||
        thickness > VX_COVERAGE_MAX_THICKNESS || !CoordinateValid(x1) || !CoordinateValid(y1) ||
        !CoordinateValid(x2) || !CoordinateValid(y2))
        return -1;
    try {
        cv::Mat image = Wrap(plane);
        cv::line(image, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), thickness, lineType);
        return 0;
    } catch (...) {
        return -1;
    }
}

// Entries match the header's struct by position. Members after Line become null through the short
// initializer, so a caller has to test them before calling.
const vxCoverageOps Operations = {VX_COVERAGE_MODULE_VERSION, FillPoly, Polylines, Line};

} // namespace

extern "C" __attribute__((visibility("default"))) const vxCoverageOps *vxCoverageModule(void)
{
    return &Operations;
}
