// The routing's contact with the VM: running the main chunk (through the display adapter's
// own main loop when it has one).
#include "display/adapter/display_backend.h"
#include "display/display.h"

#include "vm/api.h"

namespace
{

// What the adapter's main loop calls to run the script: a protected call without arguments
// or results.
int RunMainChunk(VmState *state)
{
    return lua_pcall(state, 0, 0, 0);
}

} // namespace

int RunScript(VmState *state)
{
    return DisplayBack().runScript(state, RunMainChunk);
}
