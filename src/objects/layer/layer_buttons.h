// The layer engine as buttons see it: the layer a script argument names, whether it is
// hidden, where its content shows and whether its image is opaque at a point.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct BGPicRecord;
struct VmState;
struct vxLayer;

// Argument n names a layer of the picture: a number its 1-based index, a string its name.
// 0 with *out; 1081 when no layer has that index. An unknown name raises 1369, any other
// type 1183.
ErrorCode GetLayerArgOfBGPic(VmState *state, int n, BGPicRecord *bgpic, vxLayer **out);
// The 1-based index that argument n names: a number as it is (unchecked), a name looked up
// in the picture. An unknown name raises 1369, any other type 1183.
int GetLayerIndexArg(VmState *state, int n, BGPicRecord *bgpic);
// The 1-based position of the layer in the picture's list, -1 when absent.
int GetLayerIndex(BGPicRecord *bgpic, const vxLayer *layer);
// The layer's name, "" when it has none.
const char *GetLayerName(const vxLayer *layer);
int IsLayerHidden(const vxLayer *layer);
// The rectangle of the layer's displayed content, in background-picture pixels.
void GetLayerDisplayedArea(const vxLayer *layer, int *x, int *y, int *width, int *height);

// The clip region of a layer's displayed content: its rectangle and, when it has one, its
// shape mask (bits most significant first, rows of bytesPerRow bytes).
struct LayerClipArea {
    int32_t x, y, width, height;
    const uint8_t *mask;
    int32_t bytesPerRow;
};
// 1 with *out filled when the layer's content has a clip region, else 0.
int GetLayerClipArea(const vxLayer *layer, LayerClipArea *out);
// Whether the layer's image is opaque at the point (background-picture pixels): a
// one-pixel collision test against its bitmap, mask or alpha channel.
int IsLayerOpaqueAt(const vxLayer *layer, int x, int y);
