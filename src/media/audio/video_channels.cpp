// Video sound channels: the ring between a video's audio server (the one producer) and the
// render side of its channel (the one consumer), the feeding step, the stop and the volume.
// The feeder decodes into its own chunk before it touches the ring, and the render side only
// copies out what is there, so a slow decoder costs silence, never a stall or a stale replay.
#include "media/audio/video_channels.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "media/audio/adapter_channels.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "platform/time_console.h"
#include "plugins/vxplugin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// Chunks the ring holds: the render side may take a chunk while the feeder decodes the next.
constexpr int kRingChunks = 4;

struct VideoSoundQueue {
    VideoSound *sound;
    uint8_t *area;  // capacity bytes
    uint8_t *chunk; // the feeder's decode target, one chunk
    int64_t capacity;
    int64_t chunkBytes;
    std::atomic<uint64_t> written{0}; // bytes ever fed: the feeder's
    std::atomic<uint64_t> taken{0};   // bytes ever taken: the render side's
    std::atomic<uint64_t> discard{0}; // the feeder's: the render side skips up to here
    std::atomic<int64_t> underrun{0};
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    int adapter;
    // Mixer render side: the source frame sounding now and the phase towards the next.
    int16_t current[2];
    uint32_t phase;
};

namespace
{

// The render side's read position, past what the feeder discarded.
uint64_t TakenPosition(VideoSoundQueue *q)
{
    return std::max(q->taken.load(std::memory_order_relaxed), q->discard.load(std::memory_order_acquire));
}

// Up to bytes out of the ring into dest: what was there.
int64_t TakeBytes(VideoSoundQueue *q, uint8_t *dest, int64_t bytes)
{
    const uint64_t taken = TakenPosition(q);
    const uint64_t available = q->written.load(std::memory_order_acquire) - taken;
    const int64_t n = std::min<int64_t>(bytes, static_cast<int64_t>(available));
    const int64_t at = static_cast<int64_t>(taken % static_cast<uint64_t>(q->capacity));
    const int64_t first = std::min(n, q->capacity - at);
    std::memcpy(dest, q->area + at, static_cast<size_t>(first));
    std::memcpy(dest + first, q->area, static_cast<size_t>(n - first));
    q->taken.store(taken + static_cast<uint64_t>(n), std::memory_order_release);
    return n;
}

void PutBytes(VideoSoundQueue *q, const uint8_t *source, int64_t bytes)
{
    const uint64_t written = q->written.load(std::memory_order_relaxed);
    const int64_t at = static_cast<int64_t>(written % static_cast<uint64_t>(q->capacity));
    const int64_t first = std::min(bytes, q->capacity - at);
    std::memcpy(q->area + at, source, static_cast<size_t>(first));
    std::memcpy(q->area, source + first, static_cast<size_t>(bytes - first));
    q->written.store(written + static_cast<uint64_t>(bytes), std::memory_order_release);
}

int64_t FreeBytes(const VideoSoundQueue *q)
{
    const uint64_t taken =
        std::max(q->taken.load(std::memory_order_acquire), q->discard.load(std::memory_order_relaxed));
    return q->capacity - static_cast<int64_t>(q->written.load(std::memory_order_relaxed) - taken);
}

VideoSoundQueue *QueueOf(AudioChannel *c)
{
    return static_cast<VideoSoundQueue *>(Load(c->videoQueue));
}

// Reads one chunk outside any lock and queues it: the reader's result.
int FeedChunk(VideoSoundQueue *q)
{
    VideoSound *s = q->sound;
    const int result = s->read(s->source, q->chunk, static_cast<int>(q->chunkBytes));
    if (result == 0) PutBytes(q, q->chunk, q->chunkBytes);
    return result;
}

// The first chunk, then the channel: the render side sees the ring once it holds sound.
int StartChannel(VideoSoundQueue *q)
{
    VideoSound *s = q->sound;
    if (q->written.load(std::memory_order_relaxed) == 0) {
        if (int result = FeedChunk(q)) return result;
    }
    AudioChannel *c = s->record;
    if (q->adapter) {
        Store(c->videoQueue, static_cast<void *>(q));
        Store(c->kind, static_cast<int32_t>(CHANNEL_VIDEO));
        const int format = s->channels == 2 ? SAMPLE_STEREO16 : SAMPLE_MONO16;
        if (AdapterAllocChannel(c, format, s->rate, s->volume) != 0) return ERR_ALLOCCHANNEL;
    } else {
        LockAudioOutput();
        Store(c->videoQueue, static_cast<void *>(q));
        UnlockAudioOutput();
    }
    q->started.store(1, std::memory_order_release);
    return 0;
}

} // namespace

