// The sound reader table's row of the platform's decoder.
#include "media/sound/sound_reader.h"

#include "platform/sound_files.h"

namespace
{

// Adapts the platform's sound file decoder to the SoundReader table. Opening stores the
// OsSoundFile in the stream's handle and copies its format into the stream; reading, seeking,
// closing and naming then recover the file from that handle. They therefore need a stream that was
// opened successfully by this row.
OsSoundFile *NativeOf(const SoundStream *stream)
{
    return static_cast<OsSoundFile *>(stream->handle);
}

// The packet size in bytes is derived rather than copied: 4 bytes per frame with 1152 frames per
// packet gives 4608.
void FillFromNative(SoundStream *stream, const OsSoundFormat &format)
{
    stream->rate = format.rate;
    stream->format.bits = format.bits;
    stream->format.channels = format.channels;
    stream->format.bytesPerFrame = format.bytesPerFrame;
    stream->format.flags = format.flags;
    stream->framesPerPacket = format.framesPerPacket;
    stream->bytesPerPacket = format.bytesPerFrame * format.framesPerPacket;
    stream->packetTotal = format.packets;
    stream->frameTotal = format.frames;
    stream->byteTotal = format.bytes;
    stream->bitRate = format.bitRate;
}

SoundOpenStatus OpenNativeRow(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *error)
{
    OsSoundFile *file = nullptr;
    OsSoundFormat format{};
    // The assignment also leaves *error at 0 on success. The handle is set only after this check,
    // so a failed open does not touch the stream.
    if ((*error = OsOpenSoundFile(request.name, request.adapter, &file, &format)))
        return SoundOpenStatus::Failed;
    stream->handle = file;
    FillFromNative(stream, format);
    return SoundOpenStatus::Opened;
}

int64_t ReadNativeRow(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    return CountDelivered(stream, OsReadSoundFrames(NativeOf(stream), buffer, frames, end));
}

void SeekNativeRow(SoundStream *stream, int64_t frame)
{
    OsSetSoundFileLoop(NativeOf(stream), frame);
    // The recorded position moves only for a frame inside the sound. With 1000 frames in total,
    // 999 is recorded, while 1000 and -1 leave it as it was.
    if (frame >= 0 && frame < stream->frameTotal) stream->framePosition = frame;
}

void CloseNativeRow(SoundStream *stream)
{
    OsCloseSoundFile(NativeOf(stream));
}

const char *NativeRowName(SoundStream *stream)
{
    return OsSoundFileFormatName(NativeOf(stream));
}

} // namespace

const SoundReader NativeSoundRow = {
    .kind = SOURCE_NATIVE,
    .sniff = nullptr,
    .open = OpenNativeRow,
    .read = ReadNativeRow,
    .seek = SeekNativeRow,
    .close = CloseNativeRow,
    .formatName = NativeRowName,
    .backedByFile = 0,
};
