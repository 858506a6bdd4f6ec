// Clip regions: CreateClipRegion, SetClipRegion, FreeClipRegion and the list they live in.
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/planes/planes.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/image_objects.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Creates, activates and frees clip regions for scripts. A region is built from a box or from a
// brush's mask, appended to ClipRegionList and looked up through ClipRegions by number or handle.
// Activating one stores a plain pointer in the current background picture and moves the display's
// text margins, so pictures and layers have to be dealt with before the memory goes. A region that
// a layer still uses stays allocated, marked as pending removal.
int IsPending(const ObjectHeader *object)
{
    return reinterpret_cast<const ClipRegion *>(object)->pendingRemoval;
}
int IsLocked(const ObjectHeader *object)
{
    // The cast relies on header being the first member of ClipRegion, so both pointers hold the
    // same address.
    return reinterpret_cast<const ClipRegion *>(object)->lockCount > 0;
}

// The work plane a shaped region sets up when none exists yet.
constexpr size_t kClipShapeWorkPlane = 240000;

int ReadNumberId(VmState *state, ObjectId *id)
{
    int wasNil = 0;
    int number = GetOptIntArg(state, 1, &wasNil);
    *id = ObjectId{wasNil ? 0 : number, nullptr};
    return wasNil;
}

} // namespace

const ObjectKind<ClipRegion> ClipRegions{
    &ClipRegionList, {.notFound = ERR_FINDCLIPREGION, .isDetached = IsPending, .isLocked = IsLocked}};

ErrorCode FindClipRegion(ObjectId id, ClipRegion **out, int flags)
{
    return ClipRegions.Find(nullptr, id, flags, out);
}

ErrorCode FreeClipRegionObject(VmState *state, ObjectId id, int report)
{
    ClipRegion *region = nullptr;
    if (ErrorCode code = FindClipRegion(id, &region, 0)) return report ? code : 0;
    // Comes before the region can be freed, since a picture's activeClipRegion is a plain pointer
    // that would otherwise dangle.
    DropFromPictures(region);
    ClearOnScreenClipRegion(state, region);
    if (RetargetLayers(OBJ_CLIPREGION, id, region)) {
        // The region gives up its number and is known by its own address from now on, so the
        // number can be used for a new region while the layer keeps this one.
        region->header.id = 0;
        region->header.handle = region;
        region->pendingRemoval = 1;
        return 0;
    }
    FreeClipRegionData(state, region);
    return 0;
}

void FreeAllClipRegions(VmState *state)
{
    // Takes the head until the list is empty, so it depends on FreeClipRegionData unlinking what
    // it frees. Layers are not consulted, unlike in FreeClipRegionObject.
    while (ClipRegionList)
        FreeClipRegionData(state, reinterpret_cast<ClipRegion *>(ClipRegionList));
}

