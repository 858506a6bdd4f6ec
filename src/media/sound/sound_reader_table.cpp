// The sound reader table: the rows, each defined at the end of its source's file, in the
// order the loader chain meets them.
#include "media/sound/sound_reader.h"

int64_t CountDelivered(SoundStream *stream, int64_t frames)
{
    stream->lastPackets = frames;
    stream->framePosition += frames;
    stream->lastBytes = frames * stream->format.bytesPerFrame;
    return frames;
}

namespace
{

// Plug-ins, the built-in readers (the first whose sniff knows the file wins: an IFF or RIFF
// header before a module's mark), the platform; then the queue, which no file opens.
const SoundReader *SoundRowAt(size_t index)
{
    switch (index) {
    case 0:
        return &PluginSoundRow;
    case 1:
        return &Iff8svxSoundRow;
    case 2:
        return &Iff16svSoundRow;
    case 3:
        return &WaveSoundRow;
    case 4:
        return &ModuleSoundRow;
    case 5:
        return &NativeSoundRow;
    case 6:
        return &QueueSoundRow;
    default:
        return nullptr;
    }
}

} // namespace

RowList<SoundReader> SoundReaderRows()
{
    return RowList<SoundReader>(SoundRowAt);
}

const SoundReader *SoundReaderOfKind(int kind)
{
    for (const SoundReader &row : SoundReaderRows())
        if (row.kind == kind) return &row;
    return nullptr;
}
