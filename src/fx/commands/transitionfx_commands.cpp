// The transitionfx library: ten commands that show, hide or replace a picture, an object or
// a layer with a transition effect, the random-effect query, and the 145 effect constants.
// Each effect command fills a transition order and runs it again while the engine asks.
#include "fx/commands/transitionfx_commands.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/transition_engine.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/bgpic_commands.h"
#include "objects/bgpic/bgpic_create.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_records.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Turns script arguments into effect orders and runs them. A command checks its argument count,
// takes a default order from NewRequest, overwrites it from an option table or from positional
// arguments, resolves the target and passes the order to RunWithRestarts. The picture and layer
// commands share RunBGPicOrLayerFX, and the brush and text object commands share RunObjectFX.
// Orders leave through Runner, which SetEffectRunner can swap. The order is a local of the
// command, so its pointer is dead once the command returns.
EffectRunner Runner = RunTransitionEffect;

// Entries stand in registration order, not in order of value, and the null name ends the table, so
// new entries go before it. Values may repeat: SCROLLLEFT and SCROLLWEST are both 47, which means
// a value cannot be turned back into a single name.
const ConstantEntry kTransitionFXConstants[] = {
    {"HSTRIPES2", nullptr, 1},
    {"HSTRIPES4", nullptr, 2},
    {"HSTRIPES8", nullptr, 3},
    {"HSTRIPES16", nullptr, 4},
    {"HSTRIPES32", nullptr, 5},
    {"HSTRIPES64", nullptr, 6},
    {"VSTRIPES2", nullptr, 8},
    {"VSTRIPES4", nullptr, 9},
    {"VSTRIPES8", nullptr, 10},
    {"VSTRIPES16", nullptr, 11},
    {"VSTRIPES32", nullptr, 12},
    {"VSTRIPES64", nullptr, 13},
    {"HBLINDS8", nullptr, 14},
    {"HBLINDS16", nullptr, 15},
    {"HBLINDS32", nullptr, 16},
    {"HBLINDS64", nullptr, 17},
    {"HBLINDS128", nullptr, 18},
    {"VBLINDS8", nullptr, 19},
    {"VBLINDS16", nullptr, 20},
    {"VBLINDS32", nullptr, 21},
    {"VBLINDS64", nullptr, 22},
    {"VBLINDS128", nullptr, 23},
    {"HOPENCURTAIN", nullptr, 26},
    {"VOPENCURTAIN", nullptr, 24},
    {"HCLOSECURTAIN", nullptr, 27},
    {"VCLOSECURTAIN", nullptr, 25},
    {"REVEALLEFT", nullptr, 30},
    {"REVEALRIGHT", nullptr, 31},
    {"REVEALTOP", nullptr, 32},
    {"REVEALBOTTOM", nullptr, 33},
    {"BARS", nullptr, 28},
    {"QUARTERS", nullptr, 29},
    {"HLINES2", nullptr, 35},
    {"VLINES2", nullptr, 34},
    {"HLINES", nullptr, 36},
    {"VLINES", nullptr, 37},
    {"CROSSFADE", nullptr, 115},
    {"RANDOMEFFECT", nullptr, EFFECT_RANDOM},
    {"FADE", nullptr, 116},
    {"BLEND", nullptr, 117},
    {"RECTCENTER", nullptr, 38},
    {"RECTNORTH", nullptr, 39},
    {"RECTNORTHEAST", nullptr, 40},
    {"RECTEAST", nullptr, 41},
    {"RECTSOUTHEAST", nullptr, 42},
    {"RECTSOUTH", nullptr, 43},
    {"RECTSOUTHWEST", nullptr, 44},
    {"RECTWEST", nullptr, 45},
    {"RECTNORTHWEST", nullptr, 46},
    {"SCROLLLEFT", nullptr, 47},
    {"SCROLLRIGHT", nullptr, 48},
    {"SCROLLTOP", nullptr, 49},
    {"SCROLLBOTTOM", nullptr, 50},
    {"SCROLLWEST", nullptr, 47},
    {"SCROLLEAST", nullptr, 48},
    {"SCROLLNORTH", nullptr, 49},
    {"SCROLLSOUTH", nullptr, 50},
    {"SCROLLSOUTHWEST", nullptr, 53},
    {"SCROLLSOUTHEAST", nullptr, 52},
    {"SCROLLNORTHWEST", nullptr, 54},
    {"SCROLLNORTHEAST", nullptr, 51},
    {"STRETCHLEFT", nullptr, 55},
    {"STRETCHRIGHT", nullptr, 56},
    {"STRETCHTOP", nullptr, 57},
    {"STRETCHBOTTOM", nullptr, 58},
    {"HSTRETCHCENTER", nullptr, 59},
    {"VSTRETCHCENTER", nullptr, 60},
    {"ZOOMCENTER", nullptr, 61},
    {"ZOOMNORTH", nullptr, 62},
    {"ZOOMNORTHEAST", nullptr, 63},
    {"ZOOMEAST", nullptr, 64},
    {"ZOOMSOUTHEAST", nullptr, 65},
    {"ZOOMSOUTH", nullptr, 66},
    {"ZOOMSOUTHWEST", nullptr, 67},
    {"ZOOMWEST", nullptr, 68},
    {"ZOOMNORTHWEST", nullptr, 69},
    {"HFLOWTOP", nullptr, 70},
    {"HFLOWBOTTOM", nullptr, 71},
    {"VFLOWLEFT", nullptr, 72},
    {"VFLOWRIGHT", nullptr, 73},
    {"HOPENGATE", nullptr, 74},
    {"HCLOSEGATE", nullptr, 75},
    {"VOPENGATE", nullptr, 76},
    {"VCLOSEGATE", nullptr, 77},
    {"PUSHLEFT", nullptr, 78},
    {"PUSHRIGHT", nullptr, 79},
    {"PUSHTOP", nullptr, 80},
    {"PUSHBOTTOM", nullptr, 81},
    {"PUZZLE", nullptr, 82},
    {"DIAGONAL", nullptr, 83},
    {"RANDOMPARAMETER", nullptr, EFFECT_RANDOM_PARAMETER},
    {"ROLLTOP", nullptr, 84},
    {"WALLPAPERTOP", nullptr, 86},
    {"RECTBACKCENTER", nullptr, 88},
    {"RECTBACKNORTH", nullptr, 89},
    {"RECTBACKNORTHEAST", nullptr, 90},
    {"RECTBACKEAST", nullptr, 91},
    {"RECTBACKSOUTHEAST", nullptr, 92},
    {"RECTBACKSOUTH", nullptr, 93},
    {"RECTBACKSOUTHWEST", nullptr, 94},
    {"RECTBACKWEST", nullptr, 95},
    {"RECTBACKNORTHWEST", nullptr, 96},
    {"HSTRIPES", nullptr, 0},
    {"VSTRIPES", nullptr, 7},
    {"WALLPAPERLEFT", nullptr, 87},
    {"ROLLLEFT", nullptr, 85},
    {"WATER1", nullptr, 134},
    {"WATER2", nullptr, 135},
    {"WATER3", nullptr, 136},
    {"WATER4", nullptr, 137},
    {"STRUDEL", nullptr, 138},
    {"DISSOLVE", nullptr, 139},
    {"CLOCKWIPE", nullptr, 97},
    {"STAR", nullptr, 98},
    {"HSTRANGEPUSH", nullptr, 99},
    {"VSTRANGEPUSH", nullptr, 100},
    {"PIXELZOOM1", nullptr, 132},
    {"PIXELZOOM2", nullptr, 133},
    {"ZOOMIN", nullptr, 118},
    {"ZOOMOUT", nullptr, 119},
    {"CRUSHLEFT", nullptr, 120},
    {"CRUSHRIGHT", nullptr, 121},
    {"CRUSHTOP", nullptr, 122},
    {"CRUSHBOTTOM", nullptr, 123},
    {"VFLIPCOIN", nullptr, 124},
    {"VLOWFLIPCOIN", nullptr, 125},
    {"HFLIPCOIN", nullptr, 126},
    {"HLOWFLIPCOIN", nullptr, 127},
    {"SLIDELEFT", nullptr, 101},
    {"SLIDERIGHT", nullptr, 102},
    {"SLIDETOP", nullptr, 103},
    {"SLIDEBOTTOM", nullptr, 104},
    {"SPIRAL", nullptr, 105},
    {"SWISS", nullptr, 106},
    {"QUADRECT", nullptr, 107},
    {"HSPLIT", nullptr, 108},
    {"VSPLIT", nullptr, 109},
    {"UPNDOWN", nullptr, 110},
    {"CARDTOP", nullptr, 111},
    {"CARDBOTTOM", nullptr, 112},
    {"TURNDOWNTOP", nullptr, 128},
    {"TURNDOWNBOTTOM", nullptr, 129},
    {"TURNDOWNLEFT", nullptr, 130},
    {"TURNDOWNRIGHT", nullptr, 131},
    {"SUN", nullptr, 114},
    {nullptr, nullptr, 0},
};

