// Coverage of shapes: polygons, outlines and lines filled through the coverage filler and
// plotted by the pen into a bitmap and its mask or alpha channel, and the curved shapes'
// coverage planes from the vector engine.
#include "text/draw/shape_renderer.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/draw/pens.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/object_types.h"
#include "text/draw/coverage_filler.h"
#include "text/vector/vector_engine.h"

#include <algorithm>

namespace
{

// Turns a SpanJob into pixels by way of a byte plane of coverage. FillShapeSpans locks the target,
// loads a PenState from the job, has the filler write coverage into a temporary plane and then
// plots that plane through the pen, or through PlotPlanesOnly when there is no colour bitmap. Thin
// lines into a bitmap skip the plane, and hard-edged outlines under a window get a plane of just
// the visible part. Curved shapes take another path: MeasureShapeCoverage gives the plane's size,
// and RenderShapeCoverage then fills a plane that its caller owns.
uint8_t *PlaneData(BitMap *plane, int dataAttribute, int bprAttribute, int32_t *bytesPerRow)
{
    if (!plane) return nullptr;
    *bytesPerRow = static_cast<int32_t>(QueryBitMapAttr(plane, bprAttribute));
    return reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, dataAttribute));
}

bool InsideClip(const SpanJob &job, int64_t x, int64_t y)
{
    if (!job.clip) return true;
    // The subtraction is done in 64 bits, so a far-off position cannot wrap round into the clip
    // rectangle.
    const int64_t cx = x - job.clipX, cy = y - job.clipY;
    if (cx < 0 || cy < 0 || cx >= job.clipWidth || cy >= job.clipHeight) return false;
    // Mask bits run from the most significant down: cx = 10 reads byte 1 and tests 0x80 >> 2 =
    // 0x20. Without a clip mask the rectangle alone decides.
    return !job.clipMask || (job.clipMask[cy * job.clipMaskBytesPerRow + (cx >> 3)] & (0x80 >> (cx & 7)));
}

// Without a colour bitmap the coverage goes into the mask or alpha channel alone.
void PlotPlanesOnly(const SpanJob &job, const PenState &pen, const uint8_t *coverage, int width, int height,
                    int bytesPerRow, int limitWidth, int limitHeight)
{
    // Pixels with zero coverage are skipped, so the mask and alpha around the shape keep their old
    // content.
    for (int i = 0; i < height; i++)
        for (int j = 0; j < width; j++) {
            const int c = coverage[int64_t{i} * bytesPerRow + j];
            const int64_t x = int64_t{job.x} + j, y = int64_t{job.y} + i;
            if (!c || x < 0 || y < 0 || x >= limitWidth || y >= limitHeight || !InsideClip(job, x, y))
                continue;
            if (pen.mask) {
                // A mask has one bit for a pixel, so even the faintest coverage acts on the whole
                // bit. MASKAND leaves the bit as it is.
                uint8_t &byte = pen.mask[y * pen.maskBytesPerRow + (x >> 3)];
                const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
                if (pen.maskMode == MASKINVISIBLE)
                    byte = static_cast<uint8_t>(byte & ~bit);
                else if (pen.maskMode == MASKXOR)
                    byte ^= bit;
                else if (pen.maskMode != MASKAND)
                    byte |= bit;
            }
            // The alpha byte is replaced, not blended with the old one. With anti-aliasing,
            // coverage 128 at a pen alpha of 200 stores 128 * 200 / 255 = 100; without it the
            // pen's full value is stored.
            if (pen.alpha)
                pen.alpha[y * pen.alphaBytesPerRow + x] =
                    static_cast<uint8_t>(job.antiAlias ? c * pen.penAlpha / 255 : pen.coverage);
        }
}

} // namespace

