// The text engine's entry with a layer target: where a re-render of a text layer sends its
// result (the area to repaint, the layer place to replace).
#pragma once

#include "text/text/text_layout.h"

struct DirtyRect;

struct TextLayerTarget {
    DirtyRect *area;  // of a rebuild, or none
    int32_t position; // the layer's place (1-based from the bottom), -1 on top
    int32_t flags;    // AddLayer flags: ADDLAYER_REPLACE replaces the layer at position
};

// RenderText with the layer target; target none as RenderText.
ErrorCode RenderTextTo(VmState *state, vxLayer *layer, TextRecord *record, int kind, int tagsOff,
                       const TransformTags *transform, LayerTags *tags, int flags, TextImage *result,
                       const TextLayerTarget *target);

struct DisplayObject;
// Plain text drawn straight into a display without layers: 0 or an error code when drawn, -1
// when the text needs the general path (styles, tags, tabs, transparency, a transform,
// alignment, wrapping, selections, clip regions, sprites, double buffering, scaling).
int DrawTextDirect(DisplayObject *display, TextRecord *record, int kind, int tagsOff,
                   const TransformTags *transform, const LayerTags *tags, int flags);
