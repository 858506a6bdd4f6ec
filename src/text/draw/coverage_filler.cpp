// Opening the coverage module beside the player and the checked calls into its table.
#include "text/draw/coverage_filler.h"

#include "common/error_codes.h"
#include "platform/system.h"

#include <cstddef>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

// Draws polygons, outlines and lines into 8-bit planes by forwarding to a function table from a
// shared object, which the first call loads. Each drawing call fetches the table, checks its
// arguments, wraps the plane in the module's struct and turns the module's result into an error
// code. The outcome of loading, good or bad, is kept for the rest of the run. Points cross over
// without a copy, so IntPoint must keep the module's size and member order.
static_assert(sizeof(IntPoint) == sizeof(vxCoveragePoint) &&
                  offsetof(IntPoint, y) == offsetof(vxCoveragePoint, y),
              "outline points are handed to the module as they are");

namespace
{

const vxCoverageOps *Module = nullptr;
std::once_flag ModuleOnce;

const vxCoverageOps *LoadedModule()
{
    // Concurrent first callers wait for one load and then see the same pointer. A failed load
    // leaves Module null and is not tried again.
    std::call_once(ModuleOnce, [] {
        char folder[4096];
        OsGetBundlePath(folder, sizeof folder, 1);
        // Room for the longest case: 4095 characters of folder, the slash and the file name with
        // its terminator.
        char path[4096 + sizeof VX_COVERAGE_MODULE_FILE + 1];
        std::snprintf(path, sizeof path, "%s/%s", folder, VX_COVERAGE_MODULE_FILE);
        Module = OpenCoverageModule(path);
    });
    return Module;
}

bool PlaneValid(const CoveragePlane &plane)
{
    // Rows may be padded, so 10 pixels in 16 bytes pass, while a stride below the width would make
    // rows overlap.
    return plane.pixels && plane.width > 0 && plane.height > 0 && plane.bytesPerRow >= plane.width;
}

bool LineTypeValid(int lineType)
{
    return lineType == COVERAGE_LINE_8 || lineType == COVERAGE_LINE_AA;
}

bool CoordinateValid(int value)
{
    return value >= -VX_COVERAGE_MAX_COORDINATE && value <= VX_COVERAGE_MAX_COORDINATE;
}

bool PointsValid(const IntPoint *points, int count)
{
    if (!points || count < 1) return false;
    for (int i = 0; i < count; i++)
        if (!CoordinateValid(points[i].x) || !CoordinateValid(points[i].y)) return false;
    return true;
}

vxCoveragePlane ModulePlane(const CoveragePlane &plane)
{
    return vxCoveragePlane{plane.pixels, plane.width, plane.height, plane.bytesPerRow};
}

const vxCoveragePoint *ModulePoints(const IntPoint *points)
{
    return reinterpret_cast<const vxCoveragePoint *>(points);
}

ErrorCode Result(int result)
{
    // The arguments have been checked by now, so a nonzero result is reported as a failure inside
    // the module, not as wrong usage.
    return result == 0 ? 0 : ERR_MEM;
}

} // namespace

const vxCoverageOps *OpenCoverageModule(const char *path)
{
    // RTLD_NOW resolves the module's symbols here, so a missing one fails the open instead of a
    // later draw.
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<vxCoverageModuleFunc>(dlsym(handle, VX_COVERAGE_MODULE_ENTRY));
    const vxCoverageOps *ops = entry ? entry() : nullptr;
    // The version is compared before the function pointers are read, since a table of another
    // version may be laid out differently.
    if (!ops || ops->version != VX_COVERAGE_MODULE_VERSION || !ops->fillPoly || !ops->polylines ||
        !ops->line || !ops->polylinesWindow) {
        dlclose(handle);
        return nullptr;
    }
    // The handle is not closed on success, because the table's functions live inside the loaded
    // module.
    return ops;
}

ErrorCode CoverageFillerReady()
{
    return LoadedModule() ? 0 : ERR_OPENLIB;
}

ErrorCode CoverageFillPoly(const CoveragePlane &plane, const IntPoint *points, int count, int lineType)
{
    const vxCoverageOps *ops = LoadedModule();
    if (!ops) return ERR_OPENLIB;
    if (!PlaneValid(plane) || !PointsValid(points, count) || !LineTypeValid(lineType)) return ERR_WRONGUSAGE;
    const vxCoveragePlane target = ModulePlane(plane);
    return Result(ops->fillPoly(&target, ModulePoints(points), count, lineType));
}

ErrorCode CoveragePolylines(const CoveragePlane &plane, const IntPoint *points, int count, int closed,
                            int thickness, int lineType)
{
    const vxCoverageOps *ops = LoadedModule();
    if (!ops) return ERR_OPENLIB;
    if (!PlaneValid(plane) || !PointsValid(points, count) || !LineTypeValid(lineType) || thickness < 1 ||
        thickness > kCoverageMaxThickness)
        return ERR_WRONGUSAGE;
    const vxCoveragePlane target = ModulePlane(plane);
    return Result(ops->polylines(&target, ModulePoints(points), count, closed, thickness, lineType));
}

ErrorCode CoverageLine(const CoveragePlane &plane, int x1, int y1, int x2, int y2, int thickness,
                       int lineType)
{
    const vxCoverageOps *ops = LoadedModule();
    if (!ops) return ERR_OPENLIB;
    if (!PlaneValid(plane) || !LineTypeValid(lineType) || thickness < 1 ||
        thickness > kCoverageMaxThickness || !CoordinateValid(x1) || !CoordinateValid(y1) ||
        !CoordinateValid(x2) || !CoordinateValid(y2))
        return ERR_WRONGUSAGE;
    const vxCoveragePlane target = ModulePlane(plane);
    return Result(ops->line(&target, x1, y1, x2, y2, thickness, lineType));
}

ErrorCode CoveragePolylinesWindow(const CoveragePlane &window, int x, int y, int planeWidth, int planeHeight,
                                  const IntPoint *points, int count, int closed, int thickness)
{
    const vxCoverageOps *ops = LoadedModule();
    if (!ops) return ERR_OPENLIB;
    // The sums are made in 64 bits so that an x near the int limit cannot wrap past the test; x 90
    // with a window of 20 gives 110 and is refused on a plane 100 wide. Passing also proves the
    // plane sizes positive.
    if (!PlaneValid(window) || !PointsValid(points, count) || thickness < 2 ||
        thickness > kCoverageMaxThickness || x < 0 || y < 0 || int64_t{x} + window.width > planeWidth ||
        int64_t{y} + window.height > planeHeight)
        return ERR_WRONGUSAGE;
    const vxCoveragePlane target = ModulePlane(window);
    return Result(ops->polylinesWindow(&target, x, y, planeWidth, planeHeight, ModulePoints(points), count,
                                       closed, thickness));
}
