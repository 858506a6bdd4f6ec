// Anim loader plug-ins in the anim file chain: the first selectable plug-in of the anim list
// that takes the file reads its frames until it is closed; anim saver plug-ins that write
// anim files frame by frame.
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/blit/blit.h"
#include "kernel/registry/registries.h"
#include "plugins/internal.h"
#include "plugins/media_plugins.h"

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

// ---- Anim savers ----------------------------------------------------------------------------

namespace
{

// A saver's stream and the file it writes beside the one it replaces.
struct SaverStream {
    void *handle; // the plug-in's
    SaverFile file;
    // The saver refused a frame: its file may hold part of it and never takes the old one's place.
    bool refused;
};

} // namespace

ErrorCode FindAnimSaver(int format, const char *fileName, int width, int height, int quality, int fps,
                        int useAlpha, void **stream, PluginInfo **plugin, int *quantize, int *formatIndex,
                        uint32_t *saverFlags)
{
    *stream = nullptr;
    PluginInfo *info = nullptr;
    const vxSaverFormat *entry =
        FindSaverFormat(PLUGINCAPS_SAVEANIM, &PluginInfo::animSaverFormats, format, &info);
    if (!entry) return ERR_UNKNOWNANMOUT;
    if (useAlpha && !(entry->flags & ANIMSAVER_ALPHA)) return ERR_SAVERALPHA;
    int flags = useAlpha ? ANIMSAVE_ALPHA : 0;
    *quantize = 0;
    if (!(entry->flags & ANIMSAVER_ARGB)) {
        flags |= ANIMSAVE_INDICES;
        *quantize = 1;
    }
    auto *saver = static_cast<SaverStream *>(MemAlloc(sizeof(SaverStream), 1));
    if (!saver) return ERR_MEM;
    // The saver writes a new file beside the old one, which it replaces only when finished.
    if (!OpenSaverFile(fileName, &saver->file)) {
        MemFree(saver);
        return ERR_SAVEANIM;
    }
    using Begin = void *(*)(const char *, int, int, int, int, int);
    if (!IsForeignPlugin(info) && info->animSaver.BeginAnimStream)
        saver->handle = reinterpret_cast<Begin>(info->animSaver.BeginAnimStream)(saver->file.name, width,
                                                                                 height, flags, quality, fps);
    if (!saver->handle) {
        FinishSaverFile(&saver->file, false);
        MemFree(saver);
        return ERR_SAVEANIM;
    }
    *stream = saver;
    *plugin = info;
    *formatIndex = static_cast<int>(entry - info->animSaverFormats);
    *saverFlags = entry->flags;
    return 0;
}

ErrorCode SaverWriteFrame(void *stream, PluginInfo *plugin, BitMap *bitmap, BitMap *mask, BitMap *alpha,
                          int width, int height, int delay, const uint32_t *palette, int paletteCount,
                          int32_t keyColour, int keyIndex, const uint8_t *indices, int useAlpha, int format,
                          uint32_t saverFlags)
{
    auto *saver = static_cast<SaverStream *>(stream);
    AnimSaveFrame frame{};
    uint32_t *argb = nullptr;
    if (indices) {
        frame.pixels = indices;
        frame.palette = palette;
        frame.bytesPerRow = width;
        frame.colours = paletteCount;
        // The pen is the key colour's own entry, the one its pixels were given.
        if (keyColour != -1 && keyIndex >= 0) {
            frame.transparentPen = keyIndex;
            frame.flags |= 0x2;
        }
    } else {
        argb = BitMapToARGB(bitmap, 0, 0, width, height, mask, useAlpha ? alpha : nullptr, keyColour, 0, 0);
        if (!argb) return ERR_MEM;
        frame.pixels = argb;
        frame.bytesPerRow = width * 4;
        if (alpha && useAlpha && (saverFlags & ANIMSAVER_ALPHA)) frame.flags |= 0x1;
    }
    frame.delay = delay;
    frame.format = format;
    int ok = 0;
    using Write = int (*)(void *, AnimSaveFrame *);
    if (!IsForeignPlugin(plugin) && plugin->animSaver.WriteAnimFrame)
        ok = reinterpret_cast<Write>(plugin->animSaver.WriteAnimFrame)(saver->handle, &frame);
    MemFree(argb);
    if (!ok) saver->refused = true;
    return ok ? 0 : ERR_SAVEANIM;
}

ErrorCode SaverFinishStream(void *stream, PluginInfo *plugin, int complete)
{
    auto *saver = static_cast<SaverStream *>(stream);
    using Finish = void (*)(void *);
    if (!IsForeignPlugin(plugin) && plugin->animSaver.FinishAnimStream)
        reinterpret_cast<Finish>(plugin->animSaver.FinishAnimStream)(saver->handle);
    // The plug-in cannot tell how its finish went: only what the file services saw of it.
    const bool saved = FinishSaverFile(&saver->file, complete && !saver->refused) != 0;
    MemFree(saver);
    return saved || !complete ? 0 : ERR_SAVEANIM;
}