ErrorCode AllocVideoSoundChannel(VideoSound *sound)
{
    int channel = sound->channel;
    AudioChannel *record = nullptr;
    if (ErrorCode error =
            AllocAudioChannelSlot(sound->vm, CHANNEL_VIDEORESERVED, sound->owner, &channel, &record))
        return error;
    sound->channel = channel;
    sound->record = record;
    // The mixer takes any chunk: a 25th of a second keeps the ring short at every rate, so
    // the sound clock stays close to what is heard. An adapter pulls its own buffer size.
    int frames = std::clamp(sound->rate / 25, 64, kVideoSoundChunkFrames);
    if (AdapterEngaged() && InstalledAudioAdapter)
        frames = InstalledAudioAdapter->audioBufferSize > 0
                     ? std::min(InstalledAudioAdapter->audioBufferSize, kVideoSoundMaxChunkFrames)
                     : kVideoSoundChunkFrames;
    sound->framesPerChunk = frames;
    sound->bytesPerFrame = sound->channels == 2 ? 4 : 2;
    LockAudioOutput();
    record->volume = std::clamp(sound->volume, 0, 64);
    record->panning = 128;
    record->rate = sound->rate;
    record->firstRender = 1;
    // The mixer renders a reserved video channel as silence until its ring arrives.
    if (!AdapterEngaged()) Store(record->kind, static_cast<int32_t>(CHANNEL_VIDEO));
    UnlockAudioOutput();
    return 0;
}

VideoSoundQueue *NewVideoSoundQueue(VideoSound *sound)
{
    auto *q = new (std::nothrow) VideoSoundQueue;
    if (!q) return nullptr;
    q->sound = sound;
    q->chunkBytes = int64_t{sound->framesPerChunk} * sound->bytesPerFrame;
    q->capacity = kRingChunks * q->chunkBytes;
    q->area = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(q->capacity), 1));
    q->chunk = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(q->chunkBytes), 1));
    q->adapter = AdapterEngaged();
    q->current[0] = q->current[1] = 0;
    q->phase = 0;
    if (!q->area || !q->chunk) {
        MemFree(q->area);
        MemFree(q->chunk);
        delete q;
        return nullptr;
    }
    return q;
}

int FeedVideoSound(VideoSoundQueue *q, int quit)
{
    int result = 0;
    if (quit) return -1;
    if (q->stopped.load(std::memory_order_acquire)) {
        OsDelay(1);
    } else if (!q->started.load(std::memory_order_relaxed)) {
        result = StartChannel(q);
    } else if (FreeBytes(q) >= q->chunkBytes) {
        result = FeedChunk(q);
    } else {
        // Sleeps until the render side should have taken what a chunk lacks: at least a
        // quarter of a chunk's time (it takes in bursts), at most a chunk's time (the ring
        // holds more than three), capped so that a quit is seen soon.
        const int64_t rate = std::max(q->sound->rate, 1);
        const int64_t chunkMs = int64_t{q->sound->framesPerChunk} * 1000 / rate;
        const int64_t shortest = std::clamp<int64_t>(chunkMs / 4, 1, 10);
        const int64_t longest = std::clamp<int64_t>(chunkMs, shortest, 40);
        const int64_t missing = q->chunkBytes - FreeBytes(q);
        const int64_t missingMs = missing * 1000 / (rate * std::max(q->sound->bytesPerFrame, 1));
        OsDelay(static_cast<int>(std::clamp(missingMs, shortest, longest)));
    }
    return result == -1 ? -1 : result;
}

