// Least stand-ins for the parts of gfx that are not built yet: the graphics library's Free
// function that shutdown calls (gfx.h), the clip-region transform and the brush's hardware
// fields (draw_tags.h). Each goes when its real definition lands.
#include "gfx/gfx.h"

#include "gfx/transform/draw_tags.h"
#include "gfx/graphics/frame_rate.h"

// Stands for the graphics library's Free function: the library does not exist yet.
void FreeGraphicsLibrary(VmState *) {}

// Stands for the transform of a clip region: clip regions are not built, so there is none to make.
ClipRegion *TransformClipRegion(const ClipRegion *, double, double, const TransformMatrix *,
                                const TransformMatrix *, int, DisplayObject *)
{
    return nullptr;
}

// Stand for the brush's hardware-bitmap fields: brush records are not built, so nothing holds them.
void ClearBrushHardwareFields(BrushRecord *) {}
void SyncBrushHardwareFields(BrushRecord *, BitMap *) {}

// Stands for the graphics library's frame-rate limit: no limit is set yet, so no frame waits.
void LimitFrameRate(VmState *, DisplayObject *, int) {}