ErrorCode FillShapeSpans(const SpanJob &job)
{
    // An empty job counts as success, so callers need not filter out shapes of no size.
    if (job.width < 1 || job.height < 1 || !job.points || job.count < 1) return 0;
    PenState pen{};
    BitMapLock lock{}, texture{};
    // The first target present, in the order bitmap, mask, alpha, sets the plotting limits for the
    // others as well.
    BitMap *sized = job.bitmap ? job.bitmap : job.mask ? job.mask : job.alpha;
    if (!sized) return 0;
    const int limitWidth = sized->width, limitHeight = sized->height;
    if (job.bitmap) {
        // Nothing is locked yet when this fails, so the return needs no unlock.
        if (!LockBitMapPixels(job.bitmap, 0, &lock)) return ERR_BITMAP;
        pen.pixels = lock.pixels;
        pen.rowLength = lock.rowLength;
        pen.bytesPerPixel = lock.bytesPerPixel;
        pen.pixelFormat = lock.pixelFormat;
        // A fill image that cannot be locked is not an error: pen.texture stays null and the job
        // goes on without it.
        if (job.fillImage && LockBitMapPixels(job.fillImage, BMLOCK_READ, &texture)) {
            pen.texture = texture.pixels;
            pen.textureRowLength = texture.rowLength;
        }
    }
    pen.mask = PlaneData(job.mask, BMATTR_MASK_DATA, BMATTR_MASK_BPR, &pen.maskBytesPerRow);
    pen.alpha = PlaneData(job.alpha, BMATTR_ALPHA_DATA, BMATTR_ALPHA_BPR, &pen.alphaBytesPerRow);
    pen.maskMode = job.maskMode;
    pen.colourARGB = job.colour & 0xFFFFFF;
    pen.colourPixel = job.bitmap ? ARGBToPixelFormat(pen.colourARGB, pen.pixelFormat, 0) : 0;
    pen.red = int32_t(job.colour >> 16 & 0xFF), pen.green = int32_t(job.colour >> 8 & 0xFF);
    pen.blue = int32_t(job.colour & 0xFF);
    // Transparency becomes opacity here: 55 gives 200, and values outside 0 to 255 are clamped
    // first. The top byte of job.colour plays no part.
    pen.coverage = pen.penAlpha = 255 - std::clamp(job.transparency, 0, 255);
    pen.thickness = 1;
    pen.clip = job.clip, pen.clipX = job.clipX, pen.clipY = job.clipY;
    pen.clipWidth = job.clipWidth, pen.clipHeight = job.clipHeight;
    pen.clipMask = job.clipMask, pen.clipMaskBytesPerRow = job.clipMaskBytesPerRow;
    pen.width = limitWidth, pen.height = limitHeight;
    // Each return from here on has to call this first, or the bitmap and the texture stay locked.
    // A set pen.texture is the sign that the texture's lock succeeded.
    auto unlock = [&] {
        if (pen.texture) UnlockBitMapPixels(&texture);
        if (job.bitmap) UnlockBitMapPixels(&lock);
    };

    // The pen draws such a line directly into the bitmap. A job with one point has both ends on
    // it.
    if (job.line && job.thickness <= 1 && job.bitmap) {
        const IntPoint a = job.points[0], b = job.count > 1 ? job.points[1] : job.points[0];
        if (job.antiAlias)
            PenAntiAliasLine(&pen, job.x + a.x, job.y + a.y, job.x + b.x, job.y + b.y);
        else
            PenThickLine(&pen, job.x + a.x, job.y + a.y, job.x + b.x, job.y + b.y);
        unlock();
        return 0;
    }

    // Anti-aliased jobs and plain fills do not qualify and take the full plane further down.
    if (job.windowWidth > 0 && !job.antiAlias && (job.line ? job.thickness > 1 : job.outlineWidth > 1)) {
        // Only the coverage under the window: the outline's (or the thick line's) plane is
        // job.width by job.height about the points, placed at job.x, job.y of the whole bitmap.
        const int64_t x0 = std::clamp<int64_t>(int64_t{job.windowX} - job.x, 0, job.width);
        const int64_t y0 = std::clamp<int64_t>(int64_t{job.windowY} - job.y, 0, job.height);
        const int64_t x1 = std::clamp<int64_t>(int64_t{job.windowX} + job.windowWidth - job.x, 0, job.width);
        const int64_t y1 =
            std::clamp<int64_t>(int64_t{job.windowY} + job.windowHeight - job.y, 0, job.height);
        if (x1 <= x0 || y1 <= y0) {
            unlock();
            return 0;
        }
        // The plane's size follows the window, not the shape. With job.x = -5000, width 20000 and
        // a window 640 wide at 0, x0 is 5000 and x1 is 5640, so w is 640.
        const int w = int(x1 - x0), h = int(y1 - y0);
        const CoveragePlane window{static_cast<uint8_t *>(MemAlloc(size_t(w) * size_t(h), 1)), w, h, w};
        if (!window.pixels) {
            unlock();
            return ERR_MEM;
        }
        // A thick line is the open outline of its two ends.
        const IntPoint ends[2] = {job.points[0], job.count > 1 ? job.points[1] : job.points[0]};
        ErrorCode code = job.line ? CoveragePolylinesWindow(window, int(x0), int(y0), job.width, job.height,
                                                            ends, 2, 0, job.thickness)
                                  : CoveragePolylinesWindow(window, int(x0), int(y0), job.width, job.height,
                                                            job.points, job.count, 1, job.outlineWidth);
        // Plot positions count from the window's corner; in the example above plotX is -5000 +
        // 5000 - 0 = 0.
        const int plotX = int(job.x + x0 - job.windowX), plotY = int(job.y + y0 - job.windowY);
        if (!code) {
            if (job.bitmap)
                PenPlotCoverage(window.pixels, plotX, plotY, &pen, w, h, w, 1);
            else {
                // PlotPlanesOnly takes its position from the job, so a copy carries the window's
                // position and the caller's job stays unchanged.
                SpanJob at = job;
                at.x = plotX, at.y = plotY;
                PlotPlanesOnly(at, pen, window.pixels, w, h, w, limitWidth, limitHeight);
            }
        }
        MemFree(window.pixels);
        unlock();
        return code;
    }
    const CoveragePlane plane{static_cast<uint8_t *>(MemAlloc(size_t(job.width) * size_t(job.height), 1)),
                              job.width, job.height, job.width};
    if (!plane.pixels) {
        unlock();
        return ERR_MEM;
    }
    const int type = job.antiAlias ? COVERAGE_LINE_AA : COVERAGE_LINE_8;
    ErrorCode code = 0;
    // Thin lines also arrive here when there is no colour bitmap, hence the minimum thickness of
    // 1. For other shapes an outline width above 0 wins over filling.
    if (job.line) {
        const IntPoint a = job.points[0], b = job.count > 1 ? job.points[1] : job.points[0];
        code = CoverageLine(plane, a.x, a.y, b.x, b.y, std::max(1, job.thickness), type);
    } else if (job.outlineWidth > 0) {
        code = CoveragePolylines(plane, job.points, job.count, 1, job.outlineWidth, type);
    } else {
        code = CoverageFillPoly(plane, job.points, job.count, type);
    }
    // Coverage is plotted only when the filler succeeded, but the plane is freed and the locks
    // released either way.
    if (!code) {
        if (job.bitmap)
            PenPlotCoverage(plane.pixels, job.x, job.y, &pen, plane.width, plane.height, plane.bytesPerRow,
                            job.antiAlias ? 0 : 1);
        else
            PlotPlanesOnly(job, pen, plane.pixels, plane.width, plane.height, plane.bytesPerRow, limitWidth,
                           limitHeight);
    }
    MemFree(plane.pixels);
    unlock();
    return code;
}