// An optional number argument truncated to an integer.
int OptInt(VmState *state, int n, int fallback)
{
    // Only a position past the last argument gives the fallback. An explicit nil has a type of its
    // own, so it goes on to GetOptIntArg like a number does.
    return lua_type(state, n) == VM_TNONE ? fallback : GetOptIntArg(state, n, nullptr);
}

int RequiredInt(VmState *state, int n)
{
    // There is no fallback here: an absent argument reaches GetOptIntArg too, whereas OptInt stops
    // it first.
    return GetOptIntArg(state, n, nullptr);
}

// The option table is taken only as the last argument at exactly its position.
bool TableAt(VmState *state, int n)
{
    // The top index equals the argument count, so a table followed by more arguments is refused.
    // With a table at 2 and a number at 3, the count is 3 and the caller reads positional
    // arguments instead.
    return lua_gettop(state) == n && lua_type(state, n) == VM_TTABLE;
}

// The keys every effect command takes from its option table; absent keys keep the defaults
// already in the request.
void ReadEffectOptions(VmState *state, int t, EffectRequest *request)
{
    // Each value is written straight into the order, so callers must set their own defaults before
    // this call and apply overriding values after it.
    GetTableIntField(state, t, "type", &request->effect, nullptr);
    GetTableIntField(state, t, "speed", &request->speed, nullptr);
    GetTableIntField(state, t, "parameter", &request->parameter, nullptr);
    GetTableIntField(state, t, "undolevel", &request->undoLevel, nullptr);
    // The keys dx and dy land in x and y, the same fields that RunObjectFX and
    // DisplayBGPicPartFXCommand fill beforehand, so a key given here replaces that earlier
    // position.
    GetTableIntField(state, t, "dx", &request->x, nullptr);
    GetTableIntField(state, t, "dy", &request->y, nullptr);
    GetTableIntField(state, t, "layers", &request->useLayers, nullptr);
    GetTableIntField(state, t, "forcerealtimelayers", &request->forceRealtimeLayers, nullptr);
    GetTableIntField(state, t, "async", &request->async, nullptr);
    GetTableIntField(state, t, "noborderfade", &request->noBorderFade, nullptr);
}

