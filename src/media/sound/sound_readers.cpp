// The built-in sound file readers: IFF 8SVX and 16SV (big-endian; stereo stored as the whole
// left channel, then the whole right one) and RIFF WAVE PCM (little-endian, interleaved).
// Frames are delivered interleaved with 16-bit samples in the machine's order.
#include "media/sound/sound_reader.h"
#include "media/sound/sound_stream.h"

#include "common/byte_order.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

// Stereo IFF is read one channel at a time through a scratch buffer of at most this many
// frames.
constexpr int64_t kInterleavePiece = 65536;

VfsFile *FileOf(const SoundStream *stream)
{
    return static_cast<VfsFile *>(stream->handle);
}

int Refuse(SoundStream *stream)
{
    VfsCloseFile(FileOf(stream));
    stream->handle = nullptr;
    return 0;
}

bool Skip(VfsFile *file, int64_t count)
{
    return VfsSeek(file, count, VFS_SEEK_CURRENT) >= 0;
}

// Bytes from the position to the end of the file; -1 when the size cannot be told, so that
// no size from the header can be checked against it.
int64_t BytesLeft(VfsFile *file)
{
    int64_t size = VfsFileSize(file), position = VfsSeek(file, 0, VFS_SEEK_CURRENT);
    if (size < 0 || position < 0) return -1;
    return std::max<int64_t>(0, size - position);
}

// Fills the stream from the data chunk at the file position. The chunk's size is bounded by
// what the file holds, so that a size the file does not back (0xFFFFFFFF from a writer that
// could not seek back, or a cut file) never decides an allocation.
bool StartData(SoundStream *stream, int bits, int channels, uint32_t flags, uint32_t chunkSize)
{
    VfsFile *file = FileOf(stream);
    int64_t left = BytesLeft(file);
    if (left < 0) return false;
    const int sampleBytes = bits / 8;
    const int64_t bytes = std::min<int64_t>(chunkSize, left);
    stream->format.bits = bits;
    stream->format.channels = channels;
    stream->format.bytesPerFrame = channels * sampleBytes;
    stream->format.flags = flags;
    stream->frameTotal = bytes / stream->format.bytesPerFrame;
    stream->packetTotal = stream->frameTotal;
    stream->byteTotal = stream->frameTotal * stream->format.bytesPerFrame;
    // IFF stereo keeps the layout the header gives: the right channel starts half way.
    stream->channelBytes = int64_t{chunkSize} / sampleBytes / channels * sampleBytes;
    stream->dataOffset = VfsSeek(file, 0, VFS_SEEK_CURRENT);
    stream->framePosition = 0;
    stream->framesPerPacket = 1;
    stream->bytesPerPacket = stream->format.bytesPerFrame;
    stream->seekable = VfsIsStream(file) ? 0 : 1;
    return true;
}

// Fewer than asked when the end is near: the count, with *end set.
int64_t ClampToTotal(SoundStream *stream, int64_t frames, int *end)
{
    if (end) *end = 0;
    const int64_t remaining = std::max<int64_t>(0, stream->frameTotal - stream->framePosition);
    if (remaining < frames) {
        frames = remaining;
        if (end) *end = 1;
    }
    return std::max<int64_t>(0, frames);
}

void Delivered(SoundStream *stream, int64_t frames)
{
    stream->framePosition += frames;
    stream->lastPackets = frames;
    stream->lastBytes = frames * stream->format.bytesPerFrame;
}

// Reads count bytes at the offset; what the file does not hold becomes silence.
void ReadOrSilence(VfsFile *file, int64_t offset, uint8_t *buffer, size_t count, uint8_t silence)
{
    size_t got = VfsSeek(file, offset, VFS_SEEK_START) >= 0 ? VfsRead(file, buffer, count) : 0;
    if (got < count) std::memset(buffer + got, silence, count - got);
}

void ToMachineOrder(uint8_t *data, size_t samples, bool bigEndianData)
{
    if (bigEndianData != (std::endian::native == std::endian::big)) SwapPcm16Data(data, samples);
}

} // namespace

