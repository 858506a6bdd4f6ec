// The layer style setter as other commands use it, and the style fields that travel with a
// layer when it is rebuilt.
#pragma once

#include "common/error_code.h"

struct VmState;
struct vxLayer;

// Reads pairs (layer selector, option table) from stack position 1 up to count and changes
// each layer with the cheapest update; with norefresh the final repaint is the caller's.
// Pairs before a failing one stay applied.
ErrorCode SetLayerStyleCore(VmState *state, int count, int norefresh);
// Transparency, hidden flag, shadow, border, their fades, the geometry-filter flag and the
// filter list.
void CopyLayerStyle(vxLayer *to, const vxLayer *from);
// The layer's cached shadow alpha channels, then those in the working copy's records.
void ResetLayerShadowCache(vxLayer *layer, vxLayer *working);
