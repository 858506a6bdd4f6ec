// The sound loader chain and the SoundStream operations by source kind, whole-sample loads,
// music sources and their queries, and the PCM queue that a script feeds.
#include "media/sound/sound_stream.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/sound/module/protracker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The built-in readers recognise a file by its first bytes: IFF and RIFF at 0 and 8, a
// ProTracker module by "M.K." at 1080.
constexpr size_t kSniffSize = 1084;
// Sources whose totals the file does not back (the platform's estimate, a plug-in's claim)
// are read into memory that grows with what they deliver, starting at this many bytes.
constexpr int64_t kFirstPiece = int64_t{1} << 20;

const PluginInfo *const kNativeLoader = reinterpret_cast<const PluginInfo *>(uintptr_t{1});

OsSoundFile *NativeOf(const SoundStream *stream)
{
    return static_cast<OsSoundFile *>(stream->handle);
}

void SetOut(const PluginInfo **out, const PluginInfo *value)
{
    if (out) *out = value;
}

// Built-in readers: 1 when one of them took the file.
int OpenBuiltin(SoundStream *stream, const char *name, const char *adapter, ErrorCode *error)
{
    auto *file = VfsOpenFile(name, VFS_READ, adapter);
    if (!file) {
        SetErrorString(name);
        *error = ERR_READFILE;
        return 0;
    }
    uint8_t head[kSniffSize] = {};
    const size_t got = VfsRead(file, head, sizeof head);
    if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "8SVX", 4) == 0)
        stream->kind = SOURCE_8SVX;
    else if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "16SV", 4) == 0)
        stream->kind = SOURCE_16SV;
    else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        stream->kind = SOURCE_WAVE;
    else if (got == kSniffSize && std::memcmp(head + 1080, "M.K.", 4) == 0)
        stream->kind = SOURCE_MODULE;
    if (stream->kind == SOURCE_NONE) {
        VfsCloseFile(file);
        return 0;
    }
    stream->handle = file;
    switch (stream->kind) {
    case SOURCE_8SVX:
    case SOURCE_16SV:
        if (OpenIffSound(stream)) return 1;
        break;
    case SOURCE_WAVE:
        if (OpenWaveSound(stream)) return 1;
        break;
    default:
        stream->seekable = 0;
        return 1;
    }
    stream->kind = SOURCE_NONE;
    return 0;
}

void FillFromPlugin(SoundStream *stream, const StreamOpenRecord &record)
{
    stream->kind = SOURCE_PLUGIN;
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

void FillFromNative(SoundStream *stream, const OsSoundFormat &format)
{
    stream->kind = SOURCE_NATIVE;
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

uint8_t SilenceOf(int code)
{
    return code == SAMPLE_MONO8U || code == SAMPLE_STEREO8U ? 0x80 : 0;
}

void Delivered(SoundStream *stream, int64_t frames)
{
    stream->lastPackets = frames;
    stream->framePosition += frames;
    stream->lastBytes = frames * stream->format.bytesPerFrame;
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

int64_t Milliseconds(const OsTime &time)
{
    return int64_t{time.seconds} * 1000 + time.microseconds / 1000;
}

// Frames delivered into memory that grows with them, up to cap bytes; *frames gets the count.
// A stream that still delivers once the cap is full gives 1000.
ErrorCode ReadGrowing(SoundStream *stream, int64_t cap, uint8_t **data, int64_t *frames)
{
    const int64_t bytesPerFrame = stream->format.bytesPerFrame;
    const int64_t total = stream->frameTotal;
    const int64_t limit = std::min(total, cap / bytesPerFrame);
    int64_t capacity = std::max<int64_t>(1, std::min(limit, kFirstPiece / bytesPerFrame));
    auto *buffer = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(capacity * bytesPerFrame), 0));
    if (!buffer) return ERR_MEM;
    int64_t used = 0;
    bool ended = false;
    while (used < limit) {
        if (used == capacity) {
            const int64_t grown = std::min(limit, capacity * 2);
            auto *bigger =
                static_cast<uint8_t *>(MemRealloc(buffer, static_cast<size_t>(grown * bytesPerFrame)));
            if (!bigger) {
                MemFree(buffer);
                return ERR_MEM;
            }
            buffer = bigger;
            capacity = grown;
        }
        int end = 0;
        const int64_t asked = capacity - used;
        const int64_t got = std::clamp<int64_t>(
            ReadSoundFrames(stream, buffer + used * bytesPerFrame, asked, &end), 0, asked);
        used += got;
        ended = end || got < asked;
        if (ended) break;
    }
    if (!ended && used < total) {
        // Full at the cap while the source claims more: one more frame means it passes.
        auto *probe = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(bytesPerFrame), 0));
        const bool more = !probe || ReadSoundFrames(stream, probe, 1, nullptr) > 0;
        MemFree(probe);
        if (more) {
            MemFree(buffer);
            return ERR_MEM;
        }
    }
    *data = buffer;
    *frames = used;
    return 0;
}

} // namespace

