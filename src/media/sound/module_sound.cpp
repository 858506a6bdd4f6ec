// The sound reader table's row of a ProTracker file: OpenMusicSource loads it whole into a
// module player, so the stream only holds the file.
#include "media/sound/sound_reader.h"

#include "kernel/vfs/vfs.h"

#include <cstring>

namespace
{

int SniffModule(const uint8_t *head, size_t got)
{
    return got == kSoundSniffSize && std::memcmp(head + 1080, "M.K.", 4) == 0;
}

SoundOpenStatus OpenModuleRow(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *)
{
    stream->handle = request.file;
    stream->seekable = 0;
    return SoundOpenStatus::Opened;
}

// Its frames come from the module player, never from the stream.
int64_t ReadNothing(SoundStream *, void *, int64_t, int *)
{
    return 0;
}

void SeekNowhere(SoundStream *, int64_t) {}

void CloseModuleRow(SoundStream *stream)
{
    VfsCloseFile(static_cast<VfsFile *>(stream->handle));
}

const char *NameModule(SoundStream *)
{
    return "Protracker";
}

} // namespace

const SoundReader ModuleSoundRow = {
    .kind = SOURCE_MODULE,
    .sniff = SniffModule,
    .open = OpenModuleRow,
    .read = ReadNothing,
    .seek = SeekNowhere,
    .close = CloseModuleRow,
    .formatName = NameModule,
    .backedByFile = 0,
};
