// The library registry: the open function of each of the 24 libraries, in start-up order.
#include "libs/library_registry.h"

#include "display/displays/displays.h"
#include "display/event/events.h"
#include "fx/commands/transitionfx_commands.h"
#include "gfx/graphics/graphics_library.h"
#include "io/icon/icon_commands.h"
#include "io/io.h"
#include "io/network/network_commands.h"
#include "io/serial/serial_commands.h"
#include "libs/math/math_commands.h"
#include "libs/memblock/memblock.h"
#include "libs/string/string_commands.h"
#include "libs/system/system_commands.h"
#include "media/anim/anim_commands.h"
#include "media/sound/sound_commands.h"
#include "media/video/video_commands.h"
#include "objects/bgpic/bgpic_commands.h"
#include "objects/brush/brush_commands.h"
#include "objects/layer/layers_library.h"
#include "objects/move/moveobject_commands.h"
#include "objects/sprite/sprite_commands.h"
#include "text/draw/draw_commands.h"
#include "text/path/path_commands.h"
#include "text/text/text_commands.h"
#include "vm/api.h"

const LibraryEntry kLibraryRegistry[kLibraryCount] = {
    {"string", InitStringLibrary},
    {"math", InitMathLibrary},
    {"graphics", InitGraphicsLibrary},
    {"draw", InitDrawLibrary},
    {"moveobject", InitMoveObjectLibrary},
    {"dos", InitDosLibrary},
    {"event", InitEventLibrary},
    {"system", InitSystemLibrary},
    {"layers", InitLayersLibrary},
    {"text", InitTextLibrary},
    {"anim", InitAnimLibrary},
    {"display", InitDisplayLibrary},
    {"sound", InitSoundLibrary},
    {"brush", InitBrushLibrary},
    {"bgpic", InitBGPicLibrary},
    {"transitionfx", InitTransitionFXLibrary},
    {"sprite", InitSpriteLibrary},
    {"memblock", InitMemblockLibrary},
    {"vectorgraphics", InitVectorLibrary},
    {"icon", InitIconLibrary},
    {"serial", InitSerialLibrary},
    {"network", InitNetworkLibrary},
    {"video", InitVideoLibrary},
    {"arexx", InitArexxLibrary},
};

ErrorCode OpenLibraries(VmState *state)
{
    // Room for every library's commands, so the globals grow once rather than rehash at
    // each doubling during every start.
    constexpr int kGlobalsAtStart = 1000;
    ReserveGlobals(state, kGlobalsAtStart);
    // All that opening makes stays reachable, so a collection meanwhile is wasted work; the
    // next one comes due once the heap has doubled, as after a collection.
    VmSetGCThreshold(state, -1);
    ErrorCode error = 0;
    for (const LibraryEntry &library : kLibraryRegistry) {
        lua_pushvalue(state, VM_GLOBALSINDEX);
        error = library.open(state);
        lua_settop(state, 0);
        if (error) break;
    }
    VmSetGCThreshold(state, 2 * VmGetGCCount(state));
    return error;
}
