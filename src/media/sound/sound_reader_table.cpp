// The rows of the sound reader table: each adapts one source (sound plug-ins, the built-in
// readers of sound_readers.cpp, a ProTracker file, the platform's decoder, the PCM queue) to
// the hooks of SoundReader.
#include "media/sound/sound_reader.h"

#include "kernel/vfs/vfs.h"
#include "platform/sound_files.h"
#include "platform/threads.h"

#include <algorithm>
#include <cstring>

namespace
{

// What a read delivered, for the sources whose readers keep no books of their own.
int64_t Delivered(SoundStream *stream, int64_t frames)
{
    stream->lastPackets = frames;
    stream->framePosition += frames;
    stream->lastBytes = frames * stream->format.bytesPerFrame;
    return frames;
}

// ---- Sound plug-ins ------------------------------------------------------------------------

void FillFromPlugin(SoundStream *stream, const StreamOpenRecord &record)
{
    stream->rate = static_cast<int32_t>(std::min<uint32_t>(record.rate, INT32_MAX));
    stream->frameTotal = stream->packetTotal = record.frameTotal;
    // Any count but 2 is taken as mono, as the format codes know only these two.
    stream->format.channels = record.channels == 2 ? 2 : 1;
    stream->format.bits = static_cast<int32_t>(std::min<uint32_t>(record.bits, 64));
    const bool stereo = record.channels == 2, wide = record.bits == 16;
    stream->format.bytesPerFrame = stereo && wide ? 4 : stereo || wide ? 2 : 1;
    stream->bytesPerPacket = stream->format.bytesPerFrame;
    stream->framesPerPacket = 1;
    stream->byteTotal = stream->format.bytesPerFrame * stream->frameTotal;
    stream->seekable = (record.flags & SOUNDFLAG_SEEKABLE) ? 1 : 0;
    stream->subsongCount = static_cast<int32_t>(std::min<uint32_t>(record.subsongCount, INT32_MAX));
    if (record.flags & SOUNDFLAG_MACHINEORDER) stream->format.flags |= PCM_MACHINEORDER;
    if (record.flags & SOUNDFLAG_SIGNED) stream->format.flags |= PCM_SIGNED;
}

SoundOpenStatus OpenPluginRow(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *)
{
    StreamOpenRecord record{};
    record.subsong = static_cast<uint32_t>(std::max(request.subsong, 0));
    record.subsongCount = 1;
    record.adapter = request.adapter ? request.adapter : "";
    PluginInfo *plugin = nullptr;
    void *handle = OpenPluginSoundStream(request.name, request.loaders, &record, &plugin);
    if (!handle) return SoundOpenStatus::NotMine;
    stream->handle = handle;
    stream->loader = plugin;
    FillFromPlugin(stream, record);
    return SoundOpenStatus::Opened;
}

int64_t ReadPluginRow(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    return Delivered(stream, ReadPluginSoundFrames(stream->loader, stream->handle, buffer, frames, end));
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

// ---- The built-in readers ------------------------------------------------------------------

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

// ---- A ProTracker file: OpenMusicSource loads it whole into a module player ------------------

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

// ---- The platform's decoder ----------------------------------------------------------------

OsSoundFile *NativeOf(const SoundStream *stream)
{
    return static_cast<OsSoundFile *>(stream->handle);
}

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
    if ((*error = OsOpenSoundFile(request.name, request.adapter, &file, &format)))
        return SoundOpenStatus::Failed;
    stream->handle = file;
    FillFromNative(stream, format);
    return SoundOpenStatus::Opened;
}

int64_t ReadNativeRow(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    return Delivered(stream, OsReadSoundFrames(NativeOf(stream), buffer, frames, end));
}

void SeekNativeRow(SoundStream *stream, int64_t frame)
{
    OsSetSoundFileLoop(NativeOf(stream), frame);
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

// ---- The PCM queue that a script feeds -------------------------------------------------------

uint8_t SilenceOf(int code)
{
    return code == SAMPLE_MONO8U || code == SAMPLE_STEREO8U ? 0x80 : 0;
}

// The first node the reader has not used up, or null.
PcmQueueNode *NextQueueNode(PcmQueue *queue)
{
    OsLockMutex(queue->mutex);
    PcmQueueNode *found = nullptr;
    for (ListNode *node = ListFirst(&queue->nodes); node && node->successor; node = node->successor) {
        auto *entry = reinterpret_cast<PcmQueueNode *>(node);
        if (!entry->done) {
            found = entry;
            break;
        }
    }
    OsUnlockMutex(queue->mutex);
    return found;
}

int64_t ReadQueueFrames(SoundStream *stream, uint8_t *out, int64_t frames, int *end)
{
    PcmQueue *queue = &stream->queue;
    const int bytesPerFrame = queue->bytesPerFrame;
    int64_t left = frames;
    if (end) *end = 0;
    while (left > 0) {
        PcmQueueNode *node = NextQueueNode(queue);
        if (!node) break;
        if (!node->data) {
            // The end marker is never consumed: every later read stops here as well.
            if (end) *end = 1;
            return frames - left;
        }
        // Only this reader moves the count; the main thread reads it to see what is queued.
        const int64_t consumed = __atomic_load_n(&node->consumed, __ATOMIC_RELAXED);
        const int64_t count = std::min(node->frames - consumed, left);
        std::memcpy(out + (frames - left) * bytesPerFrame, node->data + consumed * bytesPerFrame,
                    static_cast<size_t>(count * bytesPerFrame));
        __atomic_store_n(&node->consumed, consumed + count, __ATOMIC_RELEASE);
        left -= count;
        if (consumed + count == node->frames) {
            OsLockMutex(queue->mutex);
            node->done = 1;
            OsUnlockMutex(queue->mutex);
        }
    }
    // A queue that runs dry plays silence until the script feeds it again.
    std::memset(out + (frames - left) * bytesPerFrame, SilenceOf(queue->code),
                static_cast<size_t>(left * bytesPerFrame));
    return frames;
}

int64_t ReadQueueRow(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    return Delivered(stream, ReadQueueFrames(stream, static_cast<uint8_t *>(buffer), frames, end));
}

void CloseQueueRow(SoundStream *stream)
{
    FreePcmQueueNodes(&stream->queue);
    OsFreeMutex(stream->queue.mutex);
}

const char *NameQueue(SoundStream *)
{
    return "Custom stream";
}

// In the order of the loader chain: plug-ins, the built-in readers (the first whose sniff
// knows the file wins: an IFF or RIFF header before a module's mark), the platform; then the
// queue, which no file opens.
constexpr SoundReader kRows[] = {
    {SOURCE_PLUGIN, nullptr, OpenPluginRow, ReadPluginRow, SeekPluginRow, ClosePluginRow, PluginRowName, 0},
    {SOURCE_8SVX, Sniff8svx, OpenIffRow, ReadIffFrames, SeekBuiltinFrame, CloseBuiltinSound, Name8svx, 1},
    {SOURCE_16SV, Sniff16sv, OpenIffRow, ReadIffFrames, SeekBuiltinFrame, CloseBuiltinSound, Name16sv, 1},
    {SOURCE_WAVE, SniffWave, OpenWaveRow, ReadWaveFrames, SeekBuiltinFrame, CloseBuiltinSound, NameWave, 1},
    {SOURCE_MODULE, SniffModule, OpenModuleRow, ReadNothing, SeekNowhere, CloseModuleRow, NameModule, 0},
    {SOURCE_NATIVE, nullptr, OpenNativeRow, ReadNativeRow, SeekNativeRow, CloseNativeRow, NativeRowName, 0},
    {SOURCE_QUEUE, nullptr, nullptr, ReadQueueRow, SeekNowhere, CloseQueueRow, NameQueue, 0},
};

} // namespace

std::span<const SoundReader> SoundReaderRows()
{
    return kRows;
}

const SoundReader *SoundReaderOfKind(int kind)
{
    for (const SoundReader &row : kRows)
        if (row.kind == kind) return &row;
    return nullptr;
}
