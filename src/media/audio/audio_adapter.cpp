// Installing the audio adapter plug-in.
#include "media/audio/audio_adapter.h"

#include "common/error_codes.h"
#include "media/audio/audio_engine.h"
#include "plugins/display_adapter.h"

namespace
{

constexpr uint32_t kAdapterRetag = 0x2;
constexpr int32_t kDefaultBufferSize = 2048;

} // namespace

ErrorCode SetAudioAdapter(PluginInfo *info, uint32_t flags, const vxTagItem *tags)
{
    const PluginInfo *installed = InstalledAudioAdapter;
    // The check runs before anything is written, but its result is held back: a re-tag below
    // tolerates ERR_SETADAPTER, which a new install does not.
    const ErrorCode error =
        InstallCheck(info, PLUGINCAPS_AUDIOADAPTER, installed, installed ? installed->audioFlags : 0);
    // Re-tagging the installed adapter is allowed at any time.
    if ((flags & kAdapterRetag) && info == installed && (!error || error == ERR_SETADAPTER)) {
        // Only the buffer size changes here; a channel count tag is skipped, and flags and count
        // keep their installed values.
        for (const vxTagItem *t = tags; t && t->tag; t++)
            if (t->tag == 1) info->audioBufferSize = static_cast<int32_t>(t->value);
        return 0;
    }
    if (error) return error;
    InstalledAudioAdapter = info;
    info->audioFlags = flags;
    // Defaults go in before the tags, so an absent tag keeps them and the last of a repeated tag
    // wins.
    info->audioBufferSize = kDefaultBufferSize;
    info->audioChannels = GetAudioChannelCount();
    for (const vxTagItem *t = tags; t && t->tag; t++) {
        if (t->tag == 1) info->audioBufferSize = static_cast<int32_t>(t->value);
        if (t->tag == 2) info->audioChannels = static_cast<int32_t>(t->value);
    }
    // The adapter is already registered by now, so refusing a zero count must undo that.
    if (info->audioChannels == 0) {
        info->audioFlags = 0;
        InstalledAudioAdapter = nullptr;
        return ERR_SETADAPTER;
    }
    return 0;
}