// A zeroed order with the defaults that an absent argument or key leaves.
EffectRequest NewRequest(VmState *state, int kind)
{
    // The empty braces zero the fields, so flags such as async, reverse, useLayers and bgpicEmu
    // start off and targets start empty. Only defaults that differ from zero need a line below.
    EffectRequest request{};
    request.vm = state;
    request.kind = kind;
    request.effect = EFFECT_RANDOM;
    request.speed = EFFECT_NORMALSPEED;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    // Level 1 matters to UndoFXCommand, which passes it to FindUndoLayer when the script names no
    // level.
    request.undoLevel = 1;
    return request;
}

// Type, speed and parameter from three positional arguments.
void ReadPositional(VmState *state, int first, EffectRequest *request)
{
    // Three consecutive positions are read. With first at 4, the type comes from 4, the speed from
    // 5 and the parameter from 6.
    request->effect = OptInt(state, first, EFFECT_RANDOM);
    request->speed = OptInt(state, first + 1, EFFECT_NORMALSPEED);
    request->parameter = OptInt(state, first + 2, EFFECT_RANDOM_PARAMETER);
}

// The engine asks for a run again when the display changed size during the effect.
int RunWithRestarts(EffectRequest *request)
{
    int result = 0;
    do {
        // The flag must be cleared before each run. Left over from the previous pass, it would
        // repeat the effect even when the runner no longer asks for it.
        request->restart = 0;
        // Runner is read afresh on each pass and gets the same order, so changes a run makes to
        // the other fields are still there in the next one. A nonzero result ends the loop even if
        // a restart was asked for.
        result = Runner(request);
    } while (result == 0 && request->restart);
    return result;
}

