// The sound loader chain that chooses a row of the reader table for a source, the SoundStream
// operations through that row, whole-sample loads, music sources and their queries, and the
// PCM queue that a script feeds.
#include "media/sound/sound_stream.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/sound/module/protracker.h"
#include "media/sound/sound_reader.h"
#include "platform/threads.h"
#include "platform/time_console.h"
#include "plugins/loader_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Sources whose totals the file does not back (the platform's estimate, a plug-in's claim)
// are read into memory that grows with what they deliver, starting at this many bytes.
constexpr int64_t kFirstPiece = int64_t{1} << 20;

// A marker, not a real PluginInfo: it is there to be compared and must not be dereferenced. Being
// non-null, it tells a platform open apart from a built-in reader, which reports null.
const PluginInfo *const kNativeLoader = reinterpret_cast<const PluginInfo *>(uintptr_t{1});

void SetOut(const PluginInfo **out, const PluginInfo *value)
{
    if (out) *out = value;
}

// Hands the stream to a row and says how its open went.
SoundOpenStatus OpenRow(const SoundReader &row, const SoundOpenRequest &request, SoundStream *stream,
                        ErrorCode *error)
{
    stream->reader = &row;
    const SoundOpenStatus status = row.open(request, stream, error);
    // A row that did not open leaves no reader behind, so the stream can go to the next row or be
    // released with MemFree alone.
    if (status != SoundOpenStatus::Opened) stream->reader = nullptr;
    return status;
}

// The built-in readers: the file is opened and its first bytes read once for all of them,
// then handed to the first row that knows them. NotMine when none does; Failed with 1045
// when the file cannot be opened.
SoundOpenStatus OpenBuiltin(SoundOpenRequest request, SoundStream *stream, ErrorCode *error)
{
    auto *file = VfsOpenFile(request.name, VFS_READ, request.adapter);
    if (!file) {
        SetErrorString(request.name);
        *error = ERR_READFILE;
        return SoundOpenStatus::Failed;
    }
    // A file shorter than the sniff size leaves zeros at the end; got tells the row how many bytes
    // are real.
    uint8_t head[kSoundSniffSize] = {};
    const size_t got = VfsRead(file, head, sizeof head);
    for (const SoundReader &row : SoundReaderRows()) {
        // Rows without a sniff function cannot be chosen here. The first match wins, so the order
        // of the table matters.
        if (!row.sniff || !row.sniff(head, got)) continue;
        // The request came in by value, so the file set here does not show in the caller's copy,
        // which the native stage uses later.
        request.file = file;
        // The file passes to the row along with the request. If this open is refused, no later
        // built-in row is tried.
        return OpenRow(row, request, stream, error);
    }
    // No row took the file, so it still has to be closed here.
    VfsCloseFile(file);
    return SoundOpenStatus::NotMine;
}

int64_t Milliseconds(const OsTime &time)
{
    // Microseconds are cut, not rounded: 2 s and 345678 us give 2345.
    return int64_t{time.seconds} * 1000 + time.microseconds / 1000;
}

// Frames delivered into memory that grows with them, up to cap bytes; *frames gets the count.
// A stream that still delivers once the cap is full gives 1000.
ErrorCode ReadGrowing(SoundStream *stream, int64_t cap, uint8_t **data, int64_t *frames)
{
    // Must not be 0, as it divides below; LoadSampleSource checks this with StreamHasPcm first.
    const int64_t bytesPerFrame = stream->format.bytesPerFrame;
    const int64_t total = stream->frameTotal;
    // The cap is turned into whole frames. With 4-byte frames and a cap of 1000 bytes, a claimed
    // total of 300 frames is limited to 250.
    const int64_t limit = std::min(total, cap / bytesPerFrame);
    // With 4-byte frames the first block holds at most 262144 frames. The lower bound of 1 keeps
    // the allocation above zero bytes when the cap is smaller than one frame.
    int64_t capacity = std::max<int64_t>(1, std::min(limit, kFirstPiece / bytesPerFrame));
    auto *buffer = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(capacity * bytesPerFrame), 0));
    if (!buffer) return ERR_MEM;
    int64_t used = 0;
    bool ended = false;
    while (used < limit) {
        if (used == capacity) {
            // Doubling keeps the number of copies low, and the limit stops the last step from
            // passing the cap or the claimed total.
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
        // The count is forced into 0 to asked, so a reader that returns an error value or too much
        // cannot push used past capacity.
        const int64_t got = std::clamp<int64_t>(
            ReadSoundFrames(stream, buffer + used * bytesPerFrame, asked, &end), 0, asked);
        used += got;
        // A short read counts as the end even when the reader leaves the flag at 0; otherwise a
        // source that delivers nothing would keep the loop going for ever.
        ended = end || got < asked;
        if (ended) break;
    }
    if (!ended && used < total) {
        // Full at the cap while the source claims more: one more frame means it passes.
        auto *probe = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(bytesPerFrame), 0));
        // If the probe cannot be allocated, the answer is taken as more, which ends in the same
        // ERR_MEM.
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

