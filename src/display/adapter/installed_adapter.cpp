// The installed display adapter; installing or removing it chooses the
// rows of display and bitmap operations and tells the platform which hardware features it grants.
#include "display/adapter/installed_adapter.h"

#include "display/adapter/adapter_bitmaps.h"
#include "display/adapter/display_backend.h"
#include "platform/bitmaps.h"
#include "plugins/display_adapter.h"

namespace
{

PluginInfo *Installed = nullptr;

uint32_t AdapterGrantedFeatures(uint32_t requested)
{
    if (!(DisplayAdapterFlags() & DISPADAPTER_VIDEOBITMAPS)) return 0;
    // The adapter's words name the features by other bits; one table maps them.
    return AdapterHardwareFeatures(requested);
}

} // namespace

PluginInfo *DisplayAdapter()
{
    return Installed;
}

int HaveDisplayAdapter()
{
    return Installed != nullptr;
}

uint32_t DisplayAdapterFlags()
{
    return Installed ? Installed->displayFlags : 0;
}

void SetInstalledDisplayAdapter(PluginInfo *info)
{
    Installed = info;
    SelectDisplayBackEnd(info != nullptr);
    SelectBitMapRows(info);
    OsSetHardwareFeatureSource(info ? AdapterGrantedFeatures : nullptr);
}

int ForceAdapterEventLoop()
{
    PluginInfo *a = Installed;
    if (!a) return 0;
    if (AdapterCallable(a) && a->display.ForceEventLoopIteration)
        reinterpret_cast<int (*)(int)>(a->display.ForceEventLoopIteration)(0);
    return 1;
}

ErrorCode InstallDisplayAdapter(PluginInfo *info, uint32_t flags, const vxTagItem *tags)
{
    const PluginInfo *installed = DisplayAdapter();
    if (ErrorCode e =
            InstallCheck(info, PLUGINCAPS_DISPLAYADAPTER, installed, installed ? installed->displayFlags : 0))
        return e;
    // The flags first: installing chooses the bitmap rows by them.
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
    SetInstalledDisplayAdapter(info);
    OsSetDisplayPixelFormat(info->displayPixelFormat);
    return 0;
}
