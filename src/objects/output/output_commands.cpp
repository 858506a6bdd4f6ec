// The script commands of image display and output selection: DisplayBrush, DisplayBrushPart,
// DisplayBGPicPart, the Select commands, EndSelect, SetMaskMode and SetAlphaIntensity, with
// the mask-mode and select-mode constants.
#include "objects/output/output_commands.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "kernel/args/args.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "objects/output/output_selection.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cmath>

namespace
{

// The command functions here translate script arguments into calls on the image renderer, the
// output selection and the system attributes, and hand the error code back, 0 meaning success. The
// display commands pack an object id, coordinates and the stack index of an optional tag table
// into one request for DisplayImageObject. The select commands redirect the current display's
// drawing until EndSelect, or a selection of something else, ends that redirection. No state is
// kept here; RegisterOutputCommands publishes the tables at the end of the code.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index;
}

// An explicit nil counts as left out, so a script can skip a middle argument: with nil as argument
// 2 and 5 as argument 3, the first takes its fallback and the second is read as 5.
int OptInt(VmState *state, int index, int fallback)
{
    return Given(state, index) && lua_type(state, index) != VM_TNIL ? VmCheckInt(state, index) : fallback;
}

int DisplayBrushCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    return DisplayBrushCore(state, GetObjectIdArg(state, 1), VmCheckInt(state, 2), VmCheckInt(state, 3),
                            Given(state, 4) ? 4 : 0);
}

// Arguments 2 to 7 are read in the order source x, source y, target x, target y, width, height.
// With 1, 10, 20, 100, 50, 32, 16 a 32 by 16 part at 10, 20 of brush 1 goes to 100, 50.
int DisplayBrushPartCommand(VmState *state)
{
    CheckArgs(state, 7, 8, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    int v[6];
    for (int i = 0; i < 6; i++)
        v[i] = VmCheckInt(state, 2 + i);
    return DisplayImageObject(state, {.kind = OBJ_BRUSHPART,
                                      .id = id,
                                      .sx = v[0],
                                      .sy = v[1],
                                      .x = v[2],
                                      .y = v[3],
                                      .width = v[4],
                                      .height = v[5],
                                      .tagArgument = Given(state, 8) ? 8 : 0});
}

// The size comes before the target position here, unlike in DisplayBrushPart, because only the
// position is optional.
int DisplayBGPicPartCommand(VmState *state)
{
    CheckArgs(state, 5, 8, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int sx = VmCheckInt(state, 2), sy = VmCheckInt(state, 3);
    const int width = VmCheckInt(state, 4), height = VmCheckInt(state, 5);
    // -1 stands for the source position.
    const int x = OptInt(state, 6, -1), y = OptInt(state, 7, -1);
    int layers = 0, tagArgument = 0;
    // Argument 8 has two forms. A table supplies the layers field and is also passed on as the tag
    // argument; otherwise it is read as the layers number itself and tagArgument stays 0, which
    // means default tags.
    if (Given(state, 8)) {
        if (lua_type(state, 8) == VM_TTABLE) {
            GetTableIntField(state, 8, "layers", &layers, nullptr);
            tagArgument = 8;
        } else {
            layers = VmCheckInt(state, 8);
        }
    }
    return DisplayImageObject(state, {.kind = OBJ_BGPICPART,
                                      .id = id,
                                      .sx = sx,
                                      .sy = sy,
                                      .x = x,
                                      .y = y,
                                      .width = width,
                                      .height = height,
                                      .withLayers = layers,
                                      .tagArgument = tagArgument});
}

// Argument 2 is the select mode and argument 3 the combine value, which SelectOutput stores only
// in combo mode. The frame is 0 because a brush has none.
int SelectBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    return SelectOutput(state, OBJ_BRUSH, id, OUTPUT_BRUSH, 0, OptInt(state, 2, SELMODE_NORMAL),
                        OptInt(state, 3, 0));
}

// SelectMask and SelectAlphaChannel: a brush, or an anim with its frame.
int SelectPlane(VmState *state, int outputType)
{
    CheckArgs(state, 1, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int kind = OptInt(state, 2, OBJ_BRUSH);
    // An anim has no default frame, so leaving it out is an error; for other kinds a missing frame
    // becomes 0.
    if (kind == OBJ_ANIM && !Given(state, 3)) return ERR_MISSINGPARAMTR;
    return SelectOutput(state, kind, id, outputType, OptInt(state, 3, 0), SELMODE_NORMAL, 0);
}

int SelectMaskCommand(VmState *state)
{
    return SelectPlane(state, OUTPUT_MASK);
}

int SelectAlphaChannelCommand(VmState *state)
{
    return SelectPlane(state, OUTPUT_ALPHA);
}

int SelectBGPicCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const int mode = OptInt(state, 2, SELMODE_LAYERS);
    // Layers mode is the default and takes a path of its own, where argument 3 is not read. A nil
    // id there means the display's own picture. The other modes draw into the picture's bitmap
    // through SelectOutput and need a real id.
    if (mode == SELMODE_LAYERS) {
        const bool current = lua_type(state, 1) == VM_TNIL;
        return SelectBGPicLayers(state, current ? ObjectId{0, nullptr} : GetObjectIdArg(state, 1), current);
    }
    return SelectOutput(state, OBJ_BGPIC, GetObjectIdArg(state, 1), OUTPUT_BRUSH, 0, mode,
                        OptInt(state, 3, 0));
}

int EndSelectCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    DisplayObject *display = CurrentDisplay;
    // A double-buffered display also has an output type other than OUTPUT_DISPLAY while it draws
    // into its back buffer, so the type alone does not prove that there is a selection to end.
    if (!display || display->doubleBuffered || display->outputType == OUTPUT_DISPLAY) return ERR_WRONGUSAGE;
    return EndSelectOutput(state, 0);
}

int SetMaskModeCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const int mode = VmCheckInt(state, 1);
    // SetSystemAttrs reports the number 1 for success here, so its result is turned into the 0 or
    // error code that commands return.
    return SetSystemAttrs(state, SYSATTR_MASKMODE, mode, 0) == 1 ? 0 : ERR_WRONGUSAGE;
}

int SetAlphaIntensityCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const double level = GetNumberOrPercentArg(state, 1, 255, 0, nullptr);
    // The range is checked before the conversion, so that no far value wraps into it.
    if (!(level >= -1 && level <= 255)) return ERR_WRONGUSAGE;
    // The conversion cuts off the fraction towards zero: 127.9 becomes 127 and -0.5 becomes 0. The
    // lowest accepted level, -1, is the value scripts know as VANILLACOPY.
    const int value = static_cast<int>(level);
    return SetSystemAttrs(state, SYSATTR_ALPHAINTENSITY, value, 0) == 1 ? 0 : ERR_WRONGUSAGE;
}

// The null entry ends the table, since registration gets no length; new commands go above it.
const CommandTableEntry kBrushOutputCommands[] = {
    {"DisplayBrush", DisplayBrushCommand},
    {"DisplayBrushPart", DisplayBrushPartCommand},
    {"SelectBrush", SelectBrushCommand},
    {"SelectMask", SelectMaskCommand},
    {"SelectAlphaChannel", SelectAlphaChannelCommand},
    {"EndSelect", EndSelectCommand},
    {"SetMaskMode", SetMaskModeCommand},
    {"SetAlphaIntensity", SetAlphaIntensityCommand},
    {nullptr, nullptr},
};

const CommandTableEntry kBGPicOutputCommands[] = {
    {"DisplayBGPicPart", DisplayBGPicPartCommand},
    {"SelectBGPic", SelectBGPicCommand},
    {nullptr, nullptr},
};

// Scripts see these names, so a value changed in the engine's enums reaches them through this
// table, except VANILLACOPY, which is written out as -1.
const ConstantEntry kOutputConstants[] = {
    {"MASKVISIBLE", nullptr, MASKVISIBLE},
    {"MASKINVISIBLE", nullptr, MASKINVISIBLE},
    {"MASKVANILLACOPY", nullptr, MASKVANILLACOPY},
    {"MASKXOR", nullptr, MASKXOR},
    {"MASKAND", nullptr, MASKAND},
    {"MASKOR", nullptr, MASKOR},
    {"VANILLACOPY", nullptr, -1},
    {"SELMODE_NORMAL", nullptr, SELMODE_NORMAL},
    {"SELMODE_COMBO", nullptr, SELMODE_COMBO},
    {"SELMODE_LAYERS", nullptr, SELMODE_LAYERS},
    {nullptr, nullptr, 0},
};

} // namespace

// Takes an id that is already resolved, so that C++ callers can use it too. Fields not named here
// keep the defaults of ImageDisplayRequest.
ErrorCode DisplayBrushCore(VmState *state, ObjectId id, int x, int y, int tagArgument)
{
    return DisplayImageObject(state,
                              {.kind = OBJ_BRUSH, .id = id, .x = x, .y = y, .tagArgument = tagArgument});
}

void RegisterOutputCommands(VmState *state)
{
    RegisterGlobalCommands(state, kBrushOutputCommands, "brush");
    RegisterGlobalCommands(state, kBGPicOutputCommands, "bgpic");
    RegisterConstantTable(state, kOutputConstants);
}
