// The shape renderer: boxes, circles, ellipses, arcs and polygons drawn with a draw style
// into the current output or added as shape layers, and the tools that the line renderer
// and the shape layers' borders share (span filling, plane composing, texture fills, the
// hand-over of a finished bitmap).
#pragma once

#include "objects/layer/layer_records.h"
#include "text/draw/draw_style.h"

#include <cstdint>

struct BitMap;
struct DirtyRect;
struct LayerTags;
struct TransformTags;
struct VmState;
struct vxLayer;

// What a shape layer keeps, zero-filled; the layer owns it and its point array.
struct ShapeSpec {
    int32_t x, y;          // as resolved; lines: the smaller end coordinates
    int32_t width, height; // lines: the ends' extent + 1
    DrawStyle style;       // as drawn
    int32_t lineX1, lineY1, lineX2, lineY2;
    int32_t thickness; // lines: 1..64
    uint32_t colour;   // 0xTTRRGGBB, TT the transparency
    int32_t corners[4];
    int32_t radiusX, radiusY;
    int32_t startAngle, endAngle; // degrees
    int32_t clockwise;
    DoublePoint *points; // polygons: own array
    int32_t pointCount;
};

// The content record of shape layers (BOX, CIRCLE, ELLIPSE, LINE, POLYGON, ARC).
struct ShapeLayerContent {
    LayerContent head;
    ShapeSpec spec;
};

// The working record of one draw, zeroed by the entry point.
struct ShapeRequest {
    int32_t kind;      // OBJ_BOX, OBJ_CIRCLE, OBJ_ELLIPSE, OBJ_POLYGON, OBJ_ARC
    int32_t lineBased; // 1: outlines through the polygon filler; 0: the vector rendering
    int32_t x, y;
    int32_t borderLeft, borderTop; // written by the layout from here on
    int32_t bitmapLeft, bitmapTop;
    int32_t shapeOffsetX, shapeOffsetY;
    int32_t width, height; // circles, ellipses, arcs: 2 radius + 1
    int32_t shapeBoxWidth, shapeBoxHeight;
    int32_t borderBoxWidth, borderBoxHeight;
    int32_t bitmapWidth, bitmapHeight;
    int32_t radiusX, radiusY, startAngle, endAngle;
    int32_t corners[4];
    DoublePoint *points;
    int32_t pointCount;
    int32_t fillStyle;
    int32_t borderOn, borderTransparency, borderSize;
    int32_t shadowOn, shadowTransparency, shadowSize, shadowDirection;
    uint32_t colour; // with its transparency byte
    uint32_t borderColour, shadowColour;
    int32_t antiAlias;
    int32_t clockwise;
    DrawStyle *style; // the ShapeSpec's copy once DrawShape runs
    TransformTags *transform;
    LayerTags *layerTags;
    vxLayer *layer;   // rebuild
    DirtyRect *area;  // rebuild: the accumulating rectangle
    int32_t position; // replace: the layer position
};

// Draw flags, the last argument of every entry point.
enum : int { DRAWSHAPE_HIDDEN = 0x1, DRAWSHAPE_REPLACE = 0x8, DRAWSHAPE_REBUILD = 0x10 };

// Where a layer re-render sends the result: the layer and area of a rebuild, the position
// of a replace, and the draw flags. The draw commands pass {} .
struct ShapeTarget {
    vxLayer *layer;
    DirtyRect *area;
    int32_t position;
    int32_t flags;
};

// Entry points. transform and layerTags are the parsed tags (changed on the way).
ErrorCode DrawBox(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y, int width,
                  int height, uint32_t colour, const int32_t corners[4], TransformTags *transform,
                  LayerTags *layerTags);
ErrorCode DrawEllipse(VmState *state, const ShapeTarget &target, const DrawStyle *style, int kind, int x,
                      int y, int radiusX, int radiusY, uint32_t colour, TransformTags *transform,
                      LayerTags *layerTags);
ErrorCode DrawArc(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y,
                  int radiusX, int radiusY, int start, int end, uint32_t colour, int clockwise,
                  TransformTags *transform, LayerTags *layerTags);
// points: double points starting at (0, 0); the request keeps them only while drawing.
ErrorCode DrawPolygon(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y,
                      int width, int height, DoublePoint *points, int count, uint32_t colour,
                      TransformTags *transform, LayerTags *layerTags);
// Whether curved shapes may take the vector rendering: the legacy control "linebasedshapes"
// is off and the applet was made for version 6.0 or later.
bool VectorShapesAllowed();
// The core of the entry points.
ErrorCode DrawShape(VmState *state, ShapeRequest *request, int flags);

// Moves the style copy's shadow, border, thick outline and transparency to the layer tags;
// whether any moved (the layer engine then paints the layer).
int MoveStyleEffectsToLayer(DrawStyle *style, LayerTags *layerTags, uint32_t *colour);