// Tries the plug-ins, then the built-in readers, then the platform, all on the same SoundStream.
// On success the caller owns *out and releases it with CloseSoundStream; on failure *out stays
// null.
ErrorCode OpenSoundStream(const char *name, const char *loaders, const char *adapter, int subsong,
                          SoundStream **out, const PluginInfo **loaderOut)
{
    *out = nullptr;
    auto *stream = static_cast<SoundStream *>(MemAlloc(sizeof(SoundStream), 1));
    if (!stream) return ERR_MEM;
    // Defaults set before any row runs, so that a row's open can overwrite them.
    stream->seekable = 1;
    stream->subsongCount = 1;

    const SoundOpenRequest request{name, loaders, adapter, subsong, nullptr};
    ErrorCode error = 0;
    // NotMine and Damaged go on to the next stage: why a row refused never reaches the script.
    SoundOpenStatus status = OpenRow(*SoundReaderOfKind(SOURCE_PLUGIN), request, stream, &error);
    if (status == SoundOpenStatus::Opened) {
        SetOut(loaderOut, stream->loader);
    } else if (MatchLoaderName(loaders, "inbuilt", 1)) {
        status = OpenBuiltin(request, stream, &error);
        if (status == SoundOpenStatus::Opened) SetOut(loaderOut, nullptr);
    }
    // Failed ends the chain: when OpenBuiltin cannot open the file, the platform is not asked and
    // that error is returned.
    if (status != SoundOpenStatus::Opened && status != SoundOpenStatus::Failed &&
        MatchLoaderName(loaders, "native", 1)) {
        status = OpenRow(*SoundReaderOfKind(SOURCE_NATIVE), request, stream, &error);
        if (status == SoundOpenStatus::Opened) SetOut(loaderOut, kNativeLoader);
        if (error == ERR_READFILE || error == ERR_OPENSOUND2) SetErrorString(name);
    }
    // OpenRow has cleared the reader on this path, so there is no close to call and freeing the
    // stream is enough.
    if (status == SoundOpenStatus::Failed) {
        MemFree(stream);
        return error;
    }
    // Reached when the allowed stages all declined, or when the loader string allowed none of
    // them.
    if (status != SoundOpenStatus::Opened) {
        MemFree(stream);
        SetErrorString(name);
        return ERR_OPENSOUND2;
    }
    // Worked out only now because the row fills in the format. An unsupported format gives -1 and
    // still opens; LoadSampleSource turns it down later.
    stream->code = PcmFormatToSampleFormat(stream->format);
    *out = stream;
    return 0;
}

int64_t ReadSoundFrames(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    // Cleared before the early return, so the caller does not read a stale value when nothing is
    // asked for.
    if (end) *end = 0;
    if (frames <= 0 || !stream->reader) return 0;
    return stream->reader->read(stream, buffer, frames, end);
}

void SeekSoundStream(SoundStream *stream, int64_t frame)
{
    if (stream->reader) stream->reader->seek(stream, frame);
    OsTime time{};
    // The rate check prevents a division by zero; a frame of 0 or less leaves the time at zero.
    if (stream->rate > 0 && frame > 0) {
        time.seconds = static_cast<uint32_t>(frame / stream->rate);
        // The remainder is multiplied before it is divided, to keep the fraction. Frame 66150 at
        // 44100 Hz gives 1 s, then 22050 * 1000000 / 44100 = 500000 us.
        time.microseconds = static_cast<uint32_t>(frame % stream->rate * 1000000 / stream->rate);
    }
    stream->positionTime = time;
    // With a zero start time, the position query returns positionTime as it stands until output is
    // stamped again.
    stream->startTime = OsTime{};
}

void CloseSoundStream(SoundStream *stream)
{
    if (!stream) return;
    // The reader closes first, since it needs the stream's fields to release what it holds.
    if (stream->reader) stream->reader->close(stream);
    MemFree(stream);
}

