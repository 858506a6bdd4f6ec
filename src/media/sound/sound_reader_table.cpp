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
constexpr const SoundReader *kRows[] = {&PluginSoundRow, &Iff8svxSoundRow, &Iff16svSoundRow, &WaveSoundRow,
                                        &ModuleSoundRow, &NativeSoundRow,  &QueueSoundRow};

} // namespace

RowList<SoundReader> SoundReaderRows()
{
    return RowList<SoundReader>(kRows);
}

const SoundReader *SoundReaderOfKind(int kind)
{
    for (const SoundReader *row : kRows)
        if (row->kind == kind) return row;
    return nullptr;
}
