// The routing's contact with the VM: running the main chunk (through the display adapter's
// own main loop when it has one) and the script's steps that the back end's event turn and
// handler watches take from their callers.
#include "display/adapter/display_backend.h"
#include "display/display.h"
#include "kernel/process/process.h"
#include "kernel/registry/hooks.h"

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

void InstallDisplayScriptSteps()
{
    ScriptSteps.raiseAbort = RaiseAbortFlag;
    ScriptSteps.quitRequested = QuitRequested;
    ScriptSteps.dropHandlerChanged = [](VmState *state, void *windowHandle, int hasDrop) {
        RunHooks(state, HOOK_DROPHANDLER, windowHandle, hasDrop);
    };
}