// true: plain boxes always go through a bitmap, as when something stands in the way of
// drawing them straight into the output (tests compare both); false: back to the choice.
void DrawBoxesThroughBitmaps(bool on);

// The part of a bitmap of width by height whose top left lands at (left, top) that the blit
// of FinishShapeDraw can show on the current output (cut as that blit cuts it: to the current
// picture's size and its clip region's rectangle), as a rectangle of the bitmap. At least 1 by
// 1: a window that shows nothing is one pixel the blit drops. A renderer that draws straight
// into the output makes only this part, so that a shape costs what the picture holds.
struct PlaneWindow {
    int32_t x, y, width, height;
};
PlaneWindow ShapeBlitWindow(int64_t left, int64_t top, int32_t width, int32_t height);
// true: the renderers make their whole planes the way they did before windows, never a
// window of them (tests compare both); false: back to windows where they show the same.
void DrawShapesWhole(bool on);
bool ShapesDrawnWhole();

// Steps after the rendering, shared with lines: a rebuild hands the bitmaps to the layer;
// with layers a shape layer is added (spec copied); else the bitmap is blitted into the
// current output. The bitmaps are taken over in every case.
ErrorCode FinishShapeDraw(VmState *state, int kind, ShapeRequest *request, ShapeSpec *spec, int left, int top,
                          int width, int height, BitMap *bitmap, BitMap *mask, BitMap *alpha, int flags);

// Adds a shape layer with a copy of spec (and its points); the three planes go to the
// layer, or are freed with 1000 when the copy cannot be made. out (optional): the layer.
ErrorCode AddShapeLayer(VmState *state, int kind, int x, int y, int width, int height,
                        const TransformTags *transform, LayerTags *layerTags, BitMap *bitmap, BitMap *mask,
                        BitMap *alpha, const ShapeSpec *spec, int position, int flags, vxLayer **out);

// A polygon (filled or a closed outline of outlineWidth), or a line (points[0] to
// points[1]) of a thickness, plotted through the pen into the colour bitmap, its 1-bit mask
// and its 8-bit alpha channel (written with 255 - transparency). Points are relative to
// x, y; width and height bound the coverage image.
struct SpanJob {
    int32_t x, y, width, height;
    BitMap *bitmap, *mask, *alpha;
    const IntPoint *points;
    int32_t count;
    uint32_t colour; // 0xRRGGBB
    int32_t transparency;
    // Optional clip rectangle, with an optional 1-bit clip mask of the output's size.
    int32_t clip, clipX, clipY, clipWidth, clipHeight;
    const uint8_t *clipMask;
    int32_t clipMaskBytesPerRow;
    BitMap *fillImage; // pixels taken from it instead of the colour (same size as bitmap)
    int32_t line;
    int32_t thickness;
    int32_t antiAlias;
    int32_t outlineWidth; // 0: filled
    int32_t maskMode;     // how the mask bit is written (mask mode attribute)
    // A window: bitmap, mask and alpha are only the part of width by height whose top left
    // lies at windowX, windowY (outlines of 8-connected edges only). 0 by 0: none.
    int32_t windowX, windowY, windowWidth, windowHeight;
};
ErrorCode FillShapeSpans(const SpanJob &job);

// Shadow, border and fill composed bottom to top through their 8-bit coverage planes (alpha
// channels) into the colour bitmap, while its alpha channel collects the coverages.
struct ComposeJob {
    BitMap *shapeCoverage;
    int32_t shapeCoverageWidth, shapeCoverageHeight;
    BitMap *borderCoverage; // none without a border
    int32_t borderCoverageWidth, borderCoverageHeight;
    BitMap *bitmap, *alpha;
    int32_t width, height; // of bitmap and alpha
    int32_t shadowOn, borderOn;
    int32_t shapeX, shapeY, borderX, borderY, shadowX, shadowY;
    uint32_t colour, borderColour, shadowColour; // 0xRRGGBB
    int32_t transparency, borderTransparency, shadowTransparency;
    BitMap *fillImage; // the fill's pixels, the shape coverage's size
};
void ComposeShapePlanes(const ComposeJob &job);

// Tiles the style's texture brush into the bitmap's rectangle (scaled first when the
// transform is a pure scaling); the brush lookup's error.
ErrorCode FillShapeTexture(VmState *state, BitMap *bitmap, int x, int y, int width, int height,
                           const DrawStyle *style, const TransformTags *transform);

// The size of, and the rendering into, an 8-bit coverage plane of a curved shape (circle,
// ellipse, arc, rounded box) of the request grown by grow pixels on every side.
void MeasureShapeCoverage(const ShapeRequest *request, int grow, int *width, int *height);
// With a window, only that part of the plane is made, into coverage.
ErrorCode RenderShapeCoverage(const ShapeRequest *request, int grow, uint8_t *coverage, int width, int height,
                              int bytesPerRow, const PlaneWindow *window = nullptr);
