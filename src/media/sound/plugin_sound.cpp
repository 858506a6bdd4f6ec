// The sound reader table's row of the sound plug-ins.
#include "media/sound/sound_reader.h"

#include "plugins/media_plugins.h"
#include "plugins/vxplugin.h"

#include <algorithm>

namespace
{

// Connects plug-in sound streams to the SoundReader table. Opening offers the name to the
// plug-ins, then keeps both the stream handle and the plug-in that produced it, because every
// later call needs the pair. The plug-in's unsigned record is narrowed into the stream's signed
// fields, with large values capped instead of turning negative.
void FillFromPlugin(SoundStream *stream, const StreamOpenRecord &record)
{
    stream->rate = static_cast<int32_t>(std::min<uint32_t>(record.rate, INT32_MAX));
    // Packets and frames share one total because a packet is exactly one frame here.
    stream->frameTotal = stream->packetTotal = record.frameTotal;
    // Any count but 2 is taken as mono, as the format codes know only these two.
    stream->format.channels = record.channels == 2 ? 2 : 1;
    stream->format.bits = static_cast<int32_t>(std::min<uint32_t>(record.bits, 64));
    const bool stereo = record.channels == 2, wide = record.bits == 16;
    // Stereo 16-bit takes 4 bytes, stereo 8-bit or mono 16-bit takes 2, and mono 8-bit takes 1.
    // Any width other than 16 is counted as one byte per sample.
    stream->format.bytesPerFrame = stereo && wide ? 4 : stereo || wide ? 2 : 1;
    stream->bytesPerPacket = stream->format.bytesPerFrame;
    stream->framesPerPacket = 1;
    // Needs bytesPerFrame and frameTotal, so both must be set before this line.
    stream->byteTotal = stream->format.bytesPerFrame * stream->frameTotal;
    stream->seekable = (record.flags & SOUNDFLAG_SEEKABLE) ? 1 : 0;
    stream->subsongCount = static_cast<int32_t>(std::min<uint32_t>(record.subsongCount, INT32_MAX));
    if (record.flags & SOUNDFLAG_MACHINEORDER) stream->format.flags |= PCM_MACHINEORDER;
    if (record.flags & SOUNDFLAG_SIGNED) stream->format.flags |= PCM_SIGNED;
}

SoundOpenStatus OpenPluginRow(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *)
{
    StreamOpenRecord record{};
    // A negative subsong is raised to 0 before the cast, which would otherwise make it a huge
    // unsigned number.
    record.subsong = static_cast<uint32_t>(std::max(request.subsong, 0));
    record.subsongCount = 1;
    record.adapter = request.adapter ? request.adapter : "";
    PluginInfo *plugin = nullptr;
    void *handle = OpenPluginSoundStream(request.name, request.loaders, &record, &plugin);
    // No handle means NotMine rather than Failed, so the error argument is left unset.
    if (!handle) return SoundOpenStatus::NotMine;
    stream->handle = handle;
    stream->loader = plugin;
    FillFromPlugin(stream, record);
    return SoundOpenStatus::Opened;
}

int64_t ReadPluginRow(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    return CountDelivered(stream, ReadPluginSoundFrames(stream->loader, stream->handle, buffer, frames, end));
}

void SeekPluginRow(SoundStream *stream, int64_t frame)
{
    // A stream that cannot seek is only ever sent back to its start.
    if (stream->seekable || frame == 0) SeekPluginSoundStream(stream->loader, stream->handle, frame);
    stream->framePosition = frame;
}

void ClosePluginRow(SoundStream *stream)
{
    ClosePluginSoundStream(stream->loader, stream->handle);
}

const char *PluginRowName(SoundStream *stream)
{
    return PluginSoundFormatName(stream->loader, stream->handle);
}

} // namespace

const SoundReader PluginSoundRow = {
    .kind = SOURCE_PLUGIN,
    .sniff = nullptr,
    .open = OpenPluginRow,
    .read = ReadPluginRow,
    .seek = SeekPluginRow,
    .close = ClosePluginRow,
    .formatName = PluginRowName,
    .backedByFile = 0,
};
