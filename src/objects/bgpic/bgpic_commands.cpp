// The bgpic library: DisplayBGPic, ScaleBGPic, FreeBGPic and CopyBGPic, showing a picture on
// the current display, the position table of display commands, and the library's set-up.
#include "objects/bgpic/bgpic_commands.h"

#include "display/attributes/display_attributes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/transform.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_codes.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "libs/command_registration.h"
#include "objects/bgpic.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/dirty_rects.h"
#include "objects/display_scaling.h"
#include "objects/layer_records.h"
#include "vm/api.h"
#include "vm/auxlib.h"

extern ObjectHeader *BGPicList;

namespace
{

// An argument that is present: nil converts to 0, only what lies beyond the top is absent.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index;
}

int DisplayBGPicCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    int x = 0, y = 0;
    ReadPositionTable(state, 2, CurrentDisplay, &x, &y);
    return ShowBGPic(state, id, x, y, 0, nullptr, nullptr);
}

int ScaleBGPicCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    BGPicRecord *bgpic = nullptr;
    // Every refusal comes before the layers that show the picture get their copy.
    if (ErrorCode code = GetBGPic(state, id, &bgpic, BGPIC_MODIFY | BGPIC_NO_COPY)) return code;
    if (IsBGPicShown(bgpic)) return ERR_SCALEBGPIC;
    if (ErrorCode code = CheckBGPicNotSelected(id)) return code;
    int width = static_cast<int>(GetNumberOrPercentArg(state, 2, bgpic->unscaledWidth, 1, nullptr));
    int height = static_cast<int>(GetNumberOrPercentArg(state, 3, bgpic->unscaledHeight, 1, nullptr));
    int smooth = Given(state, 4) ? VmCheckInt(state, 4) : 0;
    if (ErrorCode code = KeepAspectSize(bgpic->unscaledWidth, bgpic->unscaledHeight, &width, &height))
        return code;
    if (ErrorCode code = CopyBGPicForLayers(state, bgpic)) return code;
    return ScaleBGPicRecord(state, bgpic, width, height, smooth);
}

int FreeBGPicCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeBGPicIfUnused(state, GetObjectIdArg(state, 1), 1);
}

int CopyBGPicCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    ObjectId source = GetObjectIdArg(state, 1);
    BGPicRecord *record = nullptr;
    if (ErrorCode code = GetBGPic(state, source, &record, 0)) return code;
    int automatic = 0;
    const int number = GetOptIntArg(state, 2, &automatic);
    if (!automatic && !source.handle && number == source.id) return ERR_WRONGUSAGE;
    if (!automatic)
        if (ErrorCode code = FreeBGPicIfUnused(state, ObjectId{number, nullptr}, 0)) return code;
    BGPicRecord *made = nullptr;
    ObjectId target = automatic ? ObjectId{0, record} : ObjectId{number, nullptr};
    if (ErrorCode code = CopyBGPicRecord(state, record, target, &made)) return code;
    return automatic ? PushObjectId(state, ObjectId{0, made}) : 0;
}

const CommandTableEntry kBGPicCommands[] = {
    {"DisplayBGPic", DisplayBGPicCommand},
    {"ScaleBGPic", ScaleBGPicCommand},
    {"FreeBGPic", FreeBGPicCommand},
    {"CopyBGPic", CopyBGPicCommand},
    {nullptr, nullptr},
};

void ReleaseObjectData(VmState *state, ObjectDataItem *first)
{
    FreeObjectData(state, first);
}

ErrorCode CloneData(VmState *state, ObjectDataItem *first, ObjectDataItem **out)
{
    return CloneObjectData(state, first, out);
}

} // namespace

void ReadPositionTable(VmState *state, int n, DisplayObject *display, int *x, int *y)
{
    *x = *y = 200000;
    if (lua_gettop(state) != n || lua_type(state, n) != VM_TTABLE) return;
    GetTableIntField(state, n, "x", x, nullptr);
    GetTableIntField(state, n, "y", y, nullptr);
    if (display) ScaleDisplaySize(display, x, y, 1, 1);
}

ErrorCode ShowBGPic(VmState *state, ObjectId id, int x, int y, int forTransition, BitMap **newImage,
                    BitMap **oldImage)
{
    if (newImage) *newImage = nullptr;
    if (oldImage) *oldImage = nullptr;
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode code = GetBGPic(state, id, &bgpic, 0)) return code;
    if (RecordingDisplay && (bgpic->initialMask || bgpic->initialAlpha)) return ERR_VIDRECTRANS;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;

    BitMap *old = nullptr;
    if (forTransition && display->bgpic && display->compositionBitMap) {
        BGPicRecord *shown = display->bgpic;
        old = NewBitMap(shown->displayWidth, shown->displayHeight, 0, nullptr);
        if (!old) return ERR_BITMAP;
        Redraw(state, display, shown, old, 0, 0, shown->displayWidth, shown->displayHeight, 0, 0);
        if (!display->layerScale &&
            (bgpic->displayWidth != shown->displayWidth || bgpic->displayHeight != shown->displayHeight)) {
            BitMap *scaled = nullptr;
            ErrorCode code =
                ScaleBitMap(old, nullptr, nullptr, 0, 0, nullptr, shown->displayWidth, shown->displayHeight,
                            bgpic->displayWidth, bgpic->displayHeight, 1, nullptr, &scaled, nullptr, nullptr);
            DisposeBitMap(old);
            if (code) return code;
            old = scaled;
        }
    }

    lua_newtable(state);
    lua_pushstring(state, "bgpic");
    PushObjectId(state, id);
    lua_settable(state, -3);
    if (x != KEEPPOSITION) SetTableInt(state, "x", x);
    if (y != KEEPPOSITION) SetTableInt(state, "y", y);
    const int top = lua_gettop(state);
    const int shownWidth = display->width, shownHeight = display->height;
    // A transition draws the new picture itself: the window keeps the old one meanwhile.
    ErrorCode code = ApplyDisplayAttributes(state, top, display, forTransition);
    lua_settop(state, top - 1);
    if (code || !forTransition) {
        DisposeBitMap(old);
        return code;
    }

    BitMap *background = nullptr;
    GetDisplayBackground(state, display, &background);
    BitMap *made = background ? NewBitMap(background->width, background->height, 0, nullptr) : nullptr;
    if (!made) {
        DisposeBitMap(old);
        return ERR_BITMAP;
    }
    CopyBitMapRect(background, 0, 0, made, 0, 0, background->width, background->height);
    // A window of a new size shows nothing yet; the old picture fills it until the effect draws.
    if (old && (display->width != shownWidth || display->height != shownHeight))
        BltBitMapToDisplay(old, 0, 0, display, 0, 0, old->width, old->height, 1);
    if (newImage)
        *newImage = made;
    else
        DisposeBitMap(made);
    if (oldImage)
        *oldImage = old;
    else
        DisposeBitMap(old);
    return 0;
}

ErrorCode InitBGPicLibrary(VmState *state)
{
    LayerObjectData = ObjectDataService{ReleaseObjectData, CloneData};
    RegisterGlobalCommands(state, kBGPicCommands, "bgpic");
    InitBGPicCreateCommands(state);
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&BGPicList);
    return RegisterObjectList(&BGPicList);
}
