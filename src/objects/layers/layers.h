// The layer library's services that other libraries call (see pending.cpp until the layer
// library is built).
#pragma once

#include "vm/vm.h"

struct ObjectDataItem;

// The object data list of the layer that the argument at index names in the current
// display's background picture (a number is the layer's index, a string its name): 0 with
// *list set; 1078 without enabled layers there, 1081 for an index out of range, 1369 for an
// unknown name, 1183 for another type.
ErrorCode GetLayerDataList(VmState *state, int index, ObjectDataItem ***list);