int OpenIffSound(SoundStream *stream)
{
    VfsFile *file = FileOf(stream);
    uint32_t headerSize = 0;
    uint8_t header[16];
    if (VfsSeek(file, 16, VFS_SEEK_START) < 0 || ReadBE32(file, &headerSize) || headerSize != 20 ||
        !ReadExact(file, header, sizeof header))
        return Refuse(stream);
    const uint32_t rate = LoadBE16(header + 12);
    stream->readerWord = header[15];
    // A rate of 0 would divide every duration by zero.
    if (stream->readerWord != 0 || rate == 0 || !Skip(file, 4)) return Refuse(stream);

    int channels = 1;
    for (;;) {
        char id[4];
        uint32_t size = 0;
        if (!ReadExact(file, id, 4) || ReadBE32(file, &size)) return Refuse(stream);
        if (std::memcmp(id, "BODY", 4) == 0) {
            const bool wide = SoundStreamKind(stream) == SOURCE_16SV;
            uint32_t flags = PCM_SIGNED | (wide ? PCM_MACHINEORDER : 0);
            if (!StartData(stream, wide ? 16 : 8, channels, flags, size)) return Refuse(stream);
            break;
        }
        if (std::memcmp(id, "CHAN", 4) == 0) {
            uint32_t value = 0;
            if (ReadBE32(file, &value)) return Refuse(stream);
            channels = value == 6 ? 2 : 1;
            continue;
        }
        if (!Skip(file, int64_t{size} + (size & 1))) return Refuse(stream);
    }
    stream->rate = static_cast<int32_t>(rate);
    return 1;
}

int64_t ReadIffFrames(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    frames = ClampToTotal(stream, frames, end);
    VfsFile *file = FileOf(stream);
    auto *out = static_cast<uint8_t *>(buffer);
    const int sampleBytes = stream->format.bits / 8;
    const int64_t first = stream->dataOffset + stream->framePosition * sampleBytes;
    if (stream->format.channels == 1) {
        ReadOrSilence(file, first, out, static_cast<size_t>(frames * sampleBytes), 0);
        if (sampleBytes == 2) ToMachineOrder(out, static_cast<size_t>(frames), true);
        Delivered(stream, frames);
        return frames;
    }
    const int64_t piece = std::min(frames, kInterleavePiece);
    const auto need = static_cast<size_t>(piece * sampleBytes);
    if (stream->readerBufferSize < need) {
        MemFree(stream->readerBuffer);
        stream->readerBufferSize = 0;
        stream->readerBuffer = static_cast<uint8_t *>(MemAlloc(need, 0));
        if (!stream->readerBuffer) {
            Delivered(stream, 0);
            return 0;
        }
        stream->readerBufferSize = need;
    }
    for (int64_t done = 0; done < frames; done += piece) {
        const int64_t count = std::min(piece, frames - done);
        const auto bytes = static_cast<size_t>(count * sampleBytes);
        for (int channel = 0; channel < 2; channel++) {
            ReadOrSilence(file, first + channel * stream->channelBytes + done * sampleBytes,
                          stream->readerBuffer, bytes, 0);
            uint8_t *to = out + (done * 2 + channel) * sampleBytes;
            for (int64_t i = 0; i < count; i++, to += 2 * sampleBytes)
                std::memcpy(to, stream->readerBuffer + i * sampleBytes, static_cast<size_t>(sampleBytes));
        }
    }
    if (sampleBytes == 2) ToMachineOrder(out, static_cast<size_t>(frames * 2), true);
    Delivered(stream, frames);
    return frames;
}

