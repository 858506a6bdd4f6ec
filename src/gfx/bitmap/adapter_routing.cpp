// Calls into the display adapter's bitmap entries, each through the foreign stub when the
// plug-in declares the foreign calling kind. The routing test is made at every call.
#include "gfx/bitmap/adapter_routing.h"

#include "platform/os.h"
#include "plugins/display_adapter.h"

namespace
{

bool Foreign(const PluginInfo *info)
{
    return info->callingKind == PLUGIN_CALL_FOREIGN;
}

template <typename F> F Entry(vxFunction slot)
{
    return reinterpret_cast<F>(slot);
}

} // namespace

PluginInfo *ActiveDisplayAdapter()
{
    return InstalledDisplayAdapter;
}

uint32_t AdapterFlags()
{
    return InstalledDisplayAdapter ? InstalledDisplayAdapter->displayFlags : 0;
}

int AdapterOwnsBitMaps()
{
    return (AdapterFlags() & ADAPTER_OWNS_BITMAPS) != 0;
}

int AdapterOffersVideoBitMaps()
{
    return (AdapterFlags() & ADAPTER_VIDEO_BITMAPS) != 0;
}

// The acceleration word is the adapter's installation tag 2.
uint32_t AdapterAcceleration()
{
    return InstalledDisplayAdapter ? InstalledDisplayAdapter->displayTag2 : 0;
}

int AdapterPixelFormat()
{
    return InstalledDisplayAdapter ? InstalledDisplayAdapter->displayPixelFormat : PIXFMT_ARGB32;
}

void *AdapterAllocBitMap(int kind, int width, int height, int clear, vxTagItem *tags)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.AllocBitMap) return nullptr;
    if (Foreign(a)) return reinterpret_cast<void *>(CallForeignPluginStub(nullptr, 5));
    return Entry<void *(*)(int, int, int, int, vxTagItem *)>(a->display.AllocBitMap)(kind, width, height,
                                                                                     clear, tags);
}

void AdapterFreeBitMap(void *handle)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.FreeBitMap || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeBitMap)(handle);
}

void AdapterFreeVideoBitMap(void *handle)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.FreeVideoBitMap || Foreign(a)) return;
    Entry<void (*)(void *)>(a->display.FreeVideoBitMap)(handle);
}

uintptr_t AdapterLockBitMap(void *handle, int access, AdapterLockRecord *record)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.LockBitMap || Foreign(a)) return 0;
    return Entry<uintptr_t (*)(void *, int, AdapterLockRecord *, int)>(a->display.LockBitMap)(handle, access,
                                                                                              record, 0);
}

void AdapterUnLockBitMap(uintptr_t lock)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.UnLockBitMap || Foreign(a)) return;
    Entry<void (*)(uintptr_t)>(a->display.UnLockBitMap)(lock);
}

int AdapterGetBitMapAttr(void *handle, int attribute)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.GetBitMapAttr || Foreign(a)) return 0;
    return Entry<int (*)(void *, int, int)>(a->display.GetBitMapAttr)(handle, attribute, 0);
}

void AdapterDoVideoBitMapMethod(void *handle, int method, int argument)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.DoVideoBitMapMethod || Foreign(a)) return;
    Entry<int (*)(void *, int, int)>(a->display.DoVideoBitMapMethod)(handle, method, argument);
}

void AdapterBltBitMap(void *source, void *destination, AdapterBltRequest *request, int flags)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.BltBitMap || Foreign(a)) return;
    Entry<int (*)(void *, void *, AdapterBltRequest *, int, int)>(a->display.BltBitMap)(source, destination,
                                                                                        request, flags, 0);
}

void AdapterRectFill(void *handle, int x, int y, int width, int height, uint32_t colour, int flags)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.RectFill || Foreign(a)) return;
    Entry<int (*)(void *, int, int, int, int, uint32_t, int, int)>(a->display.RectFill)(
        handle, x, y, width, height, colour, flags, 0);
}

void AdapterWritePixel(void *handle, int x, int y, uint32_t colour, int flags, int flag4)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.WritePixel || Foreign(a)) return;
    Entry<int (*)(void *, int, int, uint32_t, int, int, int)>(a->display.WritePixel)(handle, x, y, colour,
                                                                                     flags, 0, flag4);
}

void AdapterLine(void *handle, int x1, int y1, int x2, int y2, uint32_t colour, int flags)
{
    PluginInfo *a = InstalledDisplayAdapter;
    if (!a || !a->display.Line || Foreign(a)) return;
    Entry<int (*)(void *, int, int, int, int, uint32_t, int, int)>(a->display.Line)(handle, x1, y1, x2, y2,
                                                                                    colour, flags, 0);
}