const char *GetSoundFormatName(SoundStream *stream)
{
    return stream->reader ? stream->reader->formatName(stream) : nullptr;
}

int StreamHasPcm(const SoundStream *stream)
{
    // A byteTotal of -1, as a PCM queue has, counts as PCM here; only 0 means none.
    return stream->byteTotal != 0 && stream->format.bytesPerFrame != 0 && stream->format.bits != 0;
}

int SoundStreamKind(const SoundStream *stream)
{
    return stream->reader ? stream->reader->kind : SOURCE_NONE;
}

// Opens the source, reads all of it into a new SampleBuffer and closes it again. The caller owns
// *out, which is written only on success.
ErrorCode LoadSampleSource(const char *name, const char *loaders, const char *adapter, SampleBuffer **out,
                           const PluginInfo **loaderOut, int64_t cap)
{
    SoundStream *stream = nullptr;
    if (ErrorCode error = OpenSoundStream(name, loaders, adapter, 0, &stream, loaderOut)) return error;
    ErrorCode error = 0;
    // These checks come before any reading: ReadGrowing divides by the frame size, and a total of
    // -1 passes StreamHasPcm but cannot size a buffer.
    if (!StreamHasPcm(stream) || stream->frameTotal <= 0)
        error = ERR_STREAMASSAMPLE;
    else if (stream->code < 0)
        error = ERR_8OR16BITONLY;
    auto *buffer = error ? nullptr : static_cast<SampleBuffer *>(MemAlloc(sizeof(SampleBuffer), 1));
    if (!error && !buffer) error = ERR_MEM;
    if (!error) {
        if (stream->reader->backedByFile) {
            // The readers bounded the total by the file's size: one block of the right size.
            if (stream->byteTotal <= cap)
                buffer->data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(stream->byteTotal), 0));
            // A total above the cap skips the allocation, so data is still null and the result is
            // the same ERR_MEM as for a failed one.
            if (!buffer->data)
                error = ERR_MEM;
            else
                buffer->frames = ReadSoundFrames(stream, buffer->data, stream->frameTotal, nullptr);
        } else {
            // On failure ReadGrowing frees its own block and leaves data untouched, so
            // FreeSampleBuffer below does not free it a second time.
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
    // Done on success too: the buffer has its own PCM and copies of format, code and rate, and
    // needs nothing from the stream.
    CloseSoundStream(stream);
    return error;
}

int IsSampleSource(const char *name, const char *loaders, const char *adapter)
{
    SoundStream *stream = nullptr;
    // Every open error reads as "not a sample". A result of 1 does not promise a load, as
    // LoadSampleSource also wants a positive frame total and a supported code.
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
        // Must be fetched before the stream closes. The copy keeps at most 64 characters, and the
        // next call on the same thread overwrites it.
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
    // Both values are taken while the stream is open, and are therefore set even if loading a
    // module fails further down.
    if (seekable) *seekable = stream->seekable;
    if (subsongCount) *subsongCount = stream->subsongCount;
    // Everything but a module plays straight from the stream, whose ownership goes to the caller
    // until FreeMusicDecoder.
    if (SoundStreamKind(stream) != SOURCE_MODULE) {
        if (decoderKind) *decoderKind = MUSIC_STREAM;
        *decoder = stream;
        return 0;
    }
    auto *file = static_cast<VfsFile *>(stream->handle);
    void *data = nullptr;
    int64_t length = 0;
    // The load uses the file handle that the stream still holds, so the stream may be closed only
    // afterwards.
    ErrorCode error = VfsLoadFile(name, adapter, file, &data, &length, 0, 0);
    CloseSoundStream(stream);
    if (error) return error;
    const auto size = static_cast<size_t>(length);
    // With a null player the call only reports how much memory the module needs; the second call
    // fills the block. A size below sizeof(ModulePlayer) means the data was not accepted.
    const size_t playerSize = LoadProTrackerModule(nullptr, data, size, 48000);
    auto *player =
        playerSize >= sizeof(ModulePlayer) ? static_cast<ModulePlayer *>(MemAlloc(playerSize, 1)) : nullptr;
    if (!player || !LoadProTrackerModule(player, data, size, 48000)) {
        MemFree(player);
        MemFree(data);
        // The size separates the two failures: too small means an unusable module, anything else
        // is reported as lack of memory.
        if (playerSize < sizeof(ModulePlayer)) {
            SetErrorString(name);
            return ERR_OPENSOUND2;
        }
        return ERR_MEM;
    }
    // The player takes over the file data, which must live as long as it does; FreeMusicDecoder
    // releases both.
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
        // The data goes first, because its address is stored in the player freed next.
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
            // The same rate that OpenMusicSource passes to LoadProTrackerModule; the two must
            // agree.
            return 48000;
        default:
            return -1;
        }
    }
    if (decoderKind != MUSIC_STREAM) return -1;
    auto *stream = static_cast<SoundStream *>(decoder);
    // In milliseconds: 441000 frames at 44100 Hz give 10000. A queue's total of -1 gives a tiny
    // negative fraction, which the cast cuts to 0.
    const auto duration =
        stream->rate > 0
            ? static_cast<int64_t>(static_cast<double>(stream->frameTotal) / stream->rate * 1000.0)
            : 0;
    switch (query) {
    case 0:
        return static_cast<intptr_t>(static_cast<uint32_t>(duration));
    case 1: {
        // No start time means output has not begun since the open or the last seek, so the stored
        // position is the answer.
        if (stream->startTime.seconds == 0 && stream->startTime.microseconds == 0)
            return Milliseconds(stream->positionTime);
        OsTime now{};
        OsGetTime(&now);
        OsSubTime(&now, &stream->startTime);
        OsAddTime(&now, &stream->positionTime);
        // Time since the start plus the seek position, wrapped at the duration: 30 s sought and 5
        // s played in a 32 s source give 3000. An unknown duration gives 0 and avoids dividing by
        // it.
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
        // The integer division comes first and drops the fraction: 4 bytes at 44100 Hz are 176400,
        // / 1024 = 172, * 8 = 1376.
        if (StreamHasPcm(stream)) return int64_t{stream->format.bytesPerFrame} * stream->rate / 1024 * 8;
        return 0;
    case 6:
        // The address lies inside the stream, so it is valid only until the stream is closed.
        return reinterpret_cast<intptr_t>(&stream->queue);
    default:
        return 0;
    }
}

