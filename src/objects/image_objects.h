// Image objects and the layer engine as the rest of the runtime calls them: brushes,
// background pictures, sprites and layers. Until they are built their stand-ins sit in
// pending.cpp.
#pragma once

#include "vm/vm.h"

struct BGPicRecord;
struct GradientSpec;

// The 1-based index of the first layer of the picture named name (any case), 0 when none
// (or no picture).
int FindLayerIndexByName(BGPicRecord *bgpic, const char *name);
// Frees the detached image objects of the kinds (1 brushes, 2 anims, 4 text objects,
// 8 background pictures, 16 videos) that no layer shows any more.
void FreeOrphanObjects(VmState *state, int kinds);
// Writes a gradient into the table on the stack top under prefix + "style", ... .
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec);

void FreeAllBrushes(VmState *state);
void FreeAllBGPics(VmState *state);
void FreeAllSprites(VmState *state);
void FreeLayersLibrary(VmState *state);
