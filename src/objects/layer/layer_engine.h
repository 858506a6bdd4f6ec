// What the files of the layer engine share: the picture that drawing goes into, the links
// of the layer list, the guard of the layer operations and transform helpers.
#pragma once

#include "gfx/transform/draw_tags.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_records.h"

struct DisplayObject;

// The picture that drawing commands add layers to (none without a display).
BGPicRecord *CurrentPicture();
// Links the layer above after (none: at the bottom) in the picture's list.
void LinkLayer(BGPicRecord *bgpic, vxLayer *layer, vxLayer *after);
void UnlinkLayer(vxLayer *layer);
// 1082 (1339 for an anim frame), 1147 or 1167 while a brush, mask or alpha channel is the
// output, 1078 without layers.
ErrorCode LayerOutputGuard(const DisplayObject *display);
bool IsIdentityMatrix(const TransformMatrix &m);
// The identity transform with its anchor at the top-left.
TransformTags IdentityTransformTags();
// Calls f(bgpic, layer) for every layer of every registered picture until f returns true.
template <class F> bool ForEachRegisteredLayer(F f)
{
    for (BGPicRecord *bgpic = FirstBGPic(); bgpic;
         bgpic = reinterpret_cast<BGPicRecord *>(bgpic->header.next))
        for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
            if (f(bgpic, layer)) return true;
    return false;
}
// Truncation toward zero of a product, as positions need it.
int TruncProduct(int value, double factor);
// The layer's source stops as its kind's row says (videos), when the layer goes or the
// display's layers go off.
void StopLayerSource(VmState *state, const vxLayer *layer);
// The size of the source frame that the base content's part is cut from, for kinds whose
// row knows it (videos); otherwise width and height stay as they are. The lookup's error.
ErrorCode GetSourceFrameSize(vxLayer *layer, const LayerContent *content, int *width, int *height);
