// The line renderer (straight lines of a thickness 1..64, anti-aliased or not, straight into
// the output when nothing stands in the way, else as a bitmap blitted or added as a LINE
// layer) and the border bitmaps of shape layers.
#pragma once

#include "text/draw/shape_renderer.h"

#include <cstdint>

struct LayerContent;
struct LayerTags;
struct TransformTags;
struct VmState;
struct vxLayer;

// The thickest line drawn; thicker ones are drawn this thick, thinner than 1 one pixel.
constexpr int kMaxLineThickness = 64;

// Clips the segment (a, b)-(c, d) on the axis of a and c to [low, high], moving b and d by
// interpolation (truncated); 0 when the segment lies wholly outside.
int ClipLineSegment(int *a, int *b, int *c, int *d, int low, int high);

// Draws the line from (x1, y1) to (x2, y2) with the style; left and top are the smaller end
// coordinates. Errors: 1522, 1565, 1564 when a plane cannot be made, those of preparing the
// output and adding the layer.
ErrorCode DrawLine(VmState *state, const ShapeTarget &target, const DrawStyle *style, int left, int top,
                   int x1, int y1, int x2, int y2, uint32_t colour, int thickness, TransformTags *transform,
                   LayerTags *layerTags);

// The layer's transform for its border planes: scaled by the display's factors when the
// content is the one made at the display's scale, with the layer's anchor.
TransformTags LayerBorderTransform(const vxLayer *layer, const LayerContent *content);