ErrorCode OpenSoundStream(const char *name, const char *loaders, const char *adapter, int subsong,
                          SoundStream **out, const PluginInfo **loaderOut)
{
    *out = nullptr;
    auto *stream = static_cast<SoundStream *>(MemAlloc(sizeof(SoundStream), 1));
    if (!stream) return ERR_MEM;
    stream->seekable = 1;
    stream->subsongCount = 1;

    StreamOpenRecord record{};
    record.subsong = static_cast<uint32_t>(std::max(subsong, 0));
    record.subsongCount = 1;
    record.adapter = adapter ? adapter : "";
    PluginInfo *plugin = nullptr;
    if (void *handle = OpenPluginSoundStream(name, loaders, &record, &plugin)) {
        stream->handle = handle;
        stream->loader = plugin;
        FillFromPlugin(stream, record);
        SetOut(loaderOut, plugin);
    } else if (MatchLoaderName(loaders, "inbuilt", 1)) {
        ErrorCode error = 0;
        if (OpenBuiltin(stream, name, adapter, &error)) {
            SetOut(loaderOut, nullptr);
        } else if (error) {
            MemFree(stream);
            return error;
        }
    }
    if (stream->kind == SOURCE_NONE && MatchLoaderName(loaders, "native", 1)) {
        OsSoundFile *file = nullptr;
        OsSoundFormat format{};
        ErrorCode error = OsOpenSoundFile(name, adapter, &file, &format);
        if (error) {
            if (error == ERR_READFILE || error == ERR_OPENSOUND2) SetErrorString(name);
            MemFree(stream);
            return error;
        }
        stream->handle = file;
        FillFromNative(stream, format);
        SetOut(loaderOut, kNativeLoader);
    }
    if (stream->kind == SOURCE_NONE) {
        MemFree(stream);
        SetErrorString(name);
        return ERR_OPENSOUND2;
    }
    stream->code = PcmFormatToSampleFormat(stream->format);
    *out = stream;
    return 0;
}

int64_t ReadSoundFrames(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    if (end) *end = 0;
    if (frames <= 0) return 0;
    int64_t got = 0;
    switch (stream->kind) {
    case SOURCE_8SVX:
    case SOURCE_16SV:
        return ReadIffFrames(stream, buffer, frames, end);
    case SOURCE_WAVE:
        return ReadWaveFrames(stream, buffer, frames, end);
    case SOURCE_NATIVE:
        got = OsReadSoundFrames(NativeOf(stream), buffer, frames, end);
        break;
    case SOURCE_PLUGIN:
        got = ReadPluginSoundFrames(stream->loader, stream->handle, buffer, frames, end);
        break;
    case SOURCE_QUEUE:
        got = ReadQueueFrames(stream, static_cast<uint8_t *>(buffer), frames, end);
        break;
    default:
        return 0;
    }
    Delivered(stream, got);
    return got;
}

