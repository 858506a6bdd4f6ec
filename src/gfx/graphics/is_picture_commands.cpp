// IsPicture: whether a file holds an image that a loader recognises, and what it holds.
#include "gfx/graphics/graphics_commands.h"

#include "gfx/codecs/image_files.h"
#include "kernel/args/args.h"
#include "plugins/loaded_image.h"
#include "vm/api.h"
#include "vm/auxlib.h"

// Probes an image file through the loaders and gives the script two results: whether the file was
// recognised, and a table describing it. The table has the same six fields in either case, so a
// script can read them without testing the first result.
int IsPictureCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *fileName = luaL_checklstring(state, 1, nullptr);
    char loaders[256] = {0}, adapter[256] = {0};
    int hasLoaders = 0, hasAdapter = 0;
    if (lua_gettop(state) >= 2) {
        luaL_checktable(state, 2);
        GetTableStringField(state, 2, "loader", loaders, sizeof loaders, &hasLoaders);
        GetTableStringField(state, 2, "adapter", adapter, sizeof adapter, &hasAdapter);
    }
    int isVector = 0, format = IMGFMT_UNKNOWN, width = 0, height = 0, hasAlpha = 0, transparency = 0;
    // A null name means that the script did not choose a loader or adapter, which differs from
    // passing an empty one.
    int found = IsPictureViaLoaders(fileName, hasLoaders ? loaders : nullptr, hasAdapter ? adapter : nullptr,
                                    &isVector, &format, &width, &height, &hasAlpha, &transparency);
    // Values left by an attempt that failed are discarded here, so an unrecognised file reports
    // IMGFMT_UNKNOWN, zero sizes and false flags.
    if (!found) {
        format = IMGFMT_UNKNOWN;
        width = height = hasAlpha = isVector = transparency = 0;
    }
    VmPushBoolean(state, found);
    lua_newtable(state);
    SetTableInt(state, "format", format);
    SetTableInt(state, "width", width);
    SetTableInt(state, "height", height);
    lua_pushstring(state, "alpha");
    VmPushBoolean(state, hasAlpha);
    lua_settable(state, -3);
    lua_pushstring(state, "vector");
    VmPushBoolean(state, isVector);
    lua_settable(state, -3);
    lua_pushstring(state, "transparency");
    VmPushBoolean(state, transparency);
    lua_settable(state, -3);
    return 2;
}
