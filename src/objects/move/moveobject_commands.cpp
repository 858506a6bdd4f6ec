// The moveobject library: the five move commands read their positional arguments or one
// option table, fill a request for the move engine and give an async move's handle back.
#include "objects/move/moveobject_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_records.h"
#include "objects/move/move_object.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Fills one MoveRequest from the script's arguments and hands it to MoveObject. The object is
// looked up before the request is allocated, so a missing layer display or a failed lookup by name
// returns with nothing to release. kind decides how many arguments are allowed and what the
// seventh one means.
int MoveCommand(VmState *state, int kind)
{
    const bool framed = kind == OBJ_ANIM || kind == OBJ_SPRITE;
    CheckArgs(state, 5, framed ? 8 : 7, 0, 0);
    const int count = lua_gettop(state);
    int speed = SPEED_NORMAL, effect = 0, animSpeed = SPEED_NORMAL, async = 0;
    // A table counts only as the sixth and last argument. It is the one way to set async, which
    // stays 0 for positional calls.
    if (count == 6 && lua_type(state, 6) == VM_TTABLE) {
        GetTableIntField(state, 6, "speed", &speed, nullptr);
        GetTableIntField(state, 6, "fx", &effect, nullptr);
        GetTableIntField(state, 6, "animspeed", &animSpeed, nullptr);
        GetTableIntField(state, 6, "async", &async, nullptr);
    } else {
        if (count >= 6) speed = VmCheckInt(state, 6);
        // Anims and sprites take the frame speed before the effect: argument 7 of MoveSprite is
        // animSpeed and 8 the effect, while argument 7 of MoveBrush is already the effect.
        if (framed) {
            if (count >= 7) animSpeed = VmCheckInt(state, 7);
            if (count >= 8) effect = VmCheckInt(state, 8);
        } else if (count >= 7) {
            effect = VmCheckInt(state, 7);
        }
    }
    ObjectId object{0, nullptr};
    if (kind == OBJ_LAYER) {
        if (!CurrentDisplay || !CurrentDisplay->layersOn) return ERR_NOLAYERS;
        if (lua_type(state, 1) == VM_TSTRING) {
            vxLayer *layer = nullptr;
            // This lookup runs for its error code alone; the request carries the layer's index,
            // not the record found here.
            if (ErrorCode code = GetLayerArgOfBGPic(state, 1, CurrentPicture(), &layer)) return code;
            object.id = FindLayerIndexByName(CurrentPicture(), VmToString(state, 1));
        } else {
            object.id = VmCheckInt(state, 1);
        }
    } else {
        object = GetObjectIdArg(state, 1);
    }
    auto *request = static_cast<MoveRequest *>(MemAlloc(sizeof(MoveRequest), 1));
    if (!request) return ERR_MEM;
    request->state = state;
    request->kind = kind;
    request->object = object;
    request->x = VmCheckInt(state, 2);
    request->y = VmCheckInt(state, 3);
    request->targetX = VmCheckInt(state, 4);
    request->targetY = VmCheckInt(state, 5);
    // Still the script's value, possibly a SPEED_ constant. PrepareMovePath writes the real step
    // into the same field, 10 for SPEED_NORMAL.
    request->baseSpeed = speed;
    request->effect = effect;
    request->animSpeed = animSpeed;
    request->async = async;
    void *handle = nullptr;
    if (ErrorCode code = MoveObject(request, &handle)) return code;
    // handle starts as null, so a move that sets none returns no value to the script.
    return handle ? PushObjectId(state, ObjectId{0, handle}) : 0;
}

int MoveBrushCommand(VmState *state)
{
    return MoveCommand(state, OBJ_BRUSH);
}

int MoveTextObjectCommand(VmState *state)
{
    return MoveCommand(state, OBJ_TEXTOBJECT);
}

int MoveLayerCommand(VmState *state)
{
    return MoveCommand(state, OBJ_LAYER);
}

int MoveAnimCommand(VmState *state)
{
    return MoveCommand(state, OBJ_ANIM);
}

int MoveSpriteCommand(VmState *state)
{
    return MoveCommand(state, OBJ_SPRITE);
}

// The null entry ends the table, since no length is passed on registration; new commands go before
// it.
const CommandTableEntry kMoveObjectCommands[] = {
    {"MoveBrush", MoveBrushCommand},   {"MoveTextObject", MoveTextObjectCommand},
    {"MoveLayer", MoveLayerCommand},   {"MoveAnim", MoveAnimCommand},
    {"MoveSprite", MoveSpriteCommand}, {nullptr, nullptr},
};

// The straight line has no name here: PrepareMovePath turns numbers outside BOUNCE to DAMPED, and
// curves whose way is not horizontal, into MOVEFX_LINEAR.
const ConstantEntry kMoveObjectConstants[] = {
    {"BOUNCE", nullptr, MOVEFX_BOUNCE},         {"SMOOTHOUT", nullptr, MOVEFX_SMOOTHOUT},
    {"DAMPED", nullptr, MOVEFX_DAMPED},         {"SINE", nullptr, MOVEFX_SINE},
    {"BIGSINE", nullptr, MOVEFX_BIGSINE},       {"LOWERCURVE", nullptr, MOVEFX_LOWERCURVE},
    {"UPPERCURVE", nullptr, MOVEFX_UPPERCURVE}, {nullptr, nullptr, 0},
};

} // namespace

ErrorCode InitMoveObjectLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kMoveObjectCommands, "moveobject");
    RegisterConstantTable(state, kMoveObjectConstants);
    return 0;
}