ErrorCode CreatePcmQueueStream(VmState *state, int rate, int code, int *decoderKind, SoundStream **out)
{
    auto *stream = static_cast<SoundStream *>(MemAlloc(sizeof(SoundStream), 1));
    if (!stream) return ERR_MEM;
    // The row is assigned directly, without the loader chain or a call to its open; the fields an
    // open would fill are set below.
    stream->reader = SoundReaderOfKind(SOURCE_QUEUE);
    stream->rate = rate;
    stream->seekable = 0;
    stream->subsongCount = 1;
    stream->format = PcmFormatOfCode(code);
    stream->bytesPerPacket = stream->format.bytesPerFrame;
    stream->framesPerPacket = 1;
    // The length is unknown while the script can still add frames, and -1 keeps StreamHasPcm true
    // where 0 would not.
    stream->byteTotal = stream->frameTotal = stream->packetTotal = -1;
    stream->code = PcmFormatToSampleFormat(stream->format);
    PcmQueue &queue = stream->queue;
    // The queue repeats the stream's format because AppendPcmQueueFrames is given only the queue.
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
    // An end marker carries no PCM, so its size is 0 whatever frames says.
    const auto bytes = static_cast<size_t>(data ? frames * queue->bytesPerFrame : 0);
    // Node and PCM share one block, so a single MemFree releases both: 1024 frames of 4 bytes add
    // 4096 bytes behind the node. Allocating and copying before the lock keeps the reader's wait
    // short.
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
        // The cast relies on link being the first member of PcmQueueNode.
        auto *entry = reinterpret_cast<PcmQueueNode *>(first);
        // Stops at the first node still in use, even if later ones were done, so the order of the
        // list is kept.
        if (!entry->done) break;
        MemFree(ListRemHead(&queue->nodes));
    }
    ListAddTail(&queue->nodes, &node->link);
    // End markers are not counted, so framesFed is the sum of real frames handed over.
    if (data) queue->framesFed += frames;
    OsUnlockMutex(queue->mutex);
    return 0;
}

void FreePcmQueueNodes(PcmQueue *queue)
{
    // Without a mutex CreatePcmQueueStream has not finished this queue, so its list must not be
    // walked.
    if (!queue->mutex) return;
    OsLockMutex(queue->mutex);
    // Unlike AppendPcmQueueFrames, this drops nodes whether or not they were consumed, so the
    // reader must no longer be using one. The mutex itself is kept.
    while (ListNode *node = ListRemHead(&queue->nodes))
        MemFree(node);
    OsUnlockMutex(queue->mutex);
}