namespace
{

// Both measuring and rendering build their request here, so that the two agree on the geometry.
// The matrix is passed as a pointer into the shape request, which must outlive the result. Whether
// the shape is filled comes from fillStyle in the request itself, so that field has to be set
// beforehand, as ComputeShapeLayout does.
ShapeRasterRequest RasterRequest(const ShapeRequest *r, int grow)
{
    ShapeRasterRequest raster{};
    raster.kind = r->kind;
    raster.radiusX = r->radiusX, raster.radiusY = r->radiusY;
    raster.startAngle = r->startAngle, raster.endAngle = r->endAngle;
    raster.width = r->width, raster.height = r->height;
    raster.clockwise = r->clockwise;
    raster.grow = grow;
    raster.transform = r->transform ? &r->transform->matrix : nullptr;
    raster.corners = r->corners;
    raster.filled = r->fillStyle != FILLNONE;
    raster.lineWidth = r->style ? r->style->lineWidth : 1;
    return raster;
}

} // namespace

void MeasureShapeCoverage(const ShapeRequest *request, int grow, int *width, int *height)
{
    ShapeRasterRequest raster = RasterRequest(request, grow);
    // An arc is drawn where it lies in its whole ellipse, so the plane holds the ellipse.
    if (raster.kind == OBJ_ARC) raster.startAngle = 0, raster.endAngle = 360;
    // A failed measurement gives a plane of 1 by 1, so callers do not receive a zero or negative
    // size.
    if (!RasterizeShape(&raster)) raster.resultWidth = raster.resultHeight = 1;
    *width = std::max(1, raster.resultWidth);
    *height = std::max(1, raster.resultHeight);
}

// Width and height describe the whole shape plane, as measured with the same grow, even when a
// window narrows what is wanted. The result fields of the raster request serve as input here.
ErrorCode RenderShapeCoverage(const ShapeRequest *request, int grow, uint8_t *coverage, int width, int height,
                              int bytesPerRow, const PlaneWindow *window)
{
    ShapeRasterRequest raster = RasterRequest(request, grow);
    raster.plane = coverage;
    raster.bytesPerRow = bytesPerRow;
    raster.resultWidth = width, raster.resultHeight = height;
    if (window) {
        raster.windowX = window->x, raster.windowY = window->y;
        raster.windowWidth = window->width, raster.windowHeight = window->height;
    }
    return RasterizeShape(&raster) ? 0 : ERR_MEM;
}
