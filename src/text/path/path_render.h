// The path renderer: a path draw request into planes, then a layer, the current output, or
// planes handed back (path brushes, borders). The geometry helpers are shared with path
// brushes.
#pragma once

#include "objects/layer_records.h"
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
};

// What the bitmap mode hands back.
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
