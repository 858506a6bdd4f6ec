// The layers library's commands of time: AddMove, ClearMove and DoMove over move lists,
// NextFrame and ModifyLayerFrames of anim layers, the video layer commands, and the frame
// setter that the move engine and anim playback use.
#include "objects/layer/layer_operations.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/async_draw.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "kernel/registry/objects.h"
#include "media/media_layers.h"
#include "media/video/video_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/layer/layer_style.h"
#include "objects/move/move_lists.h"
#include "objects/move/move_object.h"
#include "objects/move/moveobject_commands.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <initializer_list>

namespace
{

int Given(VmState *state, int index)
{
    return lua_gettop(state) >= index;
}

int PositionOf(const vxLayer *layer)
{
    int index = 1;
    for (const vxLayer *l = layer; l->prev; l = l->prev)
        index++;
    return index;
}

// The 1-based index of the layer an argument names in the current picture.
ErrorCode LayerIndexArg(VmState *state, int n, int *index)
{
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, n, CurrentPicture(), &layer)) return code;
    *index = PositionOf(layer);
    return 0;
}

// The guard of the layer commands, then the layer the first argument names.
ErrorCode GuardedLayer(VmState *state, vxLayer **layer)
{
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    return GetLayerArgOfBGPic(state, 1, CurrentPicture(), layer);
}

int AddMoveCommand(VmState *state)
{
    CheckArgs(state, 3, 6, 0, 0);
    const int automatic = lua_type(state, 1) == VM_TNIL;
    const ObjectId listId = automatic ? ObjectId{0, nullptr} : GetObjectIdArg(state, 1);
    const int type = VmCheckInt(state, 2);
    ObjectId object{0, nullptr};
    int x = 0;
    if (type == OBJ_UNDO) {
        x = VmCheckInt(state, 3);
        object = GetObjectIdArg(state, 4);
    } else {
        if (type == OBJ_LAYER || type == OBJ_HIDELAYER || type == OBJ_REMOVELAYER || type == OBJ_NEXTFRAME2) {
            if (ErrorCode code = LayerIndexArg(state, 3, &object.id)) return code;
        } else {
            object = GetObjectIdArg(state, 3);
        }
        x = Given(state, 4) ? VmCheckInt(state, 4) : 0;
    }
    const int y = Given(state, 5) ? VmCheckInt(state, 5) : 0;
    int extra = 0;
    if (Given(state, 6)) {
        if (type == OBJ_INSERTBRUSH) {
            if (ErrorCode code = LayerIndexArg(state, 6, &extra)) return code;
        } else {
            extra = VmCheckInt(state, 6);
        }
    }
    MoveList *list = nullptr;
    if (!automatic) FindMoveList(listId, &list);
    if (list && list->count >= kMoveListEntries) return ERR_INTERNAL;
    if (!list)
        if (ErrorCode code = GetOrMakeMoveList(listId, automatic, &list)) return code;
    if (ErrorCode code = AppendMoveEntry(list, type, object, x, y, extra)) return code;
    return automatic ? PushObjectId(state, ObjectId{0, list}) : 0;
}

int ClearMoveCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return ClearMoveList(GetObjectIdArg(state, 1));
}

int DoMoveCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    if (!CurrentDisplay || !CurrentDisplay->layersOn) return ERR_NOLAYERS;
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    MoveList *list = nullptr;
    if (ErrorCode code = FindMoveList(id, &list)) return code;
    return DoMoveList(state, list);
}

int NextFrameCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    const int x = Given(state, 2) ? VmCheckInt(state, 2) : KEEPPOSITION;
    const int y = Given(state, 3) ? VmCheckInt(state, 3) : KEEPPOSITION;
    const int frame = Given(state, 4) ? GetRangedIntArg(state, 4) : 0;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayer(state, &layer)) return code;
    if (layer->kind != OBJ_ANIM) return ERR_NOANMLAYER;
    return SetLayerPositionFrame(state, layer, x, y, frame, 0);
}

// Stores the 0-based frame shown and the frame count in every content record of an anim
// layer (the records may be one and the same).
void SetContentFrame(vxLayer *layer, int frame, int frameCount)
{
    for (LayerContent *content : {layer->base, layer->transformed, layer->display}) {
        auto *image = reinterpret_cast<ImageLayerContent *>(content);
        image->frame = frame;
        image->frameCount = frameCount;
    }
}

int ModifyLayerFramesCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    const int count = VmCheckInt(state, 2);
    const int position = Given(state, 3) ? VmCheckInt(state, 3) : 0;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayer(state, &layer)) return code;
    if (layer->kind != OBJ_ANIM) return ERR_NOANMLAYER;
    // An effect running on the layer holds the planes of the frame it shows.
    if (IsLayerAsyncDrawn(layer)) return ERR_RENDERADLAYER;
    void *anim = nullptr;
    int frames = 0, detached = 0;
    if (ErrorCode code = FindAnimForLayer(layer->source, &anim, &frames, &detached)) return code;
    // Checked before the copy, so that a refused call copies nothing.
    if (ErrorCode code = CheckAnimFramesChange(frames, count, position)) return code;
    // The frames change in the layer's own detached copy: the script's anim and the other
    // layers that show it keep theirs.
    if (ErrorCode code = MakeLayerSourcePrivate(state, layer, &anim, detached, CopyAnimForLayer)) return code;
    LayerPlanes shown{};
    if (ErrorCode code = GetLayerBitMap(state, layer, layer->base, 0, 0, -1, &shown)) return code;
    if (ErrorCode code = ModifyAnimFramesForLayer(state, layer->source, count, position)) return code;

    const int frame = FindAnimFrameOfBitMap(layer->source, shown.bitmap);
    int total = 0, delay = 0;
    GetAnimFrameInfo(layer->source, 0, &total, &delay);
    SetContentFrame(layer, frame < 0 ? 0 : frame, total);
    // The frame shown is still there: the layer keeps showing it at its new index.
    if (frame >= 0) return 0;
    return SetLayerPositionFrame(state, layer, KEEPPOSITION, KEEPPOSITION, 1, 0);
}