void StopVideoSoundChannel(VideoSoundQueue *q)
{
    if (!q || q->stopped.exchange(1)) return;
    AudioChannel *c = q->sound->record;
    if (!c || QueueOf(c) != q) return;
    if (q->adapter) {
        // After this the adapter no longer calls back for the channel.
        AdapterFreeChannel(c);
    }
    LockAudioOutput();
    Store(c->videoQueue, static_cast<void *>(nullptr));
    UnlockAudioOutput();
}

void FreeVideoSoundQueue(VideoSoundQueue *q)
{
    if (!q) return;
    StopVideoSoundChannel(q);
    VideoSound *s = q->sound;
    // A sound that took the channel meanwhile keeps it.
    int type = CHANNELOWNER_NONE;
    ObjectId owner{};
    if (s->record && GetChannelOwner(s->channel, &type, &owner, 0) == 0 && type == CHANNELOWNER_VIDEO &&
        owner == s->owner && !Load(s->record->videoQueue))
        ReleaseStreamDecoder(DetachChannel(s->channel));
    s->record = nullptr;
    MemFree(q->area);
    MemFree(q->chunk);
    delete q;
}

void SetVideoSoundVolume(VideoSound *sound, int volume, int channel)
{
    sound->volume = std::clamp(volume, 0, 64);
    if (!sound->record) return;
    ApplyChannelAttributes(channel == -1 ? sound->channel : channel, -1, sound->volume, -1);
}

void DiscardVideoSound(VideoSoundQueue *q)
{
    if (q) q->discard.store(q->written.load(std::memory_order_relaxed), std::memory_order_release);
}

int64_t VideoSoundQueuedBytes(const VideoSoundQueue *q)
{
    return q->capacity - FreeBytes(q);
}

int64_t VideoSoundUnderrunFrames(const VideoSoundQueue *q)
{
    return q->underrun.load(std::memory_order_relaxed);
}

void MixVideoChannel(AudioChannel *c, float *out, int frames)
{
    VideoSoundQueue *q = QueueOf(c);
    if (!q) return;
    float left = 0, right = 0;
    const uint64_t step = BeginChannelRender(c, q->sound->rate, &left, &right);
    const int channels = q->sound->channels == 2 ? 2 : 1;
    const int64_t frameBytes = channels * 2;
    // The consumer's view of the ring for this call: loaded once, published once.
    uint64_t taken = TakenPosition(q);
    const uint64_t written = q->written.load(std::memory_order_acquire);
    const auto capacity = static_cast<uint64_t>(q->capacity);
    int64_t missing = 0;
    for (int i = 0; i < frames; i++) {
        out[2 * i] += static_cast<float>(q->current[0]) * (left / 32768.0f);
        out[2 * i + 1] += static_cast<float>(q->current[channels - 1]) * (right / 32768.0f);
        const uint64_t phase = uint64_t{q->phase} + step;
        q->phase = static_cast<uint32_t>(phase);
        for (uint64_t advance = phase >> 32; advance > 0; advance--) {
            if (written - taken < static_cast<uint64_t>(frameBytes)) {
                q->current[0] = q->current[1] = 0;
                missing++;
                continue;
            }
            for (int k = 0; k < channels; k++) {
                int16_t v;
                std::memcpy(&v, q->area + (taken + uint64_t(k) * 2) % capacity, 2);
                q->current[k] = v;
            }
            taken += static_cast<uint64_t>(frameBytes);
        }
    }
    q->taken.store(taken, std::memory_order_release);
    if (missing && q->started.load(std::memory_order_relaxed))
        q->underrun.fetch_add(missing, std::memory_order_relaxed);
}

int RenderVideoChannel(AudioChannel *c, uint8_t *dest, int frames)
{
    VideoSoundQueue *q = QueueOf(c);
    const int64_t frameBytes = q ? q->sound->bytesPerFrame : 4;
    const int64_t wanted = frames * frameBytes;
    const int64_t got = q ? TakeBytes(q, dest, wanted) : 0;
    std::memset(dest + got, 0, static_cast<size_t>(wanted - got));
    if (q && got < wanted) q->underrun.fetch_add((wanted - got) / frameBytes, std::memory_order_relaxed);
    if (Load(c->firstRender)) {
        Store(c->startMicros, MixerNowMicros());
        Store(c->firstRender, int32_t{0});
    }
    return frames;
}
