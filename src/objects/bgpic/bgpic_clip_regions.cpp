// What freeing a clip region asks of the pictures: none keeps it as its active region, no
// layer content keeps showing it, and the regions freed while shown go once no layer does.
#include "objects/bgpic/bgpic.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/clip_regions.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"

// No picture may keep pointing at a region that goes away, shown or not.
void DropFromPictures(ClipRegion *region)
{
    for (BGPicRecord *bgpic = FirstBGPic(); bgpic;
         bgpic = reinterpret_cast<BGPicRecord *>(bgpic->header.next))
        if (bgpic->activeClipRegion == region) bgpic->activeClipRegion = nullptr;
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->bgpic && display->bgpic->activeClipRegion == region)
            display->bgpic->activeClipRegion = nullptr;
    if (BGPicRecord *current = CurrentBGPic())
        if (current->activeClipRegion == region) current->activeClipRegion = nullptr;
}

void FreeClipRegionData(VmState *state, ClipRegion *region)
{
    ClearClipRegionRefs(region);
    UnlinkObject(&ClipRegionList, &region->header);
    DropFromPictures(region);
    DisposeMask(region->mask);
    FreeObjectData(state, region->header.data);
    MemFree(region);
}

void PurgeFreedClipRegions(VmState *state)
{
    ObjectHeader *object = ClipRegionList;
    while (object) {
        ObjectHeader *next = object->next;
        auto *region = reinterpret_cast<ClipRegion *>(object);
        if (region->pendingRemoval &&
            !FindLayerShowingObject(OBJ_CLIPREGION, ObjectId{object->id, object->handle}))
            FreeClipRegionData(state, region);
        object = next;
    }
}
