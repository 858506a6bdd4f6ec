// The channel engine's audio adapter back end: the calls into the plug-in, the render callback
// for sample and module channels, and a fixed pool of events that the adapter's threads fill
// and the main thread empties, so that the callback neither allocates nor locks.
#include "media/audio/adapter_channels.h"

#include "kernel/errors/error_codes.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_mixer.h"
#include "media/media.h"
#include "media/sound/module/protracker.h"
#include "platform/os.h"
#include "plugins/display_adapter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

// The adapter the engine opened with; it stays until the engine closes.
PluginInfo *Engaged = nullptr;

constexpr int64_t kPlayOutMicros = 1000000;

// ---- The event pool: many producers (adapter threads), one consumer (the main thread) ----

struct PooledEvent {
    std::atomic<int> state{0}; // 0 free, 1 ready
    int kind;
    ObjectId owner;
    int64_t values[3];
};
constexpr uint32_t kPoolSize = 256;
PooledEvent Pool[kPoolSize];
std::atomic<uint32_t> PoolNext{0};
uint32_t PoolRead = 0;

// Claims the next slot when it is free; a full pool drops the event.
void PushPooledEvent(int kind, const AudioChannel *c, int64_t pass)
{
    uint32_t seq = PoolNext.load(std::memory_order_relaxed);
    for (;;) {
        if (Pool[seq % kPoolSize].state.load(std::memory_order_acquire) != 0) return;
        if (PoolNext.compare_exchange_weak(seq, seq + 1, std::memory_order_acq_rel)) break;
    }
    PooledEvent &e = Pool[seq % kPoolSize];
    e.kind = kind;
    e.owner = c->owner;
    e.values[0] = c->passMilliseconds;
    e.values[1] = pass;
    e.values[2] = c->lastPassMilliseconds;
    e.state.store(1, std::memory_order_release);
    OsPostWakeEvent();
}

void MarkEnded(AudioChannel *c)
{
    Store(c->endMicros, MixerNowMicros() + kPlayOutMicros);
    Store(c->finished, int32_t{1});
}

int RenderSample(AudioChannel *c, uint8_t *dest, int frames)
{
    const SampleBuffer *buffer = c->sample;
    const int bytesPerFrame = buffer->format.bytesPerFrame;
    int written = 0;
    while (written < frames) {
        const int64_t pass = Load(c->pass);
        const bool last = pass >= c->playLimit || buffer->frames <= 0;
        const int64_t passFrames = last ? c->lastPassFrames : buffer->frames;
        const int64_t take = std::min<int64_t>(frames - written, passFrames - c->framePosition);
        if (take > 0) {
            std::memcpy(dest + int64_t{written} * bytesPerFrame,
                        buffer->data + c->framePosition * bytesPerFrame,
                        static_cast<size_t>(take * bytesPerFrame));
            written += static_cast<int>(take);
            c->framePosition += take;
        }
        if (c->framePosition < passFrames) continue;
        if (last) {
            if (GetSoundEventFlag("onsampleend")) PushPooledEvent(5, c, pass);
            MarkEnded(c);
            return written;
        }
        c->framePosition = 0;
        Store(c->pass, pass + 1);
        if (GetSoundEventFlag("onsampleloop")) PushPooledEvent(6, c, pass + 1);
    }
    if (Load(c->firstRender)) {
        Store(c->startMicros, MixerNowMicros());
        if (GetSoundEventFlag("onsampleloop")) PushPooledEvent(6, c, Load(c->pass));
        Store(c->firstRender, int32_t{0});
    }
    return frames;
}

} // namespace

int AdapterEngaged()
{
    return Engaged != nullptr;
}

ErrorCode AdapterOpenAudio(int *count, int *engaged)
{
    *engaged = 0;
    PluginInfo *adapter = InstalledAudioAdapter;
    if (!adapter) return 0;
    *engaged = 1;
    *count = adapter->audioChannels;
    auto open = reinterpret_cast<vxOpenAudioFunction>(adapter->audio.OpenAudio);
    adapter->audioHandle = AdapterCallable(adapter) && open ? open(0, 0) : nullptr;
    if (!adapter->audioHandle) return ERR_OPENAUDIO;
    Engaged = adapter;
    return 0;
}

void AdapterCloseAudio()
{
    PluginInfo *adapter = Engaged;
    Engaged = nullptr;
    if (!adapter || !adapter->audioHandle) return;
    if (auto close = reinterpret_cast<vxCloseAudioFunction>(adapter->audio.CloseAudio))
        close(adapter->audioHandle);
    adapter->audioHandle = nullptr;
}

ErrorCode AdapterAllocChannel(AudioChannel *c, int format, int rate, int volume)
{
    PluginInfo *adapter = Engaged;
    auto alloc =
        adapter ? reinterpret_cast<vxAllocAudioChannelFunction>(adapter->audio.AllocAudioChannel) : nullptr;
    void *channel = alloc && AdapterCallable(adapter)
                        ? alloc(adapter->audioHandle, format, rate, volume, AdapterRenderChannel, 0, c, 0)
                        : nullptr;
    if (!channel) return ERR_ALLOCCHANNEL;
    c->adapterChannel = channel;
    return 0;
}

void AdapterFreeChannel(AudioChannel *c)
{
    PluginInfo *adapter = Engaged;
    void *channel = c->adapterChannel;
    c->adapterChannel = nullptr;
    if (!adapter || !channel) return;
    if (auto free = reinterpret_cast<vxFreeAudioChannelFunction>(adapter->audio.FreeAudioChannel))
        free(adapter->audioHandle, channel);
}

void DeliverAdapterEvents()
{
    for (;;) {
        PooledEvent &e = Pool[PoolRead % kPoolSize];
        if (e.state.load(std::memory_order_acquire) != 1) return;
        PushAsyncEvent(e.kind, e.owner, static_cast<int>(e.values[0]), static_cast<int>(e.values[1]),
                       static_cast<int>(e.values[2]), 0);
        e.state.store(0, std::memory_order_release);
        PoolRead++;
    }
}

int AdapterChannelDue(const AudioChannel *c, int64_t nowMicros)
{
    return Load(c->finished) && Load(c->endMicros) <= nowMicros ? 1 : 0;
}

int AdapterRenderChannel(intptr_t, intptr_t, void *buffer, int frames, void *userData)
{
    auto *c = static_cast<AudioChannel *>(userData);
    if (!c || !buffer || frames <= 0) return 0;
    if (Load(c->finished)) return 0;
    switch (Load(c->kind)) {
    case CHANNEL_SAMPLE:
        return RenderSample(c, static_cast<uint8_t *>(buffer), frames);
    case CHANNEL_MODULE:
        RenderModuleFrames(c->module, static_cast<int16_t *>(buffer), frames);
        return frames;
    default:
        return frames;
    }
}
