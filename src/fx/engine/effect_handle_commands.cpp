// The one script value an asynchronous effect hands back: its draw object's handle. Kept
// apart so that the engine itself stays free of the VM.
#include "fx/engine/effect_handle_commands.h"

#include "gfx/graphics/async_draw.h"
#include "vm/api.h"

void PushEffectHandle(VmState *state, AsyncDraw *record)
{
    lua_pushlightuserdata(state, record->header.handle);
}
