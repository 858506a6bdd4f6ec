// The built-in vector engine on FreeType: paths to outlines, their boxes and coverage
// planes, moving paths, font handles for text in paths, and the curved shapes of the shape
// renderer (RasterizeShape).
#pragma once

#include "plugins/vxplugin.h"

#include <cstdint>

struct TransformMatrix;

// The built-in engine's record: calling kind native, vector extension word 1, the eight
// operations below in its slots. Filled on the first call.
PluginInfo *BuiltinVectorEngine();

// The eight operations (slot order). Paths are command buffers (vxplugin.h); a transform is
// NULL or the four doubles of a TransformMatrix.
int32_t VectorGetPathExtents(VectorExtentsRequest *request);
int32_t VectorDrawPath(VectorDrawRequest *request);
// VectorDrawPath of a plane of the request's size of which only the window (x, y, width by
// height, inside the plane) is made, into window: the pixels the whole plane would have there.
// The request's plane is not used.
int32_t VectorDrawPathWindow(const VectorDrawRequest *request, int32_t x, int32_t y, uint8_t *window,
                             int32_t bytesPerRow, int32_t width, int32_t height);
int32_t VectorTranslatePath(VectorTranslateRequest *request);
int32_t VectorGetCurrentPoint(const void *path, const VectorEngineStyle *style, double *x, double *y);
// Built-in font handles are indices into a table of faces; a stale or unknown handle draws
// no text. The face stays the caller's.
vxVectorFont VectorCreateFont(void *face);
void VectorFreeFont(vxVectorFont handle);
void *VectorOpenFont(const void *data, int32_t size);
void VectorCloseFont(void *face);

// The curved shapes of the shape renderer. kind: OBJ_BOX, OBJ_CIRCLE, OBJ_ELLIPSE or OBJ_ARC.
struct ShapeRasterRequest {
    uint8_t *plane; // 8-bit coverage, or none to measure
    int32_t bytesPerRow;
    int32_t kind;
    double radiusX, radiusY;
    int32_t startAngle, endAngle; // whole degrees
    int32_t width, height;        // of a box
    int32_t clockwise;
    int32_t resultWidth, resultHeight; // the plane's size; written when there is no plane
    int32_t grow;                      // pixels added on every side (borders)
    const TransformMatrix *transform;  // none: the identity
    const int32_t *corners;            // four corner values of a box (a, b, c, d), or none
    int32_t filled;
    int32_t lineWidth;
    // A window of the plane of resultWidth by resultHeight to make instead of all of it (the
    // plane then holds only the window); 0 by 0: the whole plane.
    int32_t windowX, windowY, windowWidth, windowHeight;
};

// With a plane: the shape's coverage (256 levels) into resultWidth x resultHeight of it.
// Without: the size the plane needs, in resultWidth and resultHeight. 0 when FreeType or
// memory fails, the plane and the size then unchanged.
int RasterizeShape(ShapeRasterRequest *request);
