// The channel engine's audio adapter back end: the calls into the plug-in, the render callback
// for sample and module channels, and a fixed pool of events that the adapter's threads fill
// and the main thread empties, so that the callback neither allocates nor locks.
#include "media/audio/adapter_channels.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/installed_adapter.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_mixer.h"
#include "media/audio/video_channels.h"
#include "media/media.h"
#include "media/sound/module/protracker.h"
#include "media/sound/sound_stream.h"
#include "platform/app.h"
#include "platform/threads.h"
#include "platform/time_console.h"
#include "plugins/display_adapter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace
{

// The adapter the engine opened with; it stays until the engine closes.
PluginInfo *Engaged = nullptr;

constexpr int64_t kPlayOutMicros = 1000000;

// ---- The event pool: many producers (adapter threads), one consumer (the main thread) ----

// Every field starts at zero so that the pool needs no constructor: one would touch its pages
// at every start, sound or not.
struct PooledEvent {
    // The state hands the slot over: a producer writes the other fields while it is 0 and then
    // sets 1, and the main thread reads them while it is 1 and then sets 0. Neither side touches
    // the fields out of turn.
    std::atomic<int> state{0}; // 0 free, 1 ready
    int kind = 0;
    ObjectId owner{};
    int64_t values[3] = {};
};
// Must stay a power of two. PoolNext and PoolRead run on freely and wrap at 2^32, and only a size
// that divides 2^32 keeps the slot order unbroken there: 4294967295 gives slot 255 and the
// following 0 gives slot 0.
constexpr uint32_t kPoolSize = 256;
PooledEvent Pool[kPoolSize];
std::atomic<uint32_t> PoolNext{0};
uint32_t PoolRead = 0;

// Claims the next slot when it is free; a full pool drops the event.
void PushPooledEvent(int kind, const AudioChannel *c, int64_t pass)
{
    uint32_t seq = PoolNext.load(std::memory_order_relaxed);
    for (;;) {
        // A slot still at 1 has not been emptied since the last round, so the pool is full. A
        // failed exchange reloads seq, and the loop then tests the new slot before trying to claim
        // it.
        if (Pool[seq % kPoolSize].state.load(std::memory_order_acquire) != 0) return;
        if (PoolNext.compare_exchange_weak(seq, seq + 1, std::memory_order_acq_rel)) break;
    }
    PooledEvent &e = Pool[seq % kPoolSize];
    e.kind = kind;
    e.owner = c->owner;
    e.values[0] = c->passMilliseconds;
    e.values[1] = pass;
    e.values[2] = c->lastPassMilliseconds;
    // The release store comes last, so that the acquire load in DeliverAdapterEvents sees the
    // fields complete. Until then the reader stops at this slot, even if later ones are ready,
    // which keeps events in the order they were claimed.
    e.state.store(1, std::memory_order_release);
    OsPostWakeEvent();
}

// Notes the end of the sound; the channel itself stays until AdapterChannelDue allows it to go.
// The end time is stored before the finished flag because AdapterChannelDue looks at the time only
// once the flag is set.
void MarkEnded(AudioChannel *c)
{
    Store(c->endMicros, MixerNowMicros() + kPlayOutMicros);
    Store(c->finished, int32_t{1});
}

// Copies from framePosition to the end of the pass and wraps as often as the request needs. With a
// buffer of 1000 frames, position 900 and 1024 frames wanted, it copies 100, starts the next pass
// and copies 924. A count below the request is returned only when the final pass runs out.
int RenderSample(AudioChannel *c, uint8_t *dest, int frames)
{
    const SampleBuffer *buffer = c->sample;
    const int bytesPerFrame = buffer->format.bytesPerFrame;
    int written = 0;
    while (written < frames) {
        const int64_t pass = Load(c->pass);
        const bool last = IsFinalSamplePass(pass, c->playLimit, buffer->frames);
        // The final pass may have its own length, so both the copy and the end test go by
        // passFrames, not by the buffer's full length.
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
        // The event carries the number of the pass that now begins, not of the one just finished.
        if (GetSoundEventFlag("onsampleloop")) PushPooledEvent(6, c, pass + 1);
    }
    if (Load(c->firstRender)) {
        Store(c->startMicros, MixerNowMicros());
        if (GetSoundEventFlag("onsampleloop")) PushPooledEvent(6, c, Load(c->pass));
        Store(c->firstRender, int32_t{0});
    }
    return frames;
}

// A stream channel's double buffer of two one-second halves: the callback plays one while the
// server thread refills the other.
struct AdapterStream {
    // Borrowed: ReleaseAdapterStream frees the halves and this record but leaves the sound stream
    // to its owner.
    SoundStream *stream;
    uint8_t *halves;
    int64_t rate;
    int bytesPerFrame;
    // The callback's.
    int currentHalf;
    int64_t framesLeft;
    int finalHalf;
    // The server's.
    int nextHalf;
    int64_t pass, playLimit;
    bool ended = false;
    std::atomic<int64_t> endMarker{0}; // frames valid in the last half, once the stream ended
    std::mutex mutex;
    std::condition_variable condition;
    // The flag remembers a signal that arrives while the server is busy refilling, when nobody
    // waits on the condition and the notification alone would be lost.
    bool signalled = false, quit = false; // under the mutex
    OsSystemThread *thread;
};

void SignalServer(AdapterStream *a, bool quit)
{
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        a->signalled = true;
        a->quit = a->quit || quit;
    }
    a->condition.notify_one();
}