int OpenWaveSound(SoundStream *stream)
{
    VfsFile *file = FileOf(stream);
    if (VfsSeek(file, 12, VFS_SEEK_START) < 0) return Refuse(stream);
    uint32_t rate = 0;
    int channels = 1, bits = 8;
    for (;;) {
        char id[4];
        uint32_t size = 0;
        if (!ReadExact(file, id, 4) || ReadLE32(file, &size)) return Refuse(stream);
        if (std::memcmp(id, "data", 4) == 0) {
            // No "fmt " before the data leaves the rate 0.
            if (rate == 0) return Refuse(stream);
            uint32_t flags = bits == 16 ? PCM_SIGNED | PCM_MACHINEORDER : 0;
            if (!StartData(stream, bits, channels, flags, size)) return Refuse(stream);
            break;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if ((size != 16 && size != 18 && size != 40) || !ReadExact(file, fmt, sizeof fmt))
                return Refuse(stream);
            const unsigned tag = LoadLE16(fmt), count = LoadLE16(fmt + 2), depth = LoadLE16(fmt + 14);
            rate = LoadLE32(fmt + 4);
            // Counts beyond stereo would be taken as mono frames of the wrong size: such files
            // are left to the native decoder.
            if (tag != 1 || (depth != 8 && depth != 16) || (count != 1 && count != 2) || rate > INT32_MAX)
                return Refuse(stream);
            channels = static_cast<int>(count);
            bits = static_cast<int>(depth);
            if (!Skip(file, size - 16)) return Refuse(stream);
            continue;
        }
        if (!Skip(file, int64_t{size} + (size & 1))) return Refuse(stream);
    }
    stream->rate = static_cast<int32_t>(rate);
    return 1;
}

int64_t ReadWaveFrames(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    frames = ClampToTotal(stream, frames, end);
    const int bytesPerFrame = stream->format.bytesPerFrame;
    auto *out = static_cast<uint8_t *>(buffer);
    const bool wide = stream->format.bits == 16;
    ReadOrSilence(FileOf(stream), stream->dataOffset + stream->framePosition * bytesPerFrame, out,
                  static_cast<size_t>(frames * bytesPerFrame), wide ? 0 : 0x80);
    if (wide) ToMachineOrder(out, static_cast<size_t>(frames * stream->format.channels), false);
    Delivered(stream, frames);
    return frames;
}

void SeekBuiltinFrame(SoundStream *stream, int64_t frame)
{
    if (frame >= 0 && frame < stream->frameTotal) stream->framePosition = frame;
}

void CloseBuiltinSound(SoundStream *stream)
{
    MemFree(stream->readerBuffer);
    stream->readerBuffer = nullptr;
    stream->readerBufferSize = 0;
    VfsCloseFile(FileOf(stream));
    stream->handle = nullptr;
}

// ---- The reader table's rows -----------------------------------------------------------------

namespace
{

int SniffIff(const uint8_t *head, const char *type)
{
    return std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, type, 4) == 0;
}

int Sniff8svx(const uint8_t *head, size_t)
{
    return SniffIff(head, "8SVX");
}

int Sniff16sv(const uint8_t *head, size_t)
{
    return SniffIff(head, "16SV");
}

int SniffWave(const uint8_t *head, size_t)
{
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// The readers parse the header of stream->handle and close it themselves when they refuse.
SoundOpenStatus OpenIffRow(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *)
{
    stream->handle = request.file;
    return OpenIffSound(stream) ? SoundOpenStatus::Opened : SoundOpenStatus::Damaged;
}

SoundOpenStatus OpenWaveRow(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *)
{
    stream->handle = request.file;
    return OpenWaveSound(stream) ? SoundOpenStatus::Opened : SoundOpenStatus::Damaged;
}

const char *Name8svx(SoundStream *)
{
    return "IFF 8SVX";
}

const char *Name16sv(SoundStream *)
{
    return "IFF 16SV";
}

const char *NameWave(SoundStream *)
{
    return "RIFF WAVE";
}

} // namespace

const SoundReader Iff8svxSoundRow = {
    .kind = SOURCE_8SVX,
    .sniff = Sniff8svx,
    .open = OpenIffRow,
    .read = ReadIffFrames,
    .seek = SeekBuiltinFrame,
    .close = CloseBuiltinSound,
    .formatName = Name8svx,
    .backedByFile = 1,
};

const SoundReader Iff16svSoundRow = {
    .kind = SOURCE_16SV,
    .sniff = Sniff16sv,
    .open = OpenIffRow,
    .read = ReadIffFrames,
    .seek = SeekBuiltinFrame,
    .close = CloseBuiltinSound,
    .formatName = Name16sv,
    .backedByFile = 1,
};

const SoundReader WaveSoundRow = {
    .kind = SOURCE_WAVE,
    .sniff = SniffWave,
    .open = OpenWaveRow,
    .read = ReadWaveFrames,
    .seek = SeekBuiltinFrame,
    .close = CloseBuiltinSound,
    .formatName = NameWave,
    .backedByFile = 1,
};
