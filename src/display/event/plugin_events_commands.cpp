// The event services that plug-ins call and that need the player's own state: its main VM,
// whether it is shutting down, the applet's version and the start-up phase of adapters.
#include "display/event/event_commands.h"
#include "display/event/event_handlers.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/process/process.h"
#include "plugins/plugins.h"

namespace
{

// Bit 0 of a timer adapter's flags: it may not be replaced.
constexpr int TIMERADAPTER_FIXED = 0x1;

} // namespace

ErrorCode PostInputEvent(VmState *state, int type, const vxInputEvent *record)
{
    if (Player.shuttingDown) {
        // What the post would have taken over still goes.
        ReleaseInputEventData(state, type, record);
        return 0;
    }
    return PostInputEventCore(state, type, record);
}

ErrorCode PostInputEventGlobal(int type, const vxInputEvent *record)
{
    return PostInputEvent(Player.mainVm, type, record);
}

void UnregisterCustomEvent(CustomEventType *custom)
{
    // One that the library's clean-up has already freed is no longer listed.
    if (!custom || !UnlinkCustomEvent(custom)) return;
    if (Player.mainVm) ReleaseHandlerSlot(Player.mainVm, &custom->slot);
    MemFree(custom);
}

ErrorCode SetTimerAdapter(PluginInfo *plugin, int flags)
{
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & PLUGINCAPS_TIMERADAPTER)) return ERR_WRONGUSAGE;
    if (!RequiringPlugins || (Events.timerAdapter && (Events.timerAdapterFlags & TIMERADAPTER_FIXED)))
        return ERR_SETADAPTER;
    Events.timerAdapter = plugin;
    Events.timerAdapterFlags = flags;
    plugin->timerFlags = static_cast<uint32_t>(flags);
    return 0;
}
