// Image objects and the layer engine as the rest of the runtime calls them: brushes,
// background pictures, sprites and layers.
#pragma once

#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"
#include "vm/vm.h"

struct BGPicRecord;
struct GradientSpec;
struct ObjectDataItem;

// The object data list of the layer that the argument at index names in the current
// display's background picture (a number is the layer's index, a string its name): 0 with
// *list set; 1078 without enabled layers there, 1081 for an index out of range, 1369 for an
// unknown name, 1183 for another type.
ErrorCode GetLayerDataList(VmState *state, int index, ObjectDataItem ***list);
// Reads the gradient keys ("gradientstyle", "gradientstartcolor", ...) of the table at index
// into spec; with init the defaults are set first. 0 or the error.
ErrorCode ParseGradientTags(VmState *state, int index, GradientSpec *spec, int keep, int init);
// Writes a gradient into the table on the stack top under prefix + "style", ... .
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec);

void FreeLayersLibrary(VmState *state);
