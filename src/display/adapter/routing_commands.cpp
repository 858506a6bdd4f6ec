// The routing's contact with the VM and the plug-ins: running the main chunk (through the
// display adapter's own main loop when it has one), the adapter's event turn and handler
// watches, and the adapter's installation, a plug-in service.
#include "display/adapter/display_backend.h"
#include "display/adapter/routing_internal.h"
#include "display/display.h"
#include "display/display_object.h"
#include "kernel/process/process.h"
#include "kernel/registry/hooks.h"
#include "platform/bitmaps.h"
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

} // namespace

int RunScript(VmState *state)
{
    return DisplayBack().runScript(state, RunMainChunk);
}

uint32_t AdapterGrantedFeatures(uint32_t requested)
{
    if (!(DisplayAdapterFlags() & DISPADAPTER_VIDEOBITMAPS)) return 0;
    // The adapter's words name the features by other bits; one table maps them.
    return AdapterHardwareFeatures(requested);
}

int AdapterPumpEvents(VmState *state, int flags, ErrorCode *error)
{
    const PluginInfo *a = DisplayAdapter();
    int result = 0;
    if (AdapterCallable(a) && a->display.HandleEvents)
        result = reinterpret_cast<int (*)(VmState *, int)>(a->display.HandleEvents)(state, flags);
    *error = result;
    // A user abort ends the script through the abort flag.
    if (result == ERR_USERABORT) {
        RaiseAbortFlag();
        *error = 0;
        return 1;
    }
    return result || QuitRequested() ? 1 : 0;
}

ErrorCode AdapterWatchHandlers(VmState *state, DisplayObject *display, bool dropChanged, int hasDrop, bool,
                               int)
{
    const PluginInfo *a = DisplayAdapter();
    if (dropChanged && display->windowHandle)
        RunHooks(state, HOOK_DROPHANDLER, display->windowHandle, hasDrop);
    if (display->windowHandle && AdapterCallable(a) && a->display.SetDisplayAttributes) {
        const vxTagItem tags[] = {{1, static_cast<uintptr_t>(display->closeHandler)}, {0, 0}};
        reinterpret_cast<int (*)(void *, const vxTagItem *)>(a->display.SetDisplayAttributes)(
            display->windowHandle, tags);
    }
    return 0;
}

ErrorCode InstallDisplayAdapter(PluginInfo *info, uint32_t flags, const vxTagItem *tags)
{
    const PluginInfo *installed = DisplayAdapter();
    if (ErrorCode e =
            InstallCheck(info, PLUGINCAPS_DISPLAYADAPTER, installed, installed ? installed->displayFlags : 0))
        return e;
    SetInstalledDisplayAdapter(info);
    info->displayFlags = flags;
    info->displayPixelFormat = 10;
    info->displayTag2 = 0;
    info->displayHardwareFeatures = 0;
    for (const vxTagItem *t = tags; t && t->tag; t++) {
        if (t->tag == 1)
            info->displayPixelFormat = static_cast<int32_t>(t->value);
        else if (t->tag == 2)
            info->displayTag2 = static_cast<uint32_t>(t->value);
        else if (t->tag == 3)
            info->displayHardwareFeatures = static_cast<uint32_t>(t->value);
    }
    OsSetDisplayPixelFormat(info->displayPixelFormat);
    return 0;
}