int CreateClipRegionCommand(VmState *state)
{
    CheckArgs(state, 2, 6, 0, 0);
    ObjectId id{};
    int automatic = ReadNumberId(state, &id);
    // The numbers are read before a region of that id goes, so that a refused one keeps it.
    const int type = GetOptIntArg(state, 2, nullptr);
    int x = 0, y = 0, width = 0, height = 0;
    ObjectId brushId{};
    if (type == CLIPTYPE_BOX) {
        x = GetOptIntArg(state, 3, nullptr);
        y = GetOptIntArg(state, 4, nullptr);
        width = GetOptIntArg(state, 5, nullptr);
        height = GetOptIntArg(state, 6, nullptr);
    } else if (type == CLIPTYPE_MASK) {
        // A mask region takes no size arguments: its width and height come from the brush further
        // down.
        brushId = GetObjectIdArg(state, 3);
        x = GetOptIntArg(state, 4, nullptr);
        y = GetOptIntArg(state, 5, nullptr);
    }
    // Report is 0, so a number that names no region yet is not an error here.
    if (!automatic) FreeClipRegionObject(state, id, 0);

    BitMap *shape = nullptr;
    if (type == CLIPTYPE_MASK) {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, brushId, &brush, 0)) return code;
        BitMap *alpha = nullptr;
        GetBrushPlanes(brush, &shape, &alpha, &width, &height);
        if (!shape) return ERR_NOMASKBRUSH;
    } else if (type != CLIPTYPE_BOX) {
        return ERR_WRONGUSAGE;
    }
    // An empty region would give SetClipRegion a drawing area that ends before it begins.
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;

    int areaWidth = 0, areaHeight = 0;
    GetBGPicSize(CurrentBGPic(), &areaWidth, &areaHeight);
    // Needs the final width and height, so it has to follow the brush lookup that supplies them
    // for a mask region.
    x = ResolvePositionX(x, width, areaWidth, 0);
    y = ResolvePositionY(y, height, areaHeight, 0);
    // Refuses a region wholly left of or above the picture: x = -20 with width 20 sums to 0 and
    // fails, while width 21 leaves one column.
    if (int64_t{x} + width < 1 || int64_t{y} + height < 1) return ERR_WRONGUSAGE;

    // The region keeps its own copy of the mask, cut where it starts left of or above 0.
    BitMap *mask = shape;
    if (ErrorCode code = CropMaskToOrigin(&x, &y, &width, &height, &mask, 1, 0)) return code;
    // Blits through a shaped region build their plane in the work plane.
    if (mask && !BlitWorkPlaneSize() && !GrowBlitWorkPlane(kClipShapeWorkPlane)) {
        // No region owns the mask copy yet, so this exit and the next one must release it
        // themselves.
        DisposeMask(mask);
        return ERR_MEM;
    }

    auto *region = static_cast<ClipRegion *>(MemAlloc(sizeof(ClipRegion), 1));
    if (!region) {
        DisposeMask(mask);
        return ERR_MEM;
    }
    region->header.type = OBJ_CLIPREGION;
    region->header.id = id.id;
    // Exactly one way of naming is in use: an automatic region has id 0 and its own address as
    // handle, a numbered one has a null handle.
    region->header.handle = automatic ? region : nullptr;
    region->x = x;
    region->y = y;
    region->width = width;
    region->height = height;
    region->mask = mask;
    region->maskBytesPerRow = mask ? static_cast<int32_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR)) : 0;
    // Walks to the last link and appends there, so the list keeps the order of creation.
    ObjectHeader **link = &ClipRegionList;
    while (*link)
        link = &(*link)->next;
    *link = &region->header;
    if (!automatic) return 0;
    lua_pushlightuserdata(state, region);
    return 1;
}

int SetClipRegionCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = CurrentBGPic();
    if (!display || !bgpic) return ERR_WRONGUSAGE;
    if (display->outputType == OUTPUT_MASK || display->outputType == OUTPUT_ALPHA) return ERR_WRONGUSAGE;
    int pictureWidth = 0, pictureHeight = 0;
    GetBGPicSize(bgpic, &pictureWidth, &pictureHeight);

    ObjectId id = GetObjectIdArg(state, 1);
    // Margins are inclusive columns: a picture 640 wide gives 0 to 639.
    int left = 0, right = pictureWidth - 1;
    // The numbers 0 and -1 without a handle switch clipping off, and the margins stay at the full
    // picture width.
    if (!id.handle && (id.id == 0 || id.id == -1)) {
        bgpic->activeClipRegion = nullptr;
    } else {
        ClipRegion *region = nullptr;
        if (ErrorCode code = FindClipRegion(id, &region, 0)) return code;
        // Creation does not test the right and bottom edges, and the picture may differ by now. At
        // x = 600, width 100, the region ends at 700 and is refused for a picture 640 wide.
        if (int64_t{region->x} + region->width > pictureWidth ||
            int64_t{region->y} + region->height > pictureHeight)
            return ERR_WRONGCLIPREG;
        bgpic->activeClipRegion = region;
        left = region->x;
        right = region->x + region->width - 1;
    }
    // Reached with or without a region, so the text cursor restarts at the left margin in both
    // cases.
    display->textX = left;
    display->textY = 0;
    display->leftMargin = left;
    display->rightMargin = right;
    return 0;
}

int FreeClipRegionCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeClipRegionObject(state, GetObjectIdArg(state, 1), 1);
}
