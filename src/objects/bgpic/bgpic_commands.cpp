// The bgpic library: DisplayBGPic, ScaleBGPic, FreeBGPic and CopyBGPic, the position table of
// display commands, and the library's set-up.
#include "objects/bgpic/bgpic_commands.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/layer/layer_records.h"
#include "vm/api.h"
#include "vm/auxlib.h"

// Each command handler checks its argument count, reads the picture's id and leaves the real work
// to the picture functions, whose error codes it passes on. Arguments and refusals are dealt with
// before anything is changed, so that a rejected call leaves the pictures as they were.
// InitBGPicLibrary makes the handlers known to the VM and registers the list declared here.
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
    // This replaces both zeros: without a table ShowBGPic receives 200000 for x and y, not 0.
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
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, bgpic->unscaledWidth, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 3, bgpic->unscaledHeight, 1, nullptr));
    int smooth = Given(state, 4) ? VmCheckInt(state, 4) : 0;
    // Both sides must be read by now, as a side that is to keep the aspect ratio is worked out
    // from the other one.
    if (ErrorCode code = KeepAspectSize(bgpic->unscaledWidth, bgpic->unscaledHeight, &width, &height))
        return code;
    if (ErrorCode code = CopyBGPicForLayers(state, bgpic)) return code;
    return ScaleBGPicRecord(state, bgpic, width, height, smooth);
}

int FreeBGPicCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // Strict is 1, so freeing a picture that does not exist is an error; CopyBGPicCommand passes 0
    // because its target number may well be unused.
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
    // Copying picture 3 to number 3 has to stop here, since the next step frees whatever holds the
    // target number and would take the source with it.
    if (!automatic && !source.handle && number == source.id) return ERR_WRONGUSAGE;
    if (!automatic)
        if (ErrorCode code = FreeBGPicIfUnused(state, ObjectId{number, nullptr}, 0)) return code;
    BGPicRecord *made = nullptr;
    // A copy without a number is known by its handle. The request carries the source record there,
    // but the id given back to the script holds the new record.
    ObjectId target = automatic ? ObjectId{0, record} : ObjectId{number, nullptr};
    if (ErrorCode code = CopyBGPicRecord(state, record, target, &made)) return code;
    return automatic ? PushObjectId(state, ObjectId{0, made}) : 0;
}

// The null pair ends the table, as no count is passed on with it; new commands go before it.
const CommandTableEntry kBGPicCommands[] = {
    {"DisplayBGPic", DisplayBGPicCommand},
    {"ScaleBGPic", ScaleBGPicCommand},
    {"FreeBGPic", FreeBGPicCommand},
    {"CopyBGPic", CopyBGPicCommand},
    {nullptr, nullptr},
};

} // namespace

void ReadPositionTable(VmState *state, int n, DisplayObject *display, int *x, int *y)
{
    *x = *y = 200000;
    // The first test also covers a missing argument: DisplayBGPic called with one argument has a
    // top of 1, not 2, so both stay 200000.
    if (lua_gettop(state) != n || lua_type(state, n) != VM_TTABLE) return;
    GetTableIntField(state, n, "x", x, nullptr);
    GetTableIntField(state, n, "y", y, nullptr);
    if (display) ScaleDisplaySize(display, x, y, 1, 1);
}

ErrorCode InitBGPicLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kBGPicCommands, "bgpic");
    InitBGPicCreateCommands(state);
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&BGPicList);
    return RegisterObjectList(&BGPicList);
}