void SeekSoundStream(SoundStream *stream, int64_t frame)
{
    switch (stream->kind) {
    case SOURCE_8SVX:
    case SOURCE_16SV:
    case SOURCE_WAVE:
        SeekBuiltinFrame(stream, frame);
        break;
    case SOURCE_NATIVE:
        OsSetSoundFileLoop(NativeOf(stream), frame);
        if (frame >= 0 && frame < stream->frameTotal) stream->framePosition = frame;
        break;
    case SOURCE_PLUGIN:
        // A stream that cannot seek is only ever sent back to its start.
        if (stream->seekable || frame == 0) SeekPluginSoundStream(stream->loader, stream->handle, frame);
        stream->framePosition = frame;
        break;
    default:
        break;
    }
    OsTime time{};
    if (stream->rate > 0 && frame > 0) {
        time.seconds = static_cast<uint32_t>(frame / stream->rate);
        time.microseconds = static_cast<uint32_t>(frame % stream->rate * 1000000 / stream->rate);
    }
    stream->positionTime = time;
    stream->startTime = OsTime{};
}

void CloseSoundStream(SoundStream *stream)
{
    if (!stream) return;
    switch (stream->kind) {
    case SOURCE_8SVX:
    case SOURCE_16SV:
    case SOURCE_WAVE:
        CloseBuiltinSound(stream);
        break;
    case SOURCE_NATIVE:
        OsCloseSoundFile(NativeOf(stream));
        break;
    case SOURCE_PLUGIN:
        ClosePluginSoundStream(stream->loader, stream->handle);
        break;
    case SOURCE_QUEUE:
        FreePcmQueueNodes(&stream->queue);
        OsFreeMutex(stream->queue.mutex);
        break;
    case SOURCE_MODULE:
        VfsCloseFile(static_cast<VfsFile *>(stream->handle));
        break;
    default:
        break;
    }
    MemFree(stream);
}

const char *GetSoundFormatName(SoundStream *stream)
{
    switch (stream->kind) {
    case SOURCE_8SVX:
        return "IFF 8SVX";
    case SOURCE_16SV:
        return "IFF 16SV";
    case SOURCE_WAVE:
        return "RIFF WAVE";
    case SOURCE_NATIVE:
        return OsSoundFileFormatName(NativeOf(stream));
    case SOURCE_PLUGIN:
        return PluginSoundFormatName(stream->loader, stream->handle);
    case SOURCE_QUEUE:
        return "Custom stream";
    case SOURCE_MODULE:
        return "Protracker";
    default:
        return nullptr;
    }
}

int StreamHasPcm(const SoundStream *stream)
{
    return stream->byteTotal != 0 && stream->format.bytesPerFrame != 0 && stream->format.bits != 0;
}

ErrorCode LoadSampleSource(const char *name, const char *loaders, const char *adapter, SampleBuffer **out,
                           const PluginInfo **loaderOut, int64_t cap)
{
    SoundStream *stream = nullptr;
    if (ErrorCode error = OpenSoundStream(name, loaders, adapter, 0, &stream, loaderOut)) return error;
    ErrorCode error = 0;
    if (!StreamHasPcm(stream) || stream->frameTotal <= 0)
        error = ERR_STREAMASSAMPLE;
    else if (stream->code < 0)
        error = ERR_8OR16BITONLY;
    auto *buffer = error ? nullptr : static_cast<SampleBuffer *>(MemAlloc(sizeof(SampleBuffer), 1));
    if (!error && !buffer) error = ERR_MEM;
    if (!error) {
        const bool backedByFile =
            stream->kind == SOURCE_8SVX || stream->kind == SOURCE_16SV || stream->kind == SOURCE_WAVE;
        if (backedByFile) {
            // The readers bounded the total by the file's size: one block of the right size.
            if (stream->byteTotal <= cap)
                buffer->data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(stream->byteTotal), 0));
            if (!buffer->data)
                error = ERR_MEM;
            else
                buffer->frames = ReadSoundFrames(stream, buffer->data, stream->frameTotal, nullptr);
        } else {
            error = ReadGrowing(stream, cap, &buffer->data, &buffer->frames);
        }
        // A source that claimed frames and delivered none has no PCM, as a total of 0.
        if (!error && buffer->frames <= 0) error = ERR_STREAMASSAMPLE;
    }
    if (!error) {
        buffer->format = stream->format;
        buffer->code = stream->code;
        buffer->rate = stream->rate;
        *out = buffer;
    } else if (buffer) {
        FreeSampleBuffer(buffer);
    }
    CloseSoundStream(stream);
    return error;
}

