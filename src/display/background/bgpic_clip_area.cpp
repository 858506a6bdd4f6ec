// The clip area of a picture: its active clip region's, or the whole picture's.
#include "display/background/bgpic_record.h"

#include "gfx/graphics/clip_regions.h"

ClipArea GetClipArea(const BGPicRecord *bgpic)
{
    if (!bgpic) return ClipArea{0, 0, 0, 0, nullptr};
    if (const auto *region = static_cast<const ClipRegion *>(bgpic->activeClipRegion))
        return ClipArea{region->x, region->y, region->width, region->height, region->mask};
    return ClipArea{0, 0, bgpic->displayWidth, bgpic->displayHeight, nullptr};
}
