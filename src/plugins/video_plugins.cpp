// Video plug-ins in the open chain: the first selectable plug-in of the video list that
// takes the file becomes its decoder.
#include "kernel/registry/registries.h"
#include "plugins/internal.h"
#include "plugins/media_plugins.h"

void *OpenPluginVideo(const char *file, const char *loaders, VideoOpenInfo *info, PluginInfo **loader)
{
    AddRequestedLoaders(loaders, PLUGINCAPS_VIDEO);
    const VideoOpenInfo preset = *info;
    for (LoaderList *node = GetLoaderList(PLUGINCAPS_VIDEO); node; node = node->next) {
        auto *plugin = static_cast<PluginInfo *>(node->plugin);
        if (!plugin || !plugin->video.OpenVideo || IsForeignPlugin(plugin) ||
            !IsLoaderSelectable(plugin, PLUGINCAPS_VIDEO, loaders))
            continue;
        *info = preset;
        if (void *handle = plugin->video.OpenVideo(file, info)) {
            *loader = plugin;
            return handle;
        }
    }
    *info = preset;
    return nullptr;
}
