// Least stand-ins for the image objects and the layer engine (image_objects.h) until that
// subsystem is built.
#include "objects/image_objects.h"

#include "kernel/errors/error_codes.h"
#include "kernel/startup/player_records.h"
#include "vm/api.h"

#include <cstdio>

// Stand for the image-object and graphics libraries' Free functions: they own nothing yet.
void FreeAllBrushes(VmState *) {}
void FreeAllBGPics(VmState *) {}
void FreeAllSprites(VmState *) {}
void FreeLayersLibrary(VmState *) {}

// Stands for the layer engine: no picture has layers yet.
int FindLayerIndexByName(BGPicRecord *bgpic, const char *name)
{
    (void)bgpic;
    (void)name;
    return 0;
}

// Stands for the layer library's FreeOrphanObjects: there are no image objects yet.
void FreeOrphanObjects(VmState *, int) {}

// Stands for the gradient writer of the picture code.
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec)
{
    char key[256];
    auto setNumber = [&](const char *name, double value) {
        std::snprintf(key, sizeof key, "%s%s", prefix, name);
        lua_pushstring(state, key);
        lua_pushnumber(state, value);
        lua_settable(state, -3);
    };
    setNumber("style", spec->type);
    setNumber("startcolor", spec->startColor);
    setNumber("endcolor", spec->endColor);
    setNumber("angle", spec->angle);
    setNumber("centerx", spec->centerX);
    setNumber("centery", spec->centerY);
    setNumber("balance", spec->balance);
    setNumber("border", spec->border);
    if (spec->stopCount == 0) return;
    std::snprintf(key, sizeof key, "%scolors", prefix);
    lua_pushstring(state, key);
    lua_newtable(state);
    for (int i = 0; i < spec->stopCount && i < kMaxGradientStops; ++i) {
        lua_pushnumber(state, spec->stops[i].color);
        VmRawSetIndex(state, -2, 2 * i);
        lua_pushnumber(state, spec->stops[i].position);
        VmRawSetIndex(state, -2, 2 * i + 1);
    }
    lua_settable(state, -3);
}

// Stands for the layer lookup: no display has layers enabled yet.
ErrorCode GetLayerDataList(VmState *, int, ObjectDataItem ***list)
{
    *list = nullptr;
    return ERR_NOLAYERS;
}
