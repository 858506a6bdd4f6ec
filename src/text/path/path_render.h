// The path renderer: a path draw request into planes, then a layer, the current output, or
// planes handed back (path brushes, borders). The geometry helpers are shared with path
// brushes.
#pragma once

#include "objects/layer/layer_records.h"
#include "text/draw/shape_renderer.h"
#include "text/path/paths.h"

#include <cstddef>
#include <cstdint>

struct BitMap;
struct DirtyRect;
struct LayerTags;
struct TransformMatrix;
struct TransformTags;
struct VmState;
struct vxLayer;

// A path draw request and the content record of VECTORPATH layers. The layer owns its
// buffer copy and its style's dash array.
struct PathLayerContent {
    LayerContent head;
    unsigned char *buffer; // none: nothing to draw
    size_t length;         // bytes, end marker included
    VectorStyle style;
    uint32_t colour;    // 0xAARRGGBB, AA a transparency
    PluginInfo *engine; // none: the built-in engine
    ObjectId path;      // the script's path drawn, for the style query; none for a shape's own
};

// What the bitmap mode hands back: the planes (the caller's from then on), the bitmap's
// top-left where the draw would have put it and its size, whether the path was drawn as an
// outline, and where the path's (0, 0) lies inside the bitmap.
struct PathRenderResult {
    BitMap *bitmap, *mask, *alpha;
    int32_t x, y, width, height;
    int32_t unfilled;
    double originX, originY; // the path's origin inside the bitmap
};

// Flags of RenderPathRequest; 8 and 0x10 are the layer engine's replace and rebuild.
enum : int {
    RENDERPATH_NOTHING = 0x1,
    RENDERPATH_REPLACE = 0x8,
    RENDERPATH_REBUILD = 0x10,
    RENDERPATH_SCALED = 0x40,
};

// Draws the request at x, y. With a result it draws nothing and fills the result. transform
// and layerTags: parsed tags or none (then read from tagArgument when it is not 0).
ErrorCode RenderPathRequest(VmState *state, vxLayer *layer, DirtyRect *area, int x, int y,
                            PathLayerContent *request, TransformTags *transform, LayerTags *layerTags,
                            int flags, PathRenderResult *result, int tagArgument);

// The engine calls of the renderer. Both hand the style over as a VectorEngineStyle and call
// the engine's slot (an engine of the foreign calling kind answers 0). transform: none or the
// matrix applied after the offset.
// MeasurePath: the box of the path, filled or stroked lineWidth wide; 1 when the engine
// answered, else 0 with a box of zeros.
int MeasurePath(PluginInfo *engine, const void *buffer, const VectorStyle &style, int filled, int lineWidth,
                double xOffset, double yOffset, const TransformMatrix *transform, double *minX, double *minY,
                double *maxX, double *maxY);
// DrawPathPlane: the coverage into an 8-bit plane. The plane's origin lies at origin in path
// coordinates; an engine whose vector extension bit 0 is set reads it from the engine
// offsets, any other from the first pair, relative to first (the smallest corner of the
// path's first measurement), which it receives in the engine offsets. 1 when drawn.
int DrawPathPlane(PluginInfo *engine, const void *buffer, const VectorStyle &style, int filled, int lineWidth,
                  double originX, double originY, double firstX, double firstY,
                  const TransformMatrix *transform, uint8_t *plane, int bytesPerRow, int width, int height);
// DrawPathPlane through the built-in engine of a plane of planeWidth by planeHeight (the
// path's drawn box) of which only the window is made, into pixels: the pixels the whole plane
// would have there.
int DrawPathPlaneWindow(const void *buffer, const VectorStyle &style, int filled, int lineWidth,
                        const TransformMatrix *transform, int planeWidth, int planeHeight,
                        const PlaneWindow &window, uint8_t *pixels, int bytesPerRow);
// Whether the engine reads the drawing offset from the engine offsets (vector extension bit 0).
bool EngineTakesOffsets(const PluginInfo *engine);

// Fills the fill's colour bitmap: gradient (fill style 2), texture (3) or the colour; the
// texture lookup's error.
ErrorCode FillPathBitmap(VmState *state, const PathLayerContent *request, BitMap *bitmap, int width,
                         int height, uint32_t colour, const TransformTags *transform);

// The box of a width x height rectangle at x, y turned by the matrix about
// (width anchorX, height anchorY).
void TransformedRectBounds(int x, int y, int width, int height, double anchorX, double anchorY,
                           const TransformMatrix &matrix, int *outX, int *outY, int *outWidth,
                           int *outHeight);
// Turns count points about (width anchorX, height anchorY); gives the smallest corner and the
// size; with normalise the points are moved so that the smallest corner is 0, 0.
void TransformDoublePoints(const TransformMatrix &matrix, double anchorX, double anchorY, int width,
                           int height, double *points, int count, int normalise, double *minX, double *minY,
                           int *outWidth, int *outHeight);
