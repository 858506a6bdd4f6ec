// The installed display adapter; installing or removing it chooses the
// row of display operations and tells the platform which hardware features it grants.
#include "display/adapter/installed_adapter.h"

#include "display/adapter/display_backend.h"
#include "display/adapter/routing_internal.h"
#include "platform/bitmaps.h"

namespace
{

PluginInfo *Installed = nullptr;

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