int IsSampleSource(const char *name, const char *loaders, const char *adapter)
{
    SoundStream *stream = nullptr;
    if (OpenSoundStream(name, loaders, adapter, 0, &stream, nullptr)) return 0;
    int result = StreamHasPcm(stream);
    CloseSoundStream(stream);
    return result;
}

int IsMusicSource(const char *name, const char *loaders, const char *adapter, const char **formatName)
{
    SoundStream *stream = nullptr;
    if (OpenSoundStream(name, loaders, adapter, 0, &stream, nullptr)) {
        if (formatName) *formatName = "Unknown";
        return 0;
    }
    if (formatName) {
        // The name lives in the reader: a copy outlives it.
        static thread_local char copy[65];
        const char *text = GetSoundFormatName(stream);
        std::snprintf(copy, sizeof copy, "%s", text ? text : "");
        *formatName = copy;
    }
    CloseSoundStream(stream);
    return 1;
}

ErrorCode OpenMusicSource(const char *name, const char *loaders, const char *adapter, int subsong,
                          int *decoderKind, void **decoder, int *seekable, int *subsongCount,
                          const PluginInfo **loaderOut)
{
    SoundStream *stream = nullptr;
    if (ErrorCode error = OpenSoundStream(name, loaders, adapter, subsong, &stream, loaderOut)) return error;
    if (seekable) *seekable = stream->seekable;
    if (subsongCount) *subsongCount = stream->subsongCount;
    if (stream->kind != SOURCE_MODULE) {
        if (decoderKind) *decoderKind = MUSIC_STREAM;
        *decoder = stream;
        return 0;
    }
    auto *file = static_cast<VfsFile *>(stream->handle);
    void *data = nullptr;
    int64_t length = 0;
    ErrorCode error = VfsLoadFile(name, adapter, file, &data, &length, 0, 0);
    CloseSoundStream(stream);
    if (error) return error;
    const auto size = static_cast<size_t>(length);
    const size_t playerSize = LoadProTrackerModule(nullptr, data, size, 48000);
    auto *player =
        playerSize >= sizeof(ModulePlayer) ? static_cast<ModulePlayer *>(MemAlloc(playerSize, 1)) : nullptr;
    if (!player || !LoadProTrackerModule(player, data, size, 48000)) {
        MemFree(player);
        MemFree(data);
        if (playerSize < sizeof(ModulePlayer)) {
            SetErrorString(name);
            return ERR_OPENSOUND2;
        }
        return ERR_MEM;
    }
    player->data = data;
    player->size = size;
    if (decoderKind) *decoderKind = MUSIC_MODULE;
    *decoder = player;
    return 0;
}

void FreeMusicDecoder(int decoderKind, void *decoder)
{
    if (decoderKind == MUSIC_STREAM) {
        CloseSoundStream(static_cast<SoundStream *>(decoder));
    } else if (decoderKind == MUSIC_MODULE && decoder) {
        MemFree(static_cast<ModulePlayer *>(decoder)->data);
        MemFree(decoder);
    }
}