// The video layer commands share their checks: applet version 6, the guard, kind VIDEO.
ErrorCode VideoLayer(VmState *state, int arguments, vxLayer **layer)
{
    CheckArgs(state, arguments, arguments, 6, 0);
    if (ErrorCode code = GuardedLayer(state, layer)) return code;
    return (*layer)->kind == OBJ_VIDEO ? 0 : ERR_BADLAYERTYPE;
}

// Play, pause and resume: the layer's video handed to the core.
template <ErrorCode (*Control)(VmState *, ObjectId)> int VideoControlCommand(VmState *state)
{
    vxLayer *layer = nullptr;
    if (ErrorCode code = VideoLayer(state, 1, &layer)) return code;
    return Control(state, layer->source);
}

// A video that is not running answers 1516 as StopVideo does.
ErrorCode StopVideo(VmState *state, ObjectId id)
{
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(state, id, &video, OBJLOOKUP_DETACHED)) return code;
    return StopVideoRecord(state, video, 0, 1);
}

int SeekLayerCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 6, 0);
    const int position = VmCheckInt(state, 2);
    vxLayer *layer = nullptr;
    if (ErrorCode code = VideoLayer(state, 2, &layer)) return code;
    return SeekVideoObject(state, layer->source, position);
}

int SetLayerVolumeCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 6, 0);
    const int volume = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, 64, 0, nullptr));
    vxLayer *layer = nullptr;
    if (ErrorCode code = VideoLayer(state, 2, &layer)) return code;
    return SetVideoObjectVolume(state, layer->source, volume);
}

const CommandTableEntry kLayerMoveCommands[] = {
    {"AddMove", AddMoveCommand},
    {"ClearMove", ClearMoveCommand},
    {"DoMove", DoMoveCommand},
    {"NextFrame", NextFrameCommand},
    {"ModifyLayerFrames", ModifyLayerFramesCommand},
    {"PlayLayer", VideoControlCommand<PlayVideoObject>},
    {"StopLayer", VideoControlCommand<StopVideo>},
    {"PauseLayer", VideoControlCommand<PauseVideoObject>},
    {"ResumeLayer", VideoControlCommand<ResumeVideoObject>},
    {"SeekLayer", SeekLayerCommand},
    {"SetLayerVolume", SetLayerVolumeCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode GetOrMakeMoveList(ObjectId id, int automatic, MoveList **out)
{
    *out = nullptr;
    if (!automatic && FindMoveList(id, out) == 0) return 0;
    auto *list = static_cast<MoveList *>(MemAlloc(sizeof(MoveList), 1));
    if (!list) return ERR_MEM;
    list->header.type = OBJ_MOVELIST;
    list->header.id = automatic ? 0 : id.id;
    list->header.handle = automatic ? list : id.handle;
    AppendObject(&MoveListHead, &list->header);
    *out = list;
    return 0;
}

ErrorCode AppendMoveEntry(MoveList *list, int type, ObjectId object, int x, int y, int extra)
{
    if (list->count >= kMoveListEntries) return ERR_INTERNAL;
    MoveEntry &entry = list->entries[list->count++];
    entry = MoveEntry{};
    entry.type = type;
    entry.object = object;
    entry.x = x;
    entry.y = y;
    entry.extra = extra;
    return 0;
}

ErrorCode FindMoveList(ObjectId id, MoveList **out)
{
    return MoveLists.Find(nullptr, id, 0, out);
}

ErrorCode ClearMoveList(ObjectId id)
{
    return MoveLists.Remove(nullptr, id, 0, 1);
}

ErrorCode SetLayerPositionFrameByStyle(VmState *state, vxLayer *layer, int x, int y, int frame, int norefresh)
{
    const int top = lua_gettop(state);
    if (layer->name && layer->name[0])
        lua_pushstring(state, layer->name);
    else
        lua_pushnumber(state, PositionOf(layer));
    lua_newtable(state);
    SetTableInt(state, "x", x);
    SetTableInt(state, "y", y);
    SetTableInt(state, "frame", frame);
    // The setter reads its pairs from the bottom of the stack.
    VmInsert(state, 1);
    VmInsert(state, 1);
    const ErrorCode code = SetLayerStyleCore(state, 2, norefresh);
    VmRemove(state, 1);
    VmRemove(state, 1);
    lua_settop(state, top);
    return code;
}

void RegisterLayerMoveCommands(VmState *state)
{
    RegisterGlobalCommands(state, kLayerMoveCommands, "layers");
    RemoveObjectTypes(&MoveListHead);
    RegisterObjectList(&MoveListHead);
}