// Reads a rate of frames into the next half; at the end of the last pass it notes how many
// frames are valid (one silent frame when none are), else it joins the next pass.
void RefillHalf(AdapterStream *a)
{
    uint8_t *dest = a->halves + a->nextHalf * a->rate * a->bytesPerFrame;
    int end = 0;
    int64_t got = ReadSoundFrames(a->stream, dest, a->rate, &end);
    // The end flag matters when the stream stops exactly at the end of the half: got then equals
    // the rate and the count alone would not show it.
    if (got < a->rate || end) {
        if (a->pass >= a->playLimit) {
            int64_t marker = got;
            if (got <= 0) {
                const bool unsigned8 = a->stream->code == SAMPLE_MONO8U || a->stream->code == SAMPLE_STEREO8U;
                std::memset(dest, unsigned8 ? 0x80 : 0, static_cast<size_t>(a->bytesPerFrame));
                // A marker of 0 means that the stream goes on, so an empty last half must still
                // count as one frame. That frame is silence, which is 0x80 for unsigned 8-bit
                // samples and 0 for the others.
                marker = 1;
            }
            a->endMarker.store(marker, std::memory_order_release);
            a->ended = true;
        } else {
            // The two times are kept across the seek, so that going back to the start for a new
            // pass does not disturb them.
            const OsTime position = a->stream->positionTime, start = a->stream->startTime;
            SeekSoundStream(a->stream, 0);
            a->stream->positionTime = position;
            a->stream->startTime = start;
            if (got < 0) got = 0;
            // Fills the rest of the half from the start of the stream, so passes join without a
            // gap. At a rate of 44100 with 10000 frames got, 34100 more follow at frame 10000.
            ReadSoundFrames(a->stream, dest + got * a->bytesPerFrame, a->rate - got, nullptr);
            a->pass++;
        }
    }
    a->nextHalf ^= 1;
}

void *AdapterServerThread(void *argument)
{
    auto *a = static_cast<AdapterStream *>(argument);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(a->mutex);
            a->condition.wait(lock, [a] { return a->signalled || a->quit; });
            if (a->quit) return nullptr;
            a->signalled = false;
        }
        // The refill runs outside the mutex, so a render callback that signals does not wait for
        // the read. After the end the thread only waits for quit.
        if (!a->ended) RefillHalf(a);
    }
}

