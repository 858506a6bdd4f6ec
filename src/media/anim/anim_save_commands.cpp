// The anim library's saving commands: SaveAnim, and the anim streams BeginAnimStream,
// WriteAnimFrame and FinishAnimStream with their option tables.
#include "media/anim/anim_commands.h"

#include "common/error_codes.h"
#include "kernel/args/args.h"
#include "media/anim/anim_object.h"
#include "media/anim/anim_save.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// dither, colors, transparency and optimize of a table.
void ReadGifSaveOptions(VmState *state, int t, AnimSaveOptions *o)
{
    GetTableIntField(state, t, "dither", &o->dither, nullptr);
    GetTableIntField(state, t, "colors", &o->colors, nullptr);
    // The key is read as unsigned with a separate given flag because -1 in the options means none.
    // A key of 0 (black) is thus kept apart from a missing field, and 0x00FF00 is stored as 65280.
    uint32_t key = 0;
    int given = 0;
    GetTableUIntField(state, t, "transparency", &key, &given);
    if (given) o->transparency = static_cast<int32_t>(key);
    GetTableIntField(state, t, "optimize", &o->optimize, nullptr);
}

void ReadWriterOptions(VmState *state, int t, AnimSaveOptions *o)
{
    // Each value is read straight into the options, which already hold their defaults.
    GetTableIntField(state, t, "quality", &o->quality, nullptr);
    GetTableIntField(state, t, "fps", &o->fps, nullptr);
    GetTableIntField(state, t, "usealpha", &o->useAlpha, nullptr);
}

} // namespace

int SaveAnimCommand(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const char *file = luaL_checklstring(state, 2, nullptr);
    const int format = VmOptInt(state, 3, ANMFMT_GIF);
    AnimSaveOptions o;
    if (lua_gettop(state) == 4) {
        luaL_checktable(state, 4);
        ReadGifSaveOptions(state, 4, &o);
        ReadWriterOptions(state, 4, &o);
    }
    // Options are refused before any file is made.
    if (ErrorCode code = CheckAnimSaveOptions(o)) return code;
    AnimRecord *anim = nullptr;
    // The anim is looked up before the writer is opened, so an unknown id leaves the destination
    // untouched.
    if (ErrorCode code = FindAnim(state, id, &anim, 0)) return code;
    return SaveAnimRecord(anim, file, format, o);
}

int BeginAnimStreamCommand(VmState *state)
{
    CheckArgs(state, 4, 6, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    // An automatic id starts with the list's address as a non-null handle. That marks it as a
    // handle id, and BeginAnimStreamCore replaces it with the new record's address.
    ObjectId id = automatic ? ObjectId{0, &AnimStreamList} : ObjectId{number, nullptr};
    const char *file = luaL_checklstring(state, 2, nullptr);
    const int width = VmCheckInt(state, 3), height = VmCheckInt(state, 4);
    const int format = VmOptInt(state, 5, ANMFMT_GIF);
    AnimSaveOptions o;
    if (lua_gettop(state) == 6) {
        luaL_checktable(state, 6);
        // Only what the writer needs at open is read here; colours, dithering and the key colour
        // come with each WriteAnimFrame call.
        ReadWriterOptions(state, 6, &o);
    }
    if (ErrorCode code = BeginAnimStreamCore(&id, file, width, height, format, o)) return code;
    // Pushed only now because the id holds its final handle only after the stream has been made; a
    // script that chose its own number gets no return value.
    return automatic ? PushObjectId(state, id) : 0;
}

int WriteAnimFrameCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    const ObjectId stream = GetObjectIdArg(state, 1);
    const ObjectId brush = GetObjectIdArg(state, 2);
    AnimSaveOptions o;
    if (lua_gettop(state) == 3) {
        luaL_checktable(state, 3);
        // Read anew for every call, so a setting from one frame does not carry over to the next.
        // Alpha is not among them: it was fixed when the stream began.
        ReadGifSaveOptions(state, 3, &o);
        GetTableIntField(state, 3, "delay", &o.delay, nullptr);
        GetTableIntField(state, 3, "x", &o.x, nullptr);
        GetTableIntField(state, 3, "y", &o.y, nullptr);
    }
    return WriteAnimStreamFrame(state, stream, brush, o);
}

int FinishAnimStreamCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The file is completed in this call, so an error from closing it reaches the script here.
    return FreeAnimStreamById(GetObjectIdArg(state, 1));
}
