// Installing the requester adapter, and the display services of the service
// table through which plug-ins attach satellites, refresh displays and inject input.
#include "plugins/display_adapter.h"

#include "display/adapter/display_routing.h"
#include "display/displays/display_list.h"
#include "display/geometry/display_geometry.h"
#include "kernel/process/process.h"
#include "platform/bitmaps.h"
#include "plugins/internal.h"
#include "plugins/plugins.h"

// Keeps the record of the installed adapters and turns service-table calls on satellites into
// calls of the display code. An installation goes through InstallCheck first and is recorded only
// when that gives 0; the flags stored with it are what the check of the next installation reads.
// The satellite functions keep no state of their own: they cast the opaque pointer to the display
// code's type, and the refresh and size calls run with the player's main VM state.
PluginInfo *InstalledRequesterAdapter = nullptr;
PluginInfo *InstalledAudioAdapter = nullptr;

// Changes nothing itself, so a caller may stop on any code. The order decides which error is
// reported: an old applet gets the version error even when info is null. With no adapter
// installed, installedFlags does not count.
ErrorCode InstallCheck(const PluginInfo *info, uint32_t capability, const PluginInfo *installed,
                       uint32_t installedFlags)
{
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!info || !(info->capabilities & capability)) return ERR_WRONGUSAGE;
    if (!RequiringPlugins || (installed && (installedFlags & DISPADAPTER_FIXED))) return ERR_SETADAPTER;
    return 0;
}

ErrorCode InstallRequesterAdapter(PluginInfo *info, uint32_t flags)
{
    const PluginInfo *installed = InstalledRequesterAdapter;
    if (ErrorCode e = InstallCheck(info, PLUGINCAPS_REQUESTERADAPTER, installed,
                                   installed ? installed->requesterFlags : 0))
        return e;
    InstalledRequesterAdapter = info;
    // Kept in the plug-in's own record: with DISPADAPTER_FIXED among them, each later installation
    // is refused, one by the same plug-in included.
    info->requesterFlags = flags;
    return 0;
}

// ---- The service table's display slots -------------------------------------------------------

void *PluginAttachDisplaySatellite(vxObjectId id, vxSatelliteCallback callback, void *userData,
                                   const vxTagItem *tags, int foreign)
{
    return AttachDisplaySatellite(ObjectId{id.id, id.handle}, callback, userData, tags, foreign);
}

void PluginDetachDisplaySatellite(void *satellite)
{
    DetachDisplaySatellite(static_cast<DisplaySatellite *>(satellite));
}

int PluginRefreshSatelliteDisplay(void *satellite)
{
    // The outcome of the refresh is not passed on; the plug-in gets 0 in every case.
    RefreshSatellite(Player.mainVm, static_cast<DisplaySatellite *>(satellite));
    return 0;
}

int PluginFindSatelliteDisplay(void *satelliteOrHandle, const vxTagItem *tags)
{
    return GetDisplayAttrs(satelliteOrHandle, tags);
}

int PluginSatelliteChangeSize(void *satellite, int width, int height, const vxTagItem *tags)
{
    LockDisplayList();
    DisplayObject *display = DisplayOfSatellite(static_cast<DisplaySatellite *>(satellite));
    UnlockDisplayList();
    return SatelliteChangeSize(Player.mainVm, display, width, height, tags);
}

int PluginRefreshAdapterDisplay(void *handle)
{
    return RefreshDisplayByHandle(Player.mainVm, handle);
}

// Input a plug-in injects into a display, from any thread; nothing while the player shuts down.
int PluginNotifySatellite(void *satellite, int type, const intptr_t *data)
{
    // The same 0 as for delivered input, so the caller cannot tell that the event was dropped.
    if (Player.shuttingDown) return 0;
    InjectSatelliteEvent(static_cast<DisplaySatellite *>(satellite), type, data);
    return 0;
}