// Ends the server and frees the stream: the pass the server had reached.
int64_t ReleaseAdapterStream(AdapterStream *a)
{
    if (!a) return 0;
    // The thread must be joined before anything is freed, as it may be in the middle of a refill.
    // The join also makes its last value of pass readable here. There is no thread when
    // AdapterStartStream failed early.
    if (a->thread) {
        SignalServer(a, true);
        OsJoinThread(a->thread);
    }
    const int64_t pass = a->pass;
    MemFree(a->halves);
    delete a;
    return pass;
}

int RenderStream(AudioChannel *c, uint8_t *dest, int frames)
{
    auto *a = static_cast<AdapterStream *>(c->adapterStream);
    int written = 0;
    while (written < frames) {
        const int64_t marker = a->endMarker.load(std::memory_order_acquire);
        // The marker can be set while the half before the last is still playing, so it counts only
        // once finalHalf is set; until then the half is a full rate long.
        const int64_t valid = a->finalHalf && marker ? marker : a->rate;
        const int64_t take = std::min<int64_t>(frames - written, a->framesLeft);
        // Counts back from the end of the valid frames. At a rate of 44100, in the second half
        // with 10000 valid frames and 4000 left, from is 44100 + 10000 - 4000 = 50100, frame 6000
        // of that half.
        const int64_t from = a->currentHalf * a->rate + valid - a->framesLeft;
        std::memcpy(dest + int64_t{written} * a->bytesPerFrame, a->halves + from * a->bytesPerFrame,
                    static_cast<size_t>(take * a->bytesPerFrame));
        written += static_cast<int>(take);
        a->framesLeft -= take;
        if (a->framesLeft > 0) continue;
        if (a->finalHalf) {
            // The end marker's acquire makes the server's last pass visible here.
            if (GetSoundEventFlag("onmusicend")) PushPooledEvent(7, c, a->pass);
            MarkEnded(c);
            return written;
        }
        a->currentHalf ^= 1;
        // The server sets the marker after filling its last half, so a marker seen at the switch
        // belongs to the half that starts now. Nothing is left to read then, and the server is
        // signalled only when there is none.
        const int64_t next = a->endMarker.load(std::memory_order_acquire);
        a->framesLeft = next ? next : a->rate;
        if (next)
            a->finalHalf = 1;
        else
            SignalServer(a, false);
    }
    if (Load(c->firstRender)) {
        Store(c->startMicros, MixerNowMicros());
        Store(c->firstRender, int32_t{0});
    }
    return frames;
}

} // namespace

ErrorCode AdapterStartStream(AudioChannel *c, SoundStream *stream, int64_t pass, int64_t playLimit,
                             int volume)
{
    if (stream->rate <= 0 || stream->format.bytesPerFrame <= 0) return ERR_AUDIOCONVERTER;
    // The empty parentheses zero the members that have no initializer. ReleaseAdapterStream relies
    // on this on the failure paths, where thread or halves may not be set yet, and finalHalf
    // starts at 0 through it.
    auto *a = new (std::nothrow) AdapterStream();
    if (!a) return ERR_MEM;
    a->stream = stream;
    a->rate = stream->rate;
    a->bytesPerFrame = stream->format.bytesPerFrame;
    a->pass = pass;
    a->playLimit = playLimit;
    a->halves = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(2 * a->rate * a->bytesPerFrame), 1));
    if (!a->halves) {
        ReleaseAdapterStream(a);
        return ERR_MEM;
    }
    // The time that corresponds to the starting frame: frame 66150 at a rate of 44100 gives 1500.
    stream->playedMilliseconds = stream->framePosition * 1000 / stream->rate;
    const OsTime position = stream->positionTime, start = stream->startTime;
    SeekSoundStream(stream, stream->framePosition);
    stream->positionTime = position;
    stream->startTime = start;
    ReadSoundFrames(stream, a->halves, a->rate, nullptr);
    a->currentHalf = 0;
    a->framesLeft = a->rate;
    a->nextHalf = 1;
    a->thread = OsStartThread(AdapterServerThread, a, 100);
    if (!a->thread) {
        ReleaseAdapterStream(a);
        return ERR_THREAD;
    }
    // Set before the channel is allocated, because the adapter may call RenderStream from its own
    // thread as soon as it has the channel. For the same reason the first half is already filled
    // by now.
    c->adapterStream = a;
    if (ErrorCode error = AdapterAllocChannel(c, stream->code, stream->rate, volume)) {
        c->adapterStream = nullptr;
        ReleaseAdapterStream(a);
        return error;
    }
    // The server fills the second half at once.
    SignalServer(a, false);
    return 0;
}

