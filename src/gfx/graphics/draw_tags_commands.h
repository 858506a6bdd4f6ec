// The standard draw tags read from a command's argument table (the option-table readers
// over the draw-tag parser of the bitmap engine).
#pragma once

#include "gfx/transform/draw_tags.h"

struct VmState;

ErrorCode ParseDisplayTags(VmState *state, int index, int sourceWidth, int sourceHeight, int targetWidth,
                           int targetHeight, int smoothDefault, TransformTags *tags, LayerTags *layer,
                           int flags);
ErrorCode ParseShadowTags(VmState *state, int index, ShadowTags *shadow, int *found);
ErrorCode ParseBorderTags(VmState *state, int index, int edge, BorderTags *border, int *found);
