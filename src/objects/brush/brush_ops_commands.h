// The brush library's image operations, filters and distortions, registered by the library.
#pragma once

#include "vm/vm.h"

struct BrushRecord;
struct ObjectId;

// Registers the image operations and the filters and distortions.
void RegisterBrushImageCommands(VmState *state);
// The filters and distortions alone (brush_filters_commands.cpp).
void RegisterBrushFilterCommands(VmState *state);
// The frame of every modifying command: 1149 while the brush is the selected output, then
// the lookup that refuses vector brushes and gives layers their private copy first.
ErrorCode GetBrushToModify(VmState *state, const ObjectId &id, BrushRecord **out);
// An argument given and not nil.
bool BrushArgGiven(VmState *state, int index);
// 0 to 255 or a percentage of 255, clamped.
int BrushLevelArg(VmState *state, int index);