int64_t AdapterStopStream(AudioChannel *c)
{
    auto *a = static_cast<AdapterStream *>(c->adapterStream);
    c->adapterStream = nullptr;
    return ReleaseAdapterStream(a);
}

int AdapterEngaged()
{
    return Engaged != nullptr;
}

// A failed opening leaves *engaged at 1, which tells the caller that an adapter is installed but
// did not open. Engaged is set only once there is a handle, so AdapterEngaged stays 0 in that
// case.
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

// Channels have to be freed before this call: once Engaged is cleared, AdapterFreeChannel forgets
// its channel without handing it back to the adapter.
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

void AdapterSetChannelAttributes(const AudioChannel *c, int pitch, int volume, int panning)
{
    PluginInfo *adapter = Engaged;
    if (!adapter || !c->adapterChannel || !AdapterCallable(adapter)) return;
    auto set = reinterpret_cast<vxSetChannelAttributesFunction>(adapter->audio.SetChannelAttributes);
    if (!set) return;
    // Pairs of tag and value, with 1 for volume, 2 for panning and 3 for pitch. Three pairs fill
    // six of the eight words, so a zero tag always follows the last one. Volume 50, panning -1 and
    // pitch 22050 give 1, 50, 3, 22050, 0, 0, 0, 0.
    int32_t tags[8] = {};
    int n = 0;
    const int values[3] = {volume, panning, pitch};
    for (int tag = 1; tag <= 3; tag++) {
        if (values[tag - 1] == -1) continue;
        tags[n++] = tag;
        tags[n++] = values[tag - 1];
    }
    if (n == 0) return;
    set(adapter->audioHandle, c->adapterChannel, tags);
}

// Empties the pool in order up to the first slot that is not ready. PoolRead is a plain number, so
// only one thread may call this.
void DeliverAdapterEvents()
{
    for (;;) {
        PooledEvent &e = Pool[PoolRead % kPoolSize];
        if (e.state.load(std::memory_order_acquire) != 1) return;
        PushAsyncEvent(e.kind, e.owner, static_cast<int>(e.values[0]), static_cast<int>(e.values[1]),
                       static_cast<int>(e.values[2]), 0);
        // The slot is given back only after its values have been passed on, since a producer may
        // overwrite it from here on.
        e.state.store(0, std::memory_order_release);
        PoolRead++;
    }
}

// A sound that ended at 5000000 has endMicros 6000000, so its channel is due from that moment on.
int AdapterChannelDue(const AudioChannel *c, int64_t nowMicros)
{
    return Load(c->finished) && Load(c->endMicros) <= nowMicros ? 1 : 0;
}

int AdapterRenderChannel(intptr_t, intptr_t, void *buffer, int frames, void *userData)
{
    auto *c = static_cast<AudioChannel *>(userData);
    if (!c || !buffer || frames <= 0) return 0;
    // An adapter may go on calling after the end. Returning here keeps the end event from being
    // raised twice and the play-out time from being pushed back.
    if (Load(c->finished)) return 0;
    switch (Load(c->kind)) {
    case CHANNEL_SAMPLE:
        return RenderSample(c, static_cast<uint8_t *>(buffer), frames);
    case CHANNEL_STREAM:
        return RenderStream(c, static_cast<uint8_t *>(buffer), frames);
    case CHANNEL_MODULE:
        // Modules are rendered as 16-bit samples and fill the whole request; no end is marked for
        // them here.
        RenderModuleFrames(c->module, static_cast<int16_t *>(buffer), frames);
        return frames;
    case CHANNEL_VIDEO:
        return RenderVideoChannel(c, static_cast<uint8_t *>(buffer), frames);
    default:
        return frames;
    }
}
