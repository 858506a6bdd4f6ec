// Reads the image save commands' optional last argument: a quality number or a table of
// quality, colours and dither.
#include "gfx/codecs/save_options_commands.h"

#include "kernel/args/args.h"
#include "vm/api.h"

void ReadSaveImageOptions(VmState *state, int index, int *quality, int *colours, int *dither)
{
    if (index != lua_gettop(state)) return;
    if (lua_type(state, index) == VM_TTABLE) {
        GetTableIntField(state, index, "quality", quality, nullptr);
        GetTableIntField(state, index, "colors", colours, nullptr);
        GetTableIntField(state, index, "dither", dither, nullptr);
        return;
    }
    *quality = GetOptIntArg(state, index, nullptr);
}
