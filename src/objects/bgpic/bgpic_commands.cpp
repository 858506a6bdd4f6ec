// The bgpic library: DisplayBGPic, ScaleBGPic, FreeBGPic and CopyBGPic, showing a picture on
// the current display, the position table of display commands, and the library's set-up.
#include "objects/bgpic/bgpic_commands.h"

#include "common/error_codes.h"
#include "display/attributes/display_attributes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/display_options.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/transform.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <utility>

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
    if (ErrorCode code = GetBGPic(state, id, &bgpic, OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY)) return code;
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

// Copies a bitmap into another, as far as both reach.
void CopyInto(BitMap *source, BitMap *destination)
{
    if (!source || !destination) return;
    CopyBitMapRect(source, 0, 0, destination, 0, 0, std::min(source->width, destination->width),
                   std::min(source->height, destination->height));
}

bool SameSize(const BitMap *a, const BitMap *b)
{
    return a && b && a->width == b->width && a->height == b->height;
}

// The old look of a picture switch is the display's background as it stands (nothing drawn
// over it, no scaling, the same size as the new picture).
bool OldLookIsBackground(const DisplayObject *display, const BGPicRecord *shown, const BGPicRecord *next)
{
    const BitMap *background = display->backgroundBitMap;
    return next != shown && !FirstLayer(shown) && !shown->onScreen && !display->autoScale &&
           !display->layerScale && background && !background->video &&
           background->width == shown->displayWidth && background->height == shown->displayHeight &&
           next->displayWidth == shown->displayWidth && next->displayHeight == shown->displayHeight;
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

    // What is still ours on an error.
    struct Held {
        BitMap *old = nullptr, *copy = nullptr;
        bool aside = false;
        ~Held()
        {
            if (aside) DisposeBitMap(EndDisplayBackgroundAside());
            DisposeBitMap(old);
            DisposeBitMap(copy);
        }
    } held;
    BitMap *&old = held.old;
    BGPicRecord *shown = forTransition && display->compositionBitMap ? display->bgpic : nullptr;
    if (shown && OldLookIsBackground(display, shown, bgpic)) {
        // The old look stays in the background bitmap; the new picture goes into a spare.
        const int width = shown->displayWidth, height = shown->displayHeight;
        BitMap *spare = NewBitMap(width, height, 0, nullptr);
        if (!spare) return ERR_BITMAP;
        held.copy = oldImage ? NewBitMap(width, height, 0, nullptr) : nullptr;
        if (oldImage && !held.copy) {
            DisposeBitMap(spare);
            return ERR_BITMAP;
        }
        SetDisplayBackgroundAside(display, spare);
        held.aside = true;
    } else if (shown) {
        old = NewBitMap(shown->displayWidth, shown->displayHeight, 0, nullptr);
        if (!old) return ERR_BITMAP;
        Redraw(state, display, shown, old, 0, 0, shown->displayWidth, shown->displayHeight, 0, 0);
        if (!display->layerScale &&
            (bgpic->displayWidth != shown->displayWidth || bgpic->displayHeight != shown->displayHeight)) {
            BitMap *scaled = nullptr;
            ErrorCode code =
                ScaleBitMap(old, nullptr, nullptr, 0, 0, nullptr, shown->displayWidth, shown->displayHeight,
                            bgpic->displayWidth, bgpic->displayHeight, 1, nullptr, &scaled, nullptr, nullptr);
            if (code) return code;
            DisposeBitMap(old);
            old = scaled;
        }
    }

    // The options keep the display's scaling, so it never goes back to its unscaled size first.
    DisplayOptions options;
    ErrorCode code = PictureDisplayOptions(display, bgpic, x, y, &options);
    const int shownWidth = display->width, shownHeight = display->height;
    // A transition draws the new picture itself: the window keeps the old one meanwhile.
    if (!code) code = ApplyDisplayAttributes(state, display, options, forTransition, 0);
    const bool aside = held.aside;
    if (aside) {
        held.aside = false;
        old = EndDisplayBackgroundAside();
    }
    const bool handedOut = old != nullptr && aside;
    if (code || !forTransition) return code;
    if (aside && !old) {
        // Nothing made new buffers: the background still shows the old look.
        BitMap *background = display->backgroundBitMap;
        old = held.copy    ? std::exchange(held.copy, nullptr)
              : background ? NewBitMap(background->width, background->height, 0, nullptr)
                           : nullptr;
        if (!old) return ERR_BITMAP;
        CopyInto(background, old);
    }

    BitMap *background = nullptr;
    GetDisplayBackground(state, display, &background);
    BitMap *made = nullptr, *oldLook = old;
    if (handedOut && background == display->backgroundBitMap && SameSize(old, background)) {
        // The background holds the new look alone: it is handed out, and the old look that was
        // set aside takes its place.
        made = background;
        display->backgroundBitMap = old;
        old = nullptr;
    } else {
        made = background ? NewBitMap(background->width, background->height, 0, nullptr) : nullptr;
        if (!made) return ERR_BITMAP;
        CopyBitMapRect(background, 0, 0, made, 0, 0, background->width, background->height);
    }
    // A window of a new size shows nothing yet; the old picture fills it until the effect draws.
    if (oldLook && (display->width != shownWidth || display->height != shownHeight))
        ShowDrawnRect(oldLook, 0, 0, display, 0, 0, oldLook->width, oldLook->height, 1);
    // The display keeps the old look until the effect has drawn.
    if (oldLook != display->backgroundBitMap) CopyInto(oldLook, display->backgroundBitMap);
    CopyInto(oldLook, display->compositionBitMap);
    if (newImage)
        *newImage = made;
    else
        DisposeBitMap(made);
    if (oldImage && oldLook && !old) {
        // The old look is the display's background now: the caller gets a copy.
        CopyInto(oldLook, held.copy);
        std::swap(old, held.copy);
    }
    if (oldImage) std::swap(*oldImage, old);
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