intptr_t GetMusicSourceInfo(int query, int decoderKind, void *decoder)
{
    if (decoderKind == MUSIC_MODULE) {
        switch (query) {
        case 2:
            return reinterpret_cast<intptr_t>("Protracker");
        case 3:
            return SAMPLE_STEREO16;
        case 4:
            return 48000;
        default:
            return -1;
        }
    }
    if (decoderKind != MUSIC_STREAM) return -1;
    auto *stream = static_cast<SoundStream *>(decoder);
    const auto duration =
        stream->rate > 0
            ? static_cast<int64_t>(static_cast<double>(stream->frameTotal) / stream->rate * 1000.0)
            : 0;
    switch (query) {
    case 0:
        return static_cast<intptr_t>(static_cast<uint32_t>(duration));
    case 1: {
        if (stream->startTime.seconds == 0 && stream->startTime.microseconds == 0)
            return Milliseconds(stream->positionTime);
        OsTime now{};
        OsGetTime(&now);
        OsSubTime(&now, &stream->startTime);
        OsAddTime(&now, &stream->positionTime);
        return duration > 0 ? Milliseconds(now) % duration : 0;
    }
    case 2:
        return reinterpret_cast<intptr_t>(GetSoundFormatName(stream));
    case 3:
        return PcmFormatToSampleFormat(stream->format);
    case 4:
        return stream->rate;
    case 5:
        if (stream->bitRate) return stream->bitRate;
        if (StreamHasPcm(stream)) return int64_t{stream->format.bytesPerFrame} * stream->rate / 1024 * 8;
        return 0;
    case 6:
        return reinterpret_cast<intptr_t>(&stream->queue);
    default:
        return 0;
    }
}

ErrorCode CreatePcmQueueStream(VmState *state, int rate, int code, int *decoderKind, SoundStream **out)
{
    auto *stream = static_cast<SoundStream *>(MemAlloc(sizeof(SoundStream), 1));
    if (!stream) return ERR_MEM;
    stream->kind = SOURCE_QUEUE;
    stream->rate = rate;
    stream->seekable = 0;
    stream->subsongCount = 1;
    stream->format = PcmFormatOfCode(code);
    stream->bytesPerPacket = stream->format.bytesPerFrame;
    stream->framesPerPacket = 1;
    stream->byteTotal = stream->frameTotal = stream->packetTotal = -1;
    stream->code = PcmFormatToSampleFormat(stream->format);
    PcmQueue &queue = stream->queue;
    queue.state = state;
    queue.rate = rate;
    queue.bits = stream->format.bits;
    queue.channels = stream->format.channels;
    queue.bytesPerFrame = stream->format.bytesPerFrame;
    queue.code = stream->code;
    ListInit(&queue.nodes);
    queue.mutex = OsCreateMutex();
    if (!queue.mutex) {
        MemFree(stream);
        return ERR_SEMAPHORE;
    }
    if (decoderKind) *decoderKind = MUSIC_STREAM;
    *out = stream;
    return 0;
}

ErrorCode AppendPcmQueueFrames(PcmQueue *queue, const void *data, int64_t frames)
{
    const auto bytes = static_cast<size_t>(data ? frames * queue->bytesPerFrame : 0);
    auto *node = static_cast<PcmQueueNode *>(MemAlloc(sizeof(PcmQueueNode) + bytes, 1));
    if (!node) return ERR_MEM;
    if (data) {
        node->data = reinterpret_cast<uint8_t *>(node + 1);
        std::memcpy(node->data, data, bytes);
        node->bytes = static_cast<int64_t>(bytes);
        node->frames = frames;
    }
    OsLockMutex(queue->mutex);
    // Nodes are freed only from the head and only once used up, so the reader never holds
    // one that goes.
    for (ListNode *first = ListFirst(&queue->nodes); first; first = ListFirst(&queue->nodes)) {
        auto *entry = reinterpret_cast<PcmQueueNode *>(first);
        if (!entry->done) break;
        MemFree(ListRemHead(&queue->nodes));
    }
    ListAddTail(&queue->nodes, &node->link);
    if (data) queue->framesFed += frames;
    OsUnlockMutex(queue->mutex);
    return 0;
}

void FreePcmQueueNodes(PcmQueue *queue)
{
    if (!queue->mutex) return;
    OsLockMutex(queue->mutex);
    while (ListNode *node = ListRemHead(&queue->nodes))
        MemFree(node);
    OsUnlockMutex(queue->mutex);
}
