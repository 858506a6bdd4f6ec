// Anim loader plug-ins in the anim file chain: the first selectable plug-in of the anim list
// that takes the file reads its frames until it is closed.
#include "kernel/registry/registries.h"
#include "media/anim/anim_file.h"
#include "plugins/internal.h"

void *OpenPluginAnim(const char *fileName, const char *loaders, AnimOpenRecord *record, PluginInfo **loader)
{
    AddRequestedLoaders(loaders, PLUGINCAPS_ANIM);
    const AnimOpenRecord preset = *record;
    for (LoaderList *node = GetLoaderList(PLUGINCAPS_ANIM); node; node = node->next) {
        auto *info = static_cast<PluginInfo *>(node->plugin);
        if (!info || !info->anim.OpenAnim || IsForeignPlugin(info) ||
            !IsLoaderSelectable(info, PLUGINCAPS_ANIM, loaders))
            continue;
        *record = preset;
        if (void *handle = info->anim.OpenAnim(fileName, record)) {
            *loader = info;
            return handle;
        }
    }
    *record = preset;
    return nullptr;
}

uint32_t *LoadPluginAnimFrame(PluginInfo *loader, void *handle, int index, AnimFrameRecord *record)
{
    if (!loader->anim.LoadFrame || IsForeignPlugin(loader)) return nullptr;
    return loader->anim.LoadFrame(handle, index, record);
}

void FreePluginAnimFrame(PluginInfo *loader, uint32_t *buffer)
{
    if (loader->anim.FreeFrame && !IsForeignPlugin(loader)) loader->anim.FreeFrame(buffer);
}

int PluginAnimFrameDelay(PluginInfo *loader, void *handle, int index)
{
    if (!loader->anim.GetFrameDelay || IsForeignPlugin(loader)) return 0;
    return loader->anim.GetFrameDelay(handle, index);
}

void ClosePluginAnim(PluginInfo *loader, void *handle)
{
    if (loader->anim.CloseAnim && !IsForeignPlugin(loader)) loader->anim.CloseAnim(handle);
}
