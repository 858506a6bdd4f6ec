// Layer content building: the transformed content (the layer's own transform) and the
// display content (the display's layer scaling) made by running the kind's renderer again,
// the re-render entry by kind, and the transform helpers used on the way.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct BitMap;
struct DirtyRect;
struct LayerContent;
struct TransformTags;
struct VmState;
struct vxLayer;

// Flags of ReRenderLayerContent: 8 the renderer makes a replacing layer at the position;
// 0x10 it writes into the layer's given content; 0x40 a line keeps its position.
enum : int { RERENDER_REPLACE = 0x8, RERENDER_INTO_LAYER = 0x10, RERENDER_KEEP_LINE = 0x40 };
// Runs the renderer of the layer's kind again. The transform must be a copy: the layer's
// own record is refused with a console message (result 0).
ErrorCode ReRenderLayerContent(VmState *state, vxLayer *layer, int position, BitMap *frame,
                               LayerContent *content, DirtyRect *area, const TransformTags *transform,
                               int flags);

// Flags of BuildLayerContent.
enum : int {
    BUILDCONTENT_DISPLAY = 1,   // the display content (else the transformed one)
    BUILDCONTENT_COLLECT = 2,   // the caller repaints; after a transformed build the display one too
    BUILDCONTENT_KEEP_AREA = 4, // the previous display area stays out of the repaint
};
// Rebuilds the layer's transformed or display content from its base content; on failure
// the previous contents stay.
ErrorCode BuildLayerContent(VmState *state, vxLayer *layer, int flags);
ErrorCode RebuildScaledLayerContent(VmState *state, vxLayer *layer);
// The re-render of image kinds: the layer's source planes transformed into its display
// content, then RebuildLayerBitMaps with the area.
ErrorCode RebuildImageLayerContent(VmState *state, vxLayer *layer, DirtyRect *area,
                                   const TransformTags *transform);
// The display scales layers of its shown picture now (layer scaling, a scaled size, a
// factor other than 1).
bool DisplayScalesLayers();

// The effective matrix of the tags for an object of that size.
void ComputeTransformMatrix(TransformTags *tags, int width, int height);
// Splits the effective matrix into x and y scales and a whole-degree rotation, kept in the
// tags' decomposition fields.
void DecomposeMatrix(TransformTags *tags);
bool NearlyEqual(double a, double b, double tolerance);
