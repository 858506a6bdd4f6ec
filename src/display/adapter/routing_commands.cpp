// The routing's contact with the VM: running the main chunk, through the display adapter's
// own main loop when it has one.
#include "display/display.h"

#include "plugins/display_adapter.h"
#include "vm/api.h"

namespace
{

// What the adapter's main loop calls to run the script: a protected call without arguments
// or results.
int RunMainChunk(VmState *state)
{
    return lua_pcall(state, 0, 0, 0);
}

using AdapterMainLoopFn = int (*)(VmState *state, int (*run)(VmState *), VmState *again, int, int);

} // namespace

int RunScript(VmState *state)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (a && a->display.AdapterMainLoop) {
        if (!AdapterCallable(a)) return 0;
        return reinterpret_cast<AdapterMainLoopFn>(a->display.AdapterMainLoop)(state, RunMainChunk, state, 0,
                                                                               0);
    }
    return RunMainChunk(state);
}
