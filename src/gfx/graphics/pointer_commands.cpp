// Pointer images: CreatePointer, SetPointer, FreePointer, ShowPointer and HidePointer.
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/pointers.h"
#include "gfx/graphics/positions.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/args/args.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "objects/brush/brush.h"
#include "objects/image_objects.h"
#include "vm/api.h"
#include "vm/auxlib.h"

// Keeps the pointer images that scripts create and applies them to the current display. Each image
// is a record on this list, and a display refers to it through customPointer without owning it.
// Freeing an image that a display still shows therefore only detaches it from its id;
// SetPointerCommand later purges such records once no display refers to them. Show, hide and set
// store their choice in the display record and touch the platform only while the display is open.
ObjectHeader *PointerImageList = nullptr;

namespace
{

int IsPending(const ObjectHeader *object)
{
    // The cast relies on the header being the first member of PointerImage, so both share one
    // address.
    return reinterpret_cast<const PointerImage *>(object)->pendingRemoval;
}
int IsLocked(const ObjectHeader *object)
{
    return reinterpret_cast<const PointerImage *>(object)->lockCount > 0;
}

// CurrentDisplay is tested as well as the list, so a current display that is not on the list also
// counts.
int ShownByDisplay(const PointerImage *pointer)
{
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->customPointer == pointer) return 1;
    return CurrentDisplay && CurrentDisplay->customPointer == pointer;
}

// Does not ask whether a display still shows the image, so callers must settle that first. The
// record is unlinked before its parts are freed, and its memory goes last because the fields are
// read from it until then.
void Release(VmState *state, PointerImage *pointer)
{
    UnlinkObject(&PointerImageList, &pointer->header);
    FreePointerHandle(pointer->platformPointer);
    DisposeBitMap(pointer->bitmap);
    DisposeMask(pointer->mask);
    DisposeAlphaChannel(pointer->alpha);
    FreeObjectData(state, pointer->header.data);
    MemFree(pointer);
}

// The platform pointer of an image: ARGB with the mask or alpha channel as transparency.
ErrorCode MakeImagePointer(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int hotX,
                           int hotY, void **out)
{
    // A missing bitmap or an empty size is refused here, so PointerHotSpot below gets a size of at
    // least 1 and its result lies inside the image.
    if (!bitmap || width < 1 || height < 1) return ERR_POINTERIMG;
    uint32_t *argb = BitMapToARGB(bitmap, 0, 0, width, height, mask, alpha, -1, 1, BMLOCK_READ);
    if (!argb) return ERR_MEM;
    // With a width of 32, a hot spot of -1 becomes 16 and one of 40 becomes 31.
    ErrorCode code = CreatePointerHandle(argb, width, height, out, PointerHotSpot(hotX, width),
                                         PointerHotSpot(hotY, height));
    // The pixels are freed whether or not the handle was made, so the caller has only the handle
    // to look after.
    MemFree(argb);
    return code;
}

// The fallback applies only when the script passed fewer arguments than index.
int OptionalInt(VmState *state, int index, int fallback)
{
    return lua_gettop(state) >= index ? GetOptIntArg(state, index, nullptr) : fallback;
}

} // namespace

const ObjectKind<PointerImage> PointerImages{
    &PointerImageList, {.notFound = ERR_FINDPOINTER, .isDetached = IsPending, .isLocked = IsLocked}};

ErrorCode FindPointerImage(ObjectId id, PointerImage **out, int flags)
{
    return PointerImages.Find(nullptr, id, flags, out);
}

// With report at 0 an unknown id counts as success, which lets CreatePointerCommand clear a number
// that may not be in use.
ErrorCode FreePointerImage(VmState *state, ObjectId id, int report)
{
    PointerImage *pointer = nullptr;
    if (ErrorCode code = FindPointerImage(id, &pointer, 0)) return report ? code : 0;
    if (ShownByDisplay(pointer)) {
        // The record gives up its number and becomes known by its own address, so a new image can
        // take the number at once while the display keeps the old one.
        pointer->header.id = 0;
        pointer->header.handle = pointer;
        pointer->pendingRemoval = 1;
        return 0;
    }
    Release(state, pointer);
    return 0;
}

void PurgeFreedPointerImages(VmState *state)
{
    ObjectHeader *object = PointerImageList;
    while (object) {
        // Read before Release, which frees the record that holds the link.
        ObjectHeader *next = object->next;
        auto *pointer = reinterpret_cast<PointerImage *>(object);
        if (pointer->pendingRemoval && !ShownByDisplay(pointer)) Release(state, pointer);
        object = next;
    }
}

// Release unlinks the head each time, which is what ends the loop. Shown and pending images are
// freed too.
void FreeAllPointerImages(VmState *state)
{
    while (PointerImageList) {
        auto *pointer = reinterpret_cast<PointerImage *>(PointerImageList);
        // A display that outlives the list must not keep a freed record.
        for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
            if (display->customPointer == pointer) display->customPointer = nullptr;
        Release(state, pointer);
    }
}

