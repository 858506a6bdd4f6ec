// The anim reader table's row of the anim loader plug-ins.
#include "media/anim/anim_reader.h"

#include "plugins/media_plugins.h"
#include "plugins/vxplugin.h"

namespace
{

AnimOpenStatus OpenPluginRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    // The record starts at zero, so a size or frame count that the plug-in leaves unfilled stays 0
    // and the check below turns the anim down.
    AnimOpenRecord record{};
    record.adapter = request.adapter;
    record.loadTransparency = request.loadTransparency ? 1 : 0;
    PluginInfo *plugin = nullptr;
    void *handle = OpenPluginAnim(request.fileName, request.loaders, &record, &plugin);
    if (!handle) return AnimOpenStatus::NotMine;
    // A plug-in that reports no usable size gives no anim.
    if (record.width <= 0 || record.height <= 0 || record.frameCount <= 0) {
        // The handle has to be closed here: file->state and file->plugin are not set yet, so
        // ClosePluginRow could not reach it.
        ClosePluginAnim(plugin, handle);
        return AnimOpenStatus::Damaged;
    }
    file->state = handle;
    file->plugin = plugin;
    *opened = AnimOpened{record.width, record.height, record.frameCount, record.alpha ? 1 : 0, plugin};
    return AnimOpenStatus::Opened;
}

// The flag in *transparent is only ever raised, never cleared, so the caller has to set it to 0
// beforehand. A failed load returns none and leaves it alone.
uint32_t *ReadPluginRow(AnimFile *file, int index, int alphaWanted, int *transparent)
{
    AnimFrameRecord record{};
    record.alpha = alphaWanted ? 1 : 0;
    record.flagged = file->flags ? 1 : 0;
    uint32_t *frame = LoadPluginAnimFrame(file->plugin, file->state, index, &record);
    if (frame && record.transparent) *transparent = 1;
    return frame;
}

// The buffer goes back through the plug-in that loaded it, unlike the rows that use
// FreeMemAllocFrame, so file->plugin must still be set when a frame is freed.
void FreePluginRowFrame(AnimFile *file, uint32_t *buffer)
{
    FreePluginAnimFrame(file->plugin, buffer);
}

int PluginRowDelay(AnimFile *file, int index)
{
    return PluginAnimFrameDelay(file->plugin, file->state, index);
}

void ClosePluginRow(AnimFile *file)
{
    ClosePluginAnim(file->plugin, file->state);
}

} // namespace

const AnimReader PluginAnimRow = {
    .kind = ANIMFILE_PLUGIN,
    .sniff = nullptr,
    .open = OpenPluginRow,
    .readFrame = ReadPluginRow,
    .readFrameInto = nullptr,
    .freeFrame = FreePluginRowFrame,
    .frameDelay = PluginRowDelay,
    .close = ClosePluginRow,
};