bool LayersEnabled()
{
    // Having no current display counts as layers being off, and the null test must come first
    // because the flag is read through that pointer.
    return CurrentDisplay && CurrentDisplay->layersOn;
}

// DisplayTransitionFX, ClearScreen (with its temporary picture as presetId) and the three
// layer commands.
int RunBGPicOrLayerFX(VmState *state, int kind, const ObjectId *presetId)
{
    // Argument counts are not checked here; each caller does that before the call, with its own
    // limits.
    EffectRequest request = NewRequest(state, kind);
    const bool layerKind =
        kind == EFFECT_KIND_LAYER || kind == EFFECT_KIND_HIDELAYER || kind == EFFECT_KIND_REMOVELAYER;
    // Type and table share position 2 behind a target argument. ClearScreen has no target
    // argument: its type is at 1, its colour at 2 and its table at 3. Speed at 3 and parameter at
    // 4 suit both layouts, which is why those two need no variable.
    int typeAt = 2, tableAt = 2;
    if (presetId) {
        request.target = *presetId;
        typeAt = 1;
        tableAt = 3;
    } else if (layerKind) {
        // For layer kinds the target id holds the layer's index in the current picture, with a
        // null handle, not an object id from the script.
        request.target = ObjectId{GetLayerIndexArg(state, 1, CurrentBGPic()), nullptr};
    } else {
        request.target = GetObjectIdArg(state, 1);
    }
    // Zero is a usable coordinate, so a missing position needs its own mark. It has to be set
    // before ReadPositionTable, or it would wipe out the position read there.
    if (kind == EFFECT_KIND_BGPIC) request.bgpicX = request.bgpicY = EFFECT_POSITION_NOT_GIVEN;
    if (TableAt(state, tableAt)) {
        ReadEffectOptions(state, tableAt, &request);
        // ClearScreen's first argument wins over a type key in the table, so this has to follow
        // ReadEffectOptions.
        if (presetId) request.effect = RequiredInt(state, 1);
        if (kind == EFFECT_KIND_BGPIC) {
            // A picture change runs only synchronously.
            if (request.async) return ERR_WRONGUSAGE;
            ReadPositionTable(state, tableAt, CurrentDisplay, &request.bgpicX, &request.bgpicY);
        } else if (kind == EFFECT_KIND_LAYER) {
            GetTableIntField(state, tableAt, "bgpicemu", &request.bgpicEmu, nullptr);
            // Emulation needs a picture to stand in for: without a bgpic key the command fails
            // before a run starts, and a failed lookup hands its own error code back.
            if (request.bgpicEmu) {
                ObjectId id{};
                int present = 0;
                GetTableObjectIdField(state, tableAt, "bgpic", &id, &present);
                if (!present) return ERR_MISSINGPARAMTR;
                BGPicRecord *emulated = nullptr;
                if (ErrorCode code = GetBGPic(state, id, &emulated, 0)) return code;
                // The mark is cleared before the run, so that a change found on this picture
                // afterwards does not date from earlier.
                emulated->layersChanged = 0;
                request.emuBGPic = emulated;
            }
        }
    } else {
        request.effect = OptInt(state, typeAt, EFFECT_RANDOM);
        // These positions are fixed for both layouts. In ClearScreen(type, colour, speed,
        // parameter) argument 1 is read through typeAt, argument 2 is skipped here, and 3 and 4
        // are read as they stand.
        request.speed = OptInt(state, 3, EFFECT_NORMALSPEED);
        request.parameter = OptInt(state, 4, EFFECT_RANDOM_PARAMETER);
    }
    // Hiding and removing take a layer away, so they run in reverse. No option key sets this
    // field, so the table cannot undo it.
    if (kind == EFFECT_KIND_HIDELAYER || kind == EFFECT_KIND_REMOVELAYER) request.reverse = 1;
    return RunWithRestarts(&request);
}