int CreatePointerCommand(VmState *state)
{
    CheckArgs(state, 3, 6, 0, 0);
    int wasNil = 0;
    int number = GetOptIntArg(state, 1, &wasNil);
    // An image already under this number goes before the other arguments are examined, so it is
    // gone even when the creation then fails.
    if (!wasNil) FreePointerImage(state, ObjectId{number, nullptr}, 0);

    int type = GetOptIntArg(state, 2, nullptr);
    // These values stand for the standard pointers, which have no platform handle; the brush and
    // sprite branches replace the size and the handle.
    int kind = POINTERKIND_CUSTOM, width = STANDARD_POINTER_SIZE, height = STANDARD_POINTER_SIZE;
    void *platformPointer = nullptr;
    if (type == PTRTYPE_POINTER) {
        kind = GetOptIntArg(state, 3, nullptr);
        if (kind != POINTERKIND_SYSTEM && kind != POINTERKIND_BUSY) return ERR_WRONGUSAGE;
    } else if (type == PTRTYPE_BRUSH) {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, GetObjectIdArg(state, 3), &brush, 0)) return code;
        BitMap *bitmap = GetBrushBitMap(brush, &width, &height), *mask = nullptr, *alpha = nullptr;
        GetBrushPlanes(brush, &mask, &alpha, &width, &height);
        if (ErrorCode code = MakeImagePointer(bitmap, mask, alpha, width, height, OptionalInt(state, 4, -1),
                                              OptionalInt(state, 5, -1), &platformPointer))
            return code;
    } else if (type == PTRTYPE_SPRITE) {
        SpriteRecord *sprite = nullptr;
        if (ErrorCode code = GetSprite(state, GetObjectIdArg(state, 3), &sprite, 0)) return code;
        // Frames count from 1. The frame takes argument 4, so the hot spot moves to arguments 5
        // and 6, one later than for a brush.
        const int frame = lua_gettop(state) >= 4 ? GetRangedIntArg(state, 4) : 1;
        if (frame < 1 || frame > GetSpriteFrameCount(sprite)) return ERR_ANIMFRAME;
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        GetSpriteFrame(sprite, frame, &bitmap, &mask, &alpha, &width, &height);
        if (ErrorCode code = MakeImagePointer(bitmap, mask, alpha, width, height, OptionalInt(state, 5, -1),
                                              OptionalInt(state, 6, -1), &platformPointer))
            return code;
    } else {
        return ERR_WRONGUSAGE;
    }

    auto *pointer = static_cast<PointerImage *>(MemAlloc(sizeof(PointerImage), 1));
    if (!pointer) {
        // No record owns the handle yet, so it has to be freed here.
        FreePointerHandle(platformPointer);
        return ERR_MEM;
    }
    pointer->header.type = OBJ_POINTER;
    // An image is found either by its number or, when the script passed nil, by its address, which
    // is then returned as the id.
    pointer->header.id = wasNil ? 0 : number;
    pointer->header.handle = wasNil ? pointer : nullptr;
    pointer->width = width;
    pointer->height = height;
    pointer->platformPointer = platformPointer;
    pointer->kind = kind;
    ObjectHeader **link = &PointerImageList;
    while (*link)
        link = &(*link)->next;
    *link = &pointer->header;
    if (!wasNil) return 0;
    lua_pushlightuserdata(state, pointer);
    return 1;
}

int SetPointerCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PointerImage *pointer = nullptr;
    if (ErrorCode code = FindPointerImage(GetObjectIdArg(state, 1), &pointer, 0)) return code;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    display->hidePointer = 0;
    display->customPointer = pointer;
    if (display->state == DISPSTATE_OPEN) SetDisplayPointer(display, pointer->platformPointer, pointer->kind);
    // This comes after customPointer has changed, so a detached image that was shown until now can
    // be released.
    PurgeFreedPointerImages(state);
    return 0;
}

int FreePointerCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreePointerImage(state, GetObjectIdArg(state, 1), 1);
}

int ShowPointerCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    if (DisplayObject *display = CurrentDisplay) {
        display->hidePointer = 0;
        if (display->state == DISPSTATE_OPEN) SetPointerVisible(display, 1);
    }
    return 0;
}

int HidePointerCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (DisplayObject *display = CurrentDisplay) {
        display->hidePointer = 1;
        if (display->state == DISPSTATE_OPEN) SetPointerVisible(display, 0);
    }
    return 0;
}

int MovePointerCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int x = VmCheckInt(state, 1);
    int y = VmCheckInt(state, 2);
    DisplayObject *display = CurrentDisplay;
    // Without a display, or while one is recording, the command succeeds and does nothing.
    if (!display || RecordingDisplay) return 0;
    // The standard pointers count as 16 x 16 when a position constant centres them.
    int width = 16, height = 16;
    if (auto *image = static_cast<PointerImage *>(display->customPointer)) {
        width = image->width;
        height = image->height;
    }
    // A scale that is zero or negative counts as 1, so the position is not collapsed to 0.
    double scaleX = display->scaleX > 0 ? display->scaleX : 1.0;
    double scaleY = display->scaleY > 0 ? display->scaleY : 1.0;
    // The area size 0 selects the current picture. The scale is applied after resolving: CENTER in
    // a picture 640 wide with a 16 pixel pointer gives 312, and 624 at scale 2.
    x = static_cast<int>(ResolvePositionX(x, width, 0, 0) * scaleX);
    y = static_cast<int>(ResolvePositionY(y, height, 0, 0) * scaleY);
    if (display->state == DISPSTATE_OPEN) MoveDisplayPointer(display, x, y);
    return 0;
}
