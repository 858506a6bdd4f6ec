// The count of layers that show each source object (and of contents that use each clip
// region), kept by the layer engine as it makes, retargets and frees layers.
#pragma once

#include "kernel/registry/object_id.h"

// Room for one more counted object: false without memory.
bool ReserveLayerSource();
// Changes the count of the object of that type; a count that reaches 0 goes.
void CountLayerSource(int sourceType, const ObjectId &id, int delta);
int LayerSourceCount(int sourceType, const ObjectId &id);
// The object's count now stands under another id (retargeting, detaching).
void MoveLayerSourceCount(int sourceType, const ObjectId &from, const ObjectId &to);
// Every count goes (the library's clean-up).
void FreeLayerSourceCounts();