// DisplayBrushFX and DisplayTextObjectFX.
int RunObjectFX(VmState *state, int kind)
{
    // Three arguments are the id and the position. The other three are type, speed and parameter,
    // or a single table at position 4.
    CheckArgs(state, 3, 6, 0, 0);
    EffectRequest request = NewRequest(state, kind);
    request.target = GetObjectIdArg(state, 1);
    request.x = RequiredInt(state, 2);
    request.y = RequiredInt(state, 3);
    if (TableAt(state, 4))
        ReadEffectOptions(state, 4, &request);
    else
        ReadPositional(state, 4, &request);
    return RunWithRestarts(&request);
}

int DisplayBrushFXCommand(VmState *state)
{
    return RunObjectFX(state, EFFECT_KIND_BRUSH);
}

int DisplayTextObjectFXCommand(VmState *state)
{
    return RunObjectFX(state, EFFECT_KIND_TEXTOBJECT);
}

int DisplayTransitionFXCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    return RunBGPicOrLayerFX(state, EFFECT_KIND_BGPIC, nullptr);
}

int DisplayBGPicPartFXCommand(VmState *state)
{
    CheckArgs(state, 5, 11, 0, 0);
    EffectRequest request = NewRequest(state, EFFECT_KIND_BGPICPART);
    request.target = GetObjectIdArg(state, 1);
    request.partX = RequiredInt(state, 2);
    request.partY = RequiredInt(state, 3);
    request.width = RequiredInt(state, 4);
    request.height = RequiredInt(state, 5);
    // The part appears where it was taken from unless told otherwise: a part at 40, 30 is drawn at
    // 40, 30. This must precede the option table, whose dx and dy may replace either value.
    request.x = request.partX;
    request.y = request.partY;
    if (TableAt(state, 6)) {
        ReadEffectOptions(state, 6, &request);
    } else {
        ReadPositional(state, 6, &request);
        request.x = OptInt(state, 9, request.partX);
        request.y = OptInt(state, 10, request.partY);
        request.useLayers = OptInt(state, 11, 0);
    }
    // The test follows both ways of reading arguments, since useLayers can come from the layers
    // key or from argument 11.
    if (request.useLayers && CurrentDisplay && !CurrentDisplay->layersOn) return ERR_WRONGUSAGE;
    return RunWithRestarts(&request);
}

int UndoFXCommand(VmState *state)
{
    // Undoing needs the layers whatever the arguments say.
    if (!LayersEnabled()) return ERR_NOLAYERS;
    CheckArgs(state, 2, 6, 0, 0);
    // Undoing is run as the removal of one layer; undoKind, the id and the level only serve to
    // find which one.
    EffectRequest request = NewRequest(state, EFFECT_KIND_REMOVELAYER);
    request.undoKind = RequiredInt(state, 1);
    // The id stays in a local because the order's target will hold the layer index found below,
    // not this object.
    const ObjectId id = GetObjectIdArg(state, 2);
    if (TableAt(state, 3)) {
        ReadEffectOptions(state, 3, &request);
    } else {
        ReadPositional(state, 3, &request);
        request.undoLevel = OptInt(state, 6, 1);
    }
    request.reverse = 1;
    int index = 0;
    // The search waits until the options are read, because undoLevel may come from the table or
    // from argument 6. If no layer matches, nothing is run.
    if (!FindUndoLayer(CurrentBGPic(), request.undoKind, id, request.undoLevel, &index)) return ERR_FINDARRAY;
    request.target = ObjectId{index, nullptr};
    return RunWithRestarts(&request);
}

int ShowLayerFXCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    return RunBGPicOrLayerFX(state, EFFECT_KIND_LAYER, nullptr);
}

int HideLayerFXCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    return RunBGPicOrLayerFX(state, EFFECT_KIND_HIDELAYER, nullptr);
}

int RemoveLayerFXCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    return RunBGPicOrLayerFX(state, EFFECT_KIND_REMOVELAYER, nullptr);
}

int GetRandomFXCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The argument is passed on unchanged to choose among the random effects. No order is built,
    // and the returned 1 counts the value pushed for the script.
    lua_pushnumber(state, RandomEffectId(RequiredInt(state, 1)));
    return 1;
}

// The new picture gets an automatic id of its own, which no script holds.
int ClearScreenCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    // The colour is argument 2 and defaults to 0. RunBGPicOrLayerFX skips that position when it is
    // given a preset id.
    const uint32_t colour = static_cast<uint32_t>(VmOptInt(state, 2, 0));
    BGPicRecord *current = CurrentBGPic();
    if (!current) return ERR_WRONGUSAGE;
    static char automatic;
    BGPicRecord *picture = nullptr;
    // The new picture takes the unscaled size of the current one, which is why a current picture
    // is required. The address of the static gives a handle that is never null. On failure there
    // is nothing to free yet.
    if (ErrorCode code = CreateFilledBGPic(ObjectId{0, &automatic}, current->unscaledWidth,
                                           current->unscaledHeight, colour, &picture))
        return code;
    // The id is copied out of the record, so the clean-up below does not have to read the record
    // after the effect has run.
    const ObjectId id{picture->header.id, picture->header.handle};
    int result = 0;
    try {
        result = RunBGPicOrLayerFX(state, EFFECT_KIND_BGPIC, &id);
    } catch (...) {
        // A raised argument error must not leave the picture behind.
        FreeBGPicIfUnused(state, id, 0);
        throw;
    }
    // This also covers runs that returned an error code, such as a table asking for async; the
    // catch block only handles exceptions.
    FreeBGPicIfUnused(state, id, 0);
    return result;
}

// The null pair ends the table, so new commands go before it.
const CommandTableEntry kTransitionFXCommands[] = {
    {"DisplayBrushFX", DisplayBrushFXCommand},
    {"DisplayTextObjectFX", DisplayTextObjectFXCommand},
    {"DisplayTransitionFX", DisplayTransitionFXCommand},
    {"DisplayBGPicPartFX", DisplayBGPicPartFXCommand},
    {"UndoFX", UndoFXCommand},
    {"ShowLayerFX", ShowLayerFXCommand},
    {"HideLayerFX", HideLayerFXCommand},
    {"RemoveLayerFX", RemoveLayerFXCommand},
    {"GetRandomFX", GetRandomFXCommand},
    {"ClearScreen", ClearScreenCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode InitTransitionFXLibrary(VmState *state)
{
    // Both tables are static, so the pointers handed over here stay valid for the life of the
    // program.
    RegisterGlobalCommands(state, kTransitionFXCommands, "transitionfx");
    RegisterConstantTable(state, kTransitionFXConstants);
    return 0;
}

const ConstantEntry *TransitionFXConstants()
{
    return kTransitionFXConstants;
}

void SetEffectRunner(EffectRunner runner)
{
    // The change applies to every command at once, from the next call of Runner, including a
    // further pass of a loop already going in RunWithRestarts.
    Runner = runner ? runner : RunTransitionEffect;
}
