// Least stand-ins for the parts of gfx that are not built yet: the clip-region transform and
// the brush's hardware fields (draw_tags.h). Each goes when its real definition lands.
#include "gfx/gfx.h"

#include "gfx/transform/draw_tags.h"

// Stands for the transform of a clip region: clip regions are not built, so there is none to make.
ClipRegion *TransformClipRegion(const ClipRegion *, double, double, const TransformMatrix *,
                                const TransformMatrix *, int, DisplayObject *)
{
    return nullptr;
}

// Stand for the brush's hardware-bitmap fields: brush records are not built, so nothing holds them.
void ClearBrushHardwareFields(BrushRecord *) {}
void SyncBrushHardwareFields(BrushRecord *, BitMap *) {}
