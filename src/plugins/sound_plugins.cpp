// Sound loader and sample saver plug-ins: the sound streams they open, read, seek and close,
// and the sample formats they write.
#include "common/error_codes.h"
#include "kernel/registry/registries.h"
#include "plugins/internal.h"
#include "plugins/media_plugins.h"

#include <algorithm>

void *OpenPluginSoundStream(const char *name, const char *loaders, StreamOpenRecord *record,
                            PluginInfo **loader)
{
    AddRequestedLoaders(loaders, PLUGINCAPS_SOUND);
    const StreamOpenRecord preset = *record;
    for (LoaderList *node = GetLoaderList(PLUGINCAPS_SOUND); node; node = node->next) {
        auto *info = static_cast<PluginInfo *>(node->plugin);
        if (!info || !info->sound.OpenStream || IsForeignPlugin(info) ||
            !IsLoaderSelectable(info, PLUGINCAPS_SOUND, loaders))
            continue;
        *record = preset;
        if (void *handle = info->sound.OpenStream(name, record)) {
            *loader = info;
            return handle;
        }
    }
    *record = preset;
    return nullptr;
}

int64_t ReadPluginSoundFrames(PluginInfo *loader, void *handle, void *buffer, int64_t frames, int *end)
{
    if (end) *end = 0;
    if (!loader->sound.StreamSamples || IsForeignPlugin(loader)) return 0;
    StreamReadRecord record{};
    record.buffer = buffer;
    record.wanted = static_cast<uint32_t>(std::min<int64_t>(frames, UINT32_MAX));
    loader->sound.StreamSamples(handle, &record);
    if (end) *end = record.end ? 1 : 0;
    // A plug-in that claims more than it was asked for wrote no more than that.
    return std::min<int64_t>(record.delivered, record.wanted);
}

void SeekPluginSoundStream(PluginInfo *loader, void *handle, int64_t frame)
{
    if (loader->sound.SeekStream && !IsForeignPlugin(loader))
        loader->sound.SeekStream(handle, static_cast<uint32_t>(std::clamp<int64_t>(frame, 0, UINT32_MAX)));
}

void ClosePluginSoundStream(PluginInfo *loader, void *handle)
{
    if (loader->sound.CloseStream && !IsForeignPlugin(loader)) loader->sound.CloseStream(handle);
}

const char *PluginSoundFormatName(PluginInfo *loader, void *handle)
{
    if (!loader->sound.GetFormatName || IsForeignPlugin(loader)) return nullptr;
    return loader->sound.GetFormatName(handle);
}

ErrorCode SaveSampleWithPlugins(int format, const char *fileName, SampleSaveRecord *record)
{
    PluginInfo *info = nullptr;
    if (!FindSaverFormat(PLUGINCAPS_SAVESAMPLE, &PluginInfo::sampleSaverFormats, format, &info))
        return ERR_UNKNOWNSMPOUT;
    // The saver writes a new file beside the old one, which it replaces only on success.
    SaverFile file;
    if (!OpenSaverFile(fileName, &file)) return ERR_SAVESAMPLE;
    int ok = 0;
    if (info->sampleSaver.SaveSample && !IsForeignPlugin(info))
        ok = info->sampleSaver.SaveSample(file.name, record);
    return FinishSaverFile(&file, ok != 0) ? 0 : ERR_SAVESAMPLE;
}
