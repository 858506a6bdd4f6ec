/* The coverage module's binary interface: a shared object beside the player that fills
 * polygons, draws closed or open outlines and lines into 8-bit coverage planes. Plain C, so
 * that nothing of the library it draws with (nor any of its exceptions) crosses into the
 * player; the module catches everything inside and reports a failure as a negative result. */
#ifndef VX_TEXT_DRAW_COVERAGE_MODULE_H
#define VX_TEXT_DRAW_COVERAGE_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File name of the module, looked up in the player's folder. */
#define VX_COVERAGE_MODULE_FILE "vxcoverage.so"
/* The one exported symbol: a function returning the operation table. */
#define VX_COVERAGE_MODULE_ENTRY "vxCoverageModule"
#define VX_COVERAGE_MODULE_VERSION 2

/* Edge kinds: 8-connected hard edges, or anti-aliased edges with coverage levels. */
enum { VX_COVERAGE_LINE_8 = 8, VX_COVERAGE_LINE_AA = 16 };

/* The most that a thickness may be; the module refuses more. */
#define VX_COVERAGE_MAX_THICKNESS 32767
/* Coordinates reach at most this far from the plane either way; the module refuses more. */
#define VX_COVERAGE_MAX_COORDINATE 1048576

/* A plane of width x height bytes, rows bytesPerRow apart; drawing writes 255 (or, with
 * anti-aliased edges, the coverage blended over what is there). */
typedef struct vxCoveragePlane {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
} vxCoveragePlane;

typedef struct vxCoveragePoint {
    int32_t x;
    int32_t y;
} vxCoveragePoint;

/* Every operation returns 0, or -1 for arguments out of range or a failure inside. */
typedef struct vxCoverageOps {
    int32_t version;
    /* The polygon's inside by the even-odd rule, with its edges. */
    int (*fillPoly)(const vxCoveragePlane *plane, const vxCoveragePoint *points, int32_t count,
                    int32_t lineType);
    /* The outline through the points, closed back to the first one when asked. */
    int (*polylines)(const vxCoveragePlane *plane, const vxCoveragePoint *points, int32_t count,
                     int32_t closed, int32_t thickness, int32_t lineType);
    int (*line)(const vxCoveragePlane *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t thickness, int32_t lineType);
    /* The outline of polylines with 8-connected edges and a thickness of 2 or more, drawn on a
     * plane of planeWidth x planeHeight of which only the window (its top left at x, y of that
     * plane, its size the window plane's) is kept: the window gets the pixels the whole plane
     * would get, at the cost of the window and the outline's length. */
    int (*polylinesWindow)(const vxCoveragePlane *window, int32_t x, int32_t y, int32_t planeWidth,
                           int32_t planeHeight, const vxCoveragePoint *points, int32_t count, int32_t closed,
                           int32_t thickness);
} vxCoverageOps;

typedef const vxCoverageOps *(*vxCoverageModuleFunc)(void);
/* Exported by the module only; the player looks it up by name. */
const vxCoverageOps *vxCoverageModule(void);

#ifdef __cplusplus
}
#endif

#endif
