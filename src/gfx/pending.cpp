// Least stand-ins for the parts of gfx that are not built yet: the brush's hardware fields
// (draw_tags.h). Each goes when its real definition lands.
#include "gfx/gfx.h"

#include "gfx/transform/draw_tags.h"

// Stand for the brush's hardware-bitmap fields: brush records are not built, so nothing holds them.
void ClearBrushHardwareFields(BrushRecord *) {}
void SyncBrushHardwareFields(BrushRecord *, BitMap *) {}
